// The table kernel's sums, for groups of queries with ends of their own,
// must be the kernel's block sums bit for bit (KernelTest checks those
// against the literal Similarity), on table rows of every length it reads
// in its own way (a permute of one register, of two, a gather), with "?"
// and values that are not declared on either side, values never counted,
// one class and three; and its pruning may leave out only sums past their
// bounds: a sum equal to its query's bound is always kept. The same with
// the screen over the packed CD (Table_cd), whose margin is checked at its
// edge on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "core/scanner.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "fast/table_kernel.h"
#include "literal/statistics.h"
#include "test_util.h"

namespace {

// Two numeric attributes and nominal ones of `sizes` declared values each,
// then the decision of `classes` classes.
qen::TExample_Base Tables_base(const std::vector<int>& sizes, int classes) {
  qen::TExample_Base EB;
  for (int a = 0; a < 2; ++a) {
    EB.attributes.push_back(
        qen::Numeric_attribute("n" + std::to_string(a), 0.0f, 7.0f));
  }
  for (std::size_t a = 0; a < sizes.size(); ++a) {
    std::vector<std::string> values;
    for (int v = 0; v < sizes[a]; ++v)
      values.push_back("w" + std::to_string(v));
    EB.attributes.push_back(
        qen::Nominal_attribute("v" + std::to_string(a), std::move(values)));
  }
  std::vector<std::string> names;
  for (int c = 0; c < classes; ++c) names.push_back("c" + std::to_string(c));
  qen::Add_decision(EB, std::move(names));
  return EB;
}

struct Case {
  std::vector<int> sizes;  // table rows of sizes + 2 indices
  int classes;
};

// The sums of `group` from `start` to each query's end, pruned at the
// bounds of `pruning`, against the literal ones (`exact(q)`, by CD
// example): each sum within its bound is exact, one left out is infinity
// and past it (counted in `left_out`); following the sums, each query ends
// with the top and bound of seeing them all.
template <class Group, class Exact>
void Expect_pruned_sums(Group& group, std::size_t start,
                        std::vector<std::size_t>& ends, std::size_t stride,
                        std::vector<qen::Sum_lanes::Pruning>& pruning,
                        Exact exact, std::size_t& left_out) {
  const std::size_t count = pruning.size();
  std::vector<float> sums(count * stride, -1.0f);
  group.Sums(start, ends.data(), sums.data(), stride, pruning.data());
  for (std::size_t q = 0; q < count; ++q) {
    for (std::size_t j = start; j < ends[q]; ++j) {
      const float got = sums[q * stride + j - start];
      const float want = exact(q)[j];
      if (want <= pruning[q].bound) {
        ASSERT_EQ(got, want) << "query " << q << " CD example " << j;
      } else if (got != want) {
        ASSERT_EQ(got, std::numeric_limits<float>::infinity())
            << "query " << q << " CD example " << j;
        ++left_out;
      }
    }
  }
  std::vector<qen::Sum_lanes::Pruning> follow(count);
  group.Sums(start, ends.data(), sums.data(), stride, follow.data());
  for (std::size_t q = 0; q < count; ++q) {
    qen::Sum_lanes::Pruning all;
    for (std::size_t j = start; j < ends[q]; ++j) all.See(exact(q)[j]);
    EXPECT_EQ(follow[q].top, all.top) << "query " << q;
    EXPECT_EQ(follow[q].bound, all.bound) << "query " << q;
  }
}

TEST(TableLanesTest, GroupSumsAreTheBlockSumsAndPruneOnlyPastTheBound) {
  if (!qen::Avx2_forms(qen::Kernel_form::kAvx2)) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  // Enough steps that the partial sums are compared with the bounds
  // (every eighth step).
  const Case cases[] = {
      {{3, 6, 3, 6, 3, 6, 3, 6, 3, 6}, 3},  // rows of 5 and 8: one register
      {{9, 14, 3, 9, 14, 3, 9, 14, 3}, 3},  // 11 and 16: two registers
      {{3, 25, 3, 25, 3, 25, 3, 25}, 1},    // 27: a gather; one class
      {std::vector<int>(20, 2), 1},
  };
  std::size_t left_out = 0;
  std::mt19937 random(11);
  for (const Case& c : cases) {
    qen::TExample_Base EB = Tables_base(c.sizes, c.classes);
    const std::size_t width = EB.attributes.size();
    // Rows: the upper half of each value list rare and its last value
    // never drawn, "u" not declared, "?" on any attribute.
    auto value = [&](std::size_t k) -> std::string {
      if (random() % 10 == 0) return "?";
      if (k < 2) return std::to_string(random() % 8);
      const int count = c.sizes[k - 2];
      const unsigned roll = random() % 10;
      if (roll == 0) return "u";
      const int v = roll < 7
                        ? static_cast<int>(random() % std::max(count / 2, 1))
                        : static_cast<int>(random() % std::max(count - 1, 1));
      return "w" + std::to_string(v);
    };
    std::vector<std::vector<std::string>> texts(180);
    // The statistics of the first half only.
    std::string lines;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::vector<std::string>& t = texts[i];
      for (std::size_t k = 0; k + 1 < width; ++k) t.push_back(value(k));
      t.push_back("c" + std::to_string(random() % c.classes));
      if (2 * i >= texts.size()) continue;
      for (std::size_t k = 0; k < width; ++k) lines += (k ? ", " : "") + t[k];
      lines += "\n";
    }
    ASSERT_TRUE(qen::Gather_statistics(EB, lines));
    qen::Value_codes codes(EB);
    std::vector<std::vector<qen::Code>> rows;
    for (const std::vector<std::string>& t : texts) {
      std::vector<qen::Code> row;
      for (std::size_t k = 0; k < width; ++k)
        row.push_back(codes.Intern(k, t[k]));
      rows.push_back(row);
    }
    qen::Distance_tables tables;
    tables.Build(EB);
    qen::CD_columns cd;
    cd.Reset(width);
    for (const std::vector<qen::Code>& row : rows)
      cd.Append(row.data(), codes, &tables);
    const std::size_t n = rows.size();
    qen::Similarity_plan plan = qen::Similarity_plan::Make(EB, 1, 1, true);
    qen::Similarity_plan scalar = plan;
    scalar.avx2 = false;
    // The block sums of every query against the whole CD.
    std::vector<std::vector<float>> exact(n, std::vector<float>(n));
    for (std::size_t q = 0; q < n; ++q) {
      qen::Sum_lanes lanes;
      qen::Distance_sums(scalar, cd, rows[q].data(), codes, tables, 0, n,
                         exact[q].data(), lanes);
    }
    for (const std::size_t count : {1u, 3u, 4u, 7u, 9u}) {
      for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE("sizes " + std::to_string(c.sizes.size()) + " classes " +
                     std::to_string(c.classes) + " queries " +
                     std::to_string(count) + " trial " + std::to_string(trial));
        std::vector<const qen::Code*> queries(count);
        std::vector<std::size_t> picked(count);
        for (std::size_t q = 0; q < count; ++q) {
          picked[q] = random() % n;
          queries[q] = rows[picked[q]].data();
        }
        qen::Table_group group;
        ASSERT_TRUE(
            group.Prepare(plan, cd, queries.data(), count, codes, tables));
        // From inside a block, to ends of the queries' own (the first at
        // most one block past the start, the others anywhere).
        const std::size_t start = random() % 20;
        std::vector<std::size_t> ends(count);
        for (std::size_t q = 0; q < count; ++q) {
          ends[q] = q == 0 ? start + random() % 17
                           : start + random() % (n - start + 1);
          ends[q] = std::min(ends[q], n);
        }
        const std::size_t stride = n;
        std::vector<float> sums(count * stride, -1.0f);
        group.Sums(start, ends.data(), sums.data(), stride, nullptr);
        for (std::size_t q = 0; q < count; ++q) {
          for (std::size_t j = start; j < ends[q]; ++j) {
            ASSERT_EQ(sums[q * stride + j - start], exact[picked[q]][j])
                << "query " << q << " CD example " << j;
          }
        }
        // Pruned, each query's bound fixed at the exact sum of one of its
        // CD examples: that sum and every sum below it are kept, exactly;
        // a sum left out is infinity, and past the bound.
        std::vector<qen::Sum_lanes::Pruning> pruning(count);
        std::vector<std::size_t> at(count);
        for (std::size_t q = 0; q < count; ++q) {
          if (ends[q] > start) {
            // The smallest sum in every other trial, so that most blocks
            // are left out around it.
            const float* e = exact[picked[q]].data();
            at[q] = trial % 2
                        ? start + random() % (ends[q] - start)
                        : static_cast<std::size_t>(
                              std::min_element(e + start, e + ends[q]) - e);
            pruning[q].bound = e[at[q]];
          }
          pruning[q].follow = false;
        }
        Expect_pruned_sums(
            group, start, ends, stride, pruning,
            [&](std::size_t q) { return exact[picked[q]].data(); }, left_out);
      }
    }
  }
  EXPECT_GT(left_out, 0u);
}

// The screen's limit: a total above it proves the kernel's float sum past
// the bound, also where that sum lost to rounding what the totals keep,
// and a sum equal to its bound is never past it.
TEST(TableLanesTest, ScreenLimitProvesOnlySumsPastTheBound) {
  // 1 and then 100 terms of 2^-25, each lost in the float sum (ties to
  // even), each kept by a scale of 2^28: F = 1, R = 1 + 100 * 2^-25, and
  // the total 2^28 + 800 is above 2^28 = scale * F; only the margin for
  // the rounding keeps F = 1 within a bound of 1.
  const double scale = 0x1p28;
  float f = 0.0f;
  std::int64_t total = 0;
  for (int i = 0; i <= 100; ++i) {
    const float t = i == 0 ? 1.0f : 0x1p-25f;
    f += t;
    total += static_cast<std::int64_t>(static_cast<double>(t) * scale);
  }
  ASSERT_EQ(f, 1.0f);
  ASSERT_GT(total, std::int64_t{1} << 28);
  EXPECT_GE(qen::Table_lanes::Screen_limit(1.0f, scale, 101), total);
  // Terms on the screen's steps (whole numbers of 1 / scale): the total is
  // scale times the exact sum, within the limit of a bound equal to it.
  std::mt19937 random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t n = 1 + random() % 300;
    const double s = static_cast<double>(1 + random() % 255);
    const bool steps = trial % 2 == 0;
    float sum = 0.0f;
    std::int64_t i_total = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const float t =
          steps ? static_cast<float>(static_cast<double>(random() % 256) / 256)
                : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
      sum += t;
      i_total += static_cast<std::int64_t>(static_cast<double>(t) * s);
    }
    const std::int32_t at = qen::Table_lanes::Screen_limit(sum, s, n);
    EXPECT_GE(at, i_total) << "trial " << trial;
    // Below the sum, a total above the limit still proves it past.
    const float below = std::nextafter(sum, 0.0f);
    if (i_total > qen::Table_lanes::Screen_limit(below, s, n)) {
      EXPECT_GT(sum, below);
    }
  }
  // Bounds that prove nothing: infinity, NaN, below 0; no scale.
  constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(qen::Table_lanes::Screen_limit(
                std::numeric_limits<float>::infinity(), 255, 10),
            kNever);
  EXPECT_EQ(qen::Table_lanes::Screen_limit(nan, 255, 10), kNever);
  EXPECT_EQ(qen::Table_lanes::Screen_limit(-1.0f, 255, 10), kNever);
  EXPECT_EQ(qen::Table_lanes::Screen_limit(1.0f, 0, 10), kNever);
  EXPECT_EQ(qen::Table_lanes::Screen_limit(0.0f, 255, 10), 0);
}

// Screened over the packed CD, a group's sums are the block sums wherever
// they reach the bound, and the rest infinity: on CDs whose steps are all
// packed (the exact sums from the packed bytes) and CDs mixing packed steps
// with numeric ones, rows of more than eight indices and columns of more
// than four held values; with rows of "?" only, values no CD example
// holds, one class, copies of one example (ties at the bound), and
// queries whose screen does not apply beside those whose does.
TEST(TableLanesTest, ScreenedSumsAreTheBlockSumsAndLeaveOutOnlyPastTheBound) {
  if (!qen::Avx2_forms(qen::Kernel_form::kAvx2)) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  struct Screen_case {
    std::vector<int> sizes;  // nominal attributes' declared values
    int classes;
    bool numeric;         // the two numeric attributes compared
    int held;             // values the CD draws of each nominal attribute
    std::size_t copies;   // examples that are copies of the first
    bool all_missing;     // every eleventh example all "?"
  };
  const Screen_case cases[] = {
      {std::vector<int>(37, 3), 3, false, 3, 0, false},   // all packed
      {std::vector<int>(40, 2), 1, false, 2, 40, false},  // one class, ties
      {{3, 6, 3, 9, 3, 6, 2, 3, 3, 5, 3, 3}, 3, true, 6, 0, true},
      {std::vector<int>(24, 4), 2, false, 4, 17, true},
  };
  std::mt19937 random(29);
  std::size_t left_out = 0;
  std::size_t packed_cases = 0;
  for (const Screen_case& c : cases) {
    qen::TExample_Base EB = Tables_base(c.sizes, c.classes);
    const std::size_t width = EB.attributes.size();
    if (!c.numeric) {
      EB.attributes[0].type = "omitt";
      EB.attributes[1].type = "omitt";
    }
    const std::size_t n = 200;
    std::vector<std::vector<std::string>> texts(n);
    std::string lines;
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<std::string>& t = texts[i];
      const bool missing = c.all_missing && i % 11 == 5;
      if (i > 0 && i <= c.copies) {
        t = texts[0];
      } else {
        for (std::size_t k = 0; k + 1 < width; ++k) {
          if (missing) {
            t.push_back("?");
          } else if (k < 2) {
            t.push_back(std::to_string(random() % 8));
          } else {
            const int count = c.sizes[k - 2];
            // The last declared value never drawn: no CD example holds it.
            const int drawn = std::min(c.held, std::max(count - 1, 1));
            t.push_back("w" + std::to_string(random() % drawn));
          }
        }
        t.push_back("c" + std::to_string(random() % c.classes));
      }
      if (i % 2 == 0) {
        for (std::size_t k = 0; k < width; ++k)
          lines += (k ? ", " : "") + t[k];
        lines += "\n";
      }
    }
    ASSERT_TRUE(qen::Gather_statistics(EB, lines));
    qen::Value_codes codes(EB);
    std::vector<std::vector<qen::Code>> rows;
    for (const std::vector<std::string>& t : texts) {
      std::vector<qen::Code> row;
      for (std::size_t k = 0; k < width; ++k)
        row.push_back(codes.Intern(k, t[k]));
      rows.push_back(row);
    }
    // Queries: CD examples, a row of "?" only, and rows of the values no
    // CD example holds ("u" is not declared either).
    std::vector<std::vector<qen::Code>> extra(3, rows[1]);
    for (std::size_t k = 2; k + 1 < width; ++k) {
      extra[0][k] = qen::kMissingCode;
      extra[1][k] = codes.Intern(
          k, "w" + std::to_string(std::max(c.sizes[k - 2] - 1, 0)));
      extra[2][k] = codes.Intern(k, k % 2 ? "u" : "?");
    }
    qen::Distance_tables tables;
    tables.Build(EB);
    qen::CD_columns cd;
    cd.Reset(width);
    for (const std::vector<qen::Code>& row : rows)
      cd.Append(row.data(), codes, &tables);
    const qen::Similarity_plan plan =
        qen::Similarity_plan::Make(EB, 1, 1, true);
    qen::Similarity_plan scalar = plan;
    scalar.avx2 = false;
    qen::Table_cd packed;
    ASSERT_TRUE(packed.Pack(plan, cd, tables));
    ASSERT_EQ(packed.size(), n / 16 * 16);
    ++packed_cases;
    std::vector<const qen::Code*> pool;
    for (const auto& row : rows) pool.push_back(row.data());
    for (const auto& row : extra) pool.push_back(row.data());
    for (const std::size_t count : {1u, 4u, 6u, 11u}) {
      for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE("sizes " + std::to_string(c.sizes.size()) + " queries " +
                     std::to_string(count) + " trial " + std::to_string(trial));
        std::vector<const qen::Code*> queries(count);
        for (std::size_t q = 0; q < count; ++q) {
          queries[q] = q < extra.size() && trial == 1
                           ? extra[q].data()
                           : pool[random() % pool.size()];
        }
        std::vector<std::vector<float>> exact(count, std::vector<float>(n));
        for (std::size_t q = 0; q < count; ++q) {
          qen::Sum_lanes lanes;
          qen::Distance_sums(scalar, cd, queries[q], codes, tables, 0, n,
                             exact[q].data(), lanes);
        }
        qen::Table_group group;
        ASSERT_TRUE(group.Prepare(plan, cd, queries.data(), count, codes,
                                  tables, &packed));
        // From a start of a tile to the queries' own ends, some of them
        // inside a block.
        const std::size_t start = 16 * (random() % 3);
        std::vector<std::size_t> ends(count);
        for (std::size_t q = 0; q < count; ++q)
          ends[q] = q % 3 == 2 ? start + random() % (n - start + 1) : n;
        const std::size_t stride = n;
        // Bounds fixed at the exact sum of a CD example: the smallest, one
        // of its copies, or any.
        std::vector<qen::Sum_lanes::Pruning> pruning(count);
        for (std::size_t q = 0; q < count; ++q) {
          if (ends[q] <= start) continue;
          const float* e = exact[q].data();
          const std::size_t at =
              trial % 2 == 0
                  ? static_cast<std::size_t>(
                        std::min_element(e + start, e + ends[q]) - e)
                  : start + random() % (ends[q] - start);
          pruning[q].bound = e[at];
          pruning[q].follow = false;
        }
        Expect_pruned_sums(
            group, start, ends, stride, pruning,
            [&](std::size_t q) { return exact[q].data(); }, left_out);
      }
    }
  }
  EXPECT_EQ(packed_cases, std::size(cases));
  EXPECT_GT(left_out, 0u);
}

}  // namespace
