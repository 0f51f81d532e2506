// The table kernel's sums, for groups of queries with ends of their own,
// must be the kernel's block sums bit for bit (KernelTest checks those
// against the literal Similarity), on table rows of every length it reads
// in its own way (a permute of one register, of two, a gather), with "?"
// and values that are not declared on either side, values never counted,
// one class and three; and its pruning may leave out only sums past their
// bounds: a sum equal to its query's bound is always kept.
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
        std::fill(sums.begin(), sums.end(), -1.0f);
        group.Sums(start, ends.data(), sums.data(), stride, pruning.data());
        for (std::size_t q = 0; q < count; ++q) {
          for (std::size_t j = start; j < ends[q]; ++j) {
            const float got = sums[q * stride + j - start];
            const float want = exact[picked[q]][j];
            if (want <= pruning[q].bound) {
              ASSERT_EQ(got, want) << "query " << q << " CD example " << j;
            } else if (got != want) {
              ASSERT_EQ(got, std::numeric_limits<float>::infinity())
                  << "query " << q << " CD example " << j;
              ++left_out;
            }
          }
        }
        // Following the sums, each query ends with the top that seeing all
        // of them gives.
        std::vector<qen::Sum_lanes::Pruning> follow(count);
        group.Sums(start, ends.data(), sums.data(), stride, follow.data());
        for (std::size_t q = 0; q < count; ++q) {
          qen::Sum_lanes::Pruning all;
          for (std::size_t j = start; j < ends[q]; ++j)
            all.See(exact[picked[q]][j]);
          EXPECT_EQ(follow[q].top, all.top) << "query " << q;
          EXPECT_EQ(follow[q].bound, all.bound) << "query " << q;
        }
      }
    }
  }
  EXPECT_GT(left_out, 0u);
}

}  // namespace
