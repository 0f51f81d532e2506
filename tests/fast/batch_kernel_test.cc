// The batch kernel screens a group of eight CD examples for several
// examples of a batch at once (in float, or on the integer grid): for each
// of them it may pass over the group only when every exact sum of the
// group is past that example's bound, and every sum it works out is the
// kernel's exact one. The values are picked
// so that the float difference is rounded (tiny against large), neighbours
// one unit in the last place apart, long runs of ties and sums of 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "fast/batch_kernel.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "test_util.h"

namespace {

const std::vector<std::string> kValues = {
    "0",         "1000",       "500",       "500.00003", "499.99997",
    "0.0000001", "0.00000011", "999.99994", "333.33334", "333.33331",
    "1e-30",     "12.5",       "12.500001", "250"};

qen::TExample_Base Numbers(int numeric) {
  qen::TExample_Base EB;
  for (int a = 0; a < numeric; ++a) {
    EB.attributes.push_back(
        qen::Numeric_attribute("n" + std::to_string(a), 0.0f, 1000.0f));
  }
  qen::Add_decision(EB, {"a", "b"});
  return EB;
}

struct Fixture {
  int kNumeric;
  qen::TExample_Base EB;
  qen::Value_codes codes{EB};
  std::mt19937 random{2025};
  qen::Similarity_plan plan;
  qen::CD_columns cd;
  std::vector<std::vector<qen::Code>> cd_rows;
  // A few values only, so that ties and sums of 0 are common.
  std::vector<qen::Code> Row(std::size_t values = kValues.size()) {
    std::vector<qen::Code> r(kNumeric + 1);
    for (int a = 0; a < kNumeric; ++a)
      r[a] = codes.Intern(a, kValues[random() % values]);
    r[kNumeric] = codes.Intern(kNumeric, "a");
    return r;
  }
  // `numeric` attributes: more than 16 take the screen's looks.
  Fixture(std::size_t examples, std::size_t values, int numeric = 5)
      : kNumeric(numeric), EB(Numbers(numeric)) {
    plan.avx2 = qen::Avx2_forms(qen::Kernel_form::kAvx2);
    for (int a = 0; a < kNumeric; ++a) {
      plan.steps.push_back({static_cast<std::size_t>(a),
                            qen::Similarity_plan::Kind::kNumeric, 1.0});
    }
    cd.Reset(kNumeric + 1);
    for (std::size_t j = 0; j < examples; ++j) {
      cd_rows.push_back(Row(values));
      cd.Append(cd_rows.back().data(), codes, nullptr);
    }
  }
  // The grid over the CD and `queries`, beside the CD; false where this
  // processor has none.
  bool Grid(qen::Batch_grid& grid,
            const std::vector<const qen::Code*>& queries) {
    std::vector<const qen::Code*> rows = queries;
    for (const auto& r : cd_rows) rows.push_back(r.data());
    return grid.Reset(plan, rows.data(), rows.size(), codes) && grid.Follow(cd);
  }
  std::vector<float> Exact(const std::vector<qen::Code>& query) {
    qen::Sum_lanes lanes;
    EXPECT_TRUE(lanes.Prepare(plan, cd, query.data(), codes));
    std::vector<float> sums(cd.size());
    lanes.Sums(0, cd.size(), sums.data());
    return sums;
  }
};

// The screens this processor runs: eight lanes, sixteen (where it has
// AVX-512F), and sixteen on the grid (where it has VNNI as well).
struct Way {
  bool wide;
  bool grid;
};
std::vector<Way> Ways() {
  std::vector<Way> ways = {{false, false}};
  if (__builtin_cpu_supports("avx512f")) ways.push_back({true, false});
  if (__builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512vnni")) {
    ways.push_back({true, true});
  }
  return ways;
}

std::string Name(const Way& way) {
  return way.grid ? "grid" : way.wide ? "16 lanes" : "8 lanes";
}

// What Find must give for example q against a fixed bound: every CD
// example of from..to-1 whose exact sum is at most the bound, in order.
std::vector<std::pair<std::uint32_t, float>> Within(
    const std::vector<float>& exact, std::size_t from, std::size_t to,
    float bound) {
  std::vector<std::pair<std::uint32_t, float>> within;
  for (std::size_t j = from; j < to; ++j) {
    if (exact[j] <= bound) within.emplace_back(j, exact[j]);
  }
  return within;
}

std::vector<std::pair<std::uint32_t, float>> Pairs(
    const std::vector<qen::Batch_lanes::Found>& found) {
  std::vector<std::pair<std::uint32_t, float>> pairs;
  for (const auto& f : found) pairs.emplace_back(f.node, f.sum);
  return pairs;
}

// A fixed bound at the edge of a block (its least exact sum, one unit
// below it, and past what the rounding of the screen can explain): Find
// gives exactly the sums that are not past it, so a block is passed over
// only when every exact sum of it is past the bound. The ranges are one
// block of each size the screen takes (32, 16 and 8 examples) and the
// examples left over one by one.
TEST(BatchLanesTest, ScreenPassesOverOnlyBlocksWhoseSumsAreAllPastTheBound) {
  for (const int numeric : {5, 16, 37}) {
    Fixture f(256, kValues.size(), numeric);
    if (!f.plan.avx2 || !__builtin_cpu_supports("fma"))
      GTEST_SKIP() << "no vector kernel on this processor";
    // Seven examples: a chunk of four and three alone.
    constexpr std::size_t kBatch = 7;
    for (const Way& way : Ways()) {
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::vector<qen::Code>> queries;
        std::vector<const qen::Code*> rows;
        std::vector<std::vector<float>> exact;
        for (std::size_t q = 0; q < kBatch; ++q) queries.push_back(f.Row());
        for (const auto& query : queries) {
          rows.push_back(query.data());
          exact.push_back(f.Exact(query));
        }
        qen::Batch_grid grid;
        if (way.grid) {
          ASSERT_TRUE(f.Grid(grid, rows));
        }
        qen::Batch_lanes lanes;
        ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, rows.data(), kBatch, f.codes,
                                  way.wide, way.grid ? &grid : nullptr));
        for (const std::size_t width : {32, 16, 8, 3}) {
          for (std::size_t g = 0; g + width <= f.cd.size(); g += width) {
            for (int edge = 0; edge < 3; ++edge) {
              std::vector<qen::Sum_lanes::Pruning> pruning(kBatch);
              for (std::size_t q = 0; q < kBatch; ++q) {
                float least = std::numeric_limits<float>::infinity();
                for (std::size_t j = g; j < g + width; ++j)
                  least = std::min(least, exact[q][j]);
                pruning[q].bound = edge == 0   ? least
                                   : edge == 1 ? std::nextafter(least, 0.0f)
                                               : least * (1.0f - 0x1p-12f);
                pruning[q].follow = false;
              }
              std::vector<std::vector<qen::Batch_lanes::Found>> found(kBatch);
              lanes.Find(g, g + width, pruning.data(), found.data());
              for (std::size_t q = 0; q < kBatch; ++q) {
                SCOPED_TRACE("numeric " + std::to_string(numeric) + " " +
                             Name(way) + " trial " + std::to_string(trial) +
                             " block " + std::to_string(g) + "+" +
                             std::to_string(width) + " example " +
                             std::to_string(q) + " edge " +
                             std::to_string(edge));
                ASSERT_EQ(Pairs(found[q]),
                          Within(exact[q], g, g + width, pruning[q].bound));
                if (edge == 0) {
                  ASSERT_FALSE(found[q].empty());
                }
              }
            }
          }
        }
      }
    }
  }
}

// Following the bound from an infinite one, as the learner counts a
// batch: Find gives every sum that is not past the bound reached in the
// end (the one of the least exact sum), exact, and nothing past the bound
// as it stood when it was seen; over a range that starts and ends inside a
// block, several tiles long, with few values (ties, sums of 0) and with
// many.
TEST(BatchLanesTest, FollowedBoundFindsEverySumThatCanReachTheTop) {
  for (const std::size_t values : {std::size_t{3}, kValues.size()}) {
    Fixture f(qen::Batch_lanes::kTile * 2 + 301, values);
    if (!f.plan.avx2 || !__builtin_cpu_supports("fma"))
      GTEST_SKIP() << "no vector kernel on this processor";
    for (const Way& way : Ways()) {
      for (int trial = 0; trial < 20; ++trial) {
        const std::size_t batch = 1 + static_cast<std::size_t>(trial) % 9;
        std::vector<std::vector<qen::Code>> queries;
        std::vector<const qen::Code*> rows;
        for (std::size_t q = 0; q < batch; ++q)
          queries.push_back(f.Row(values));
        for (const auto& query : queries) rows.push_back(query.data());
        qen::Batch_grid grid;
        if (way.grid) {
          ASSERT_TRUE(f.Grid(grid, rows));
        }
        qen::Batch_lanes lanes;
        ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, rows.data(), batch, f.codes,
                                  way.wide, way.grid ? &grid : nullptr));
        const std::size_t from = 3;  // not at a block's edge
        const std::size_t to = f.cd.size() - 5;
        std::vector<qen::Sum_lanes::Pruning> pruning(batch);
        std::vector<std::vector<qen::Batch_lanes::Found>> found(batch);
        lanes.Find(from, to, pruning.data(), found.data());
        for (std::size_t q = 0; q < batch; ++q) {
          SCOPED_TRACE("values " + std::to_string(values) + " " + Name(way) +
                       " trial " + std::to_string(trial) + " example " +
                       std::to_string(q));
          const std::vector<float> exact = f.Exact(queries[q]);
          float least = std::numeric_limits<float>::infinity();
          for (std::size_t j = from; j < to; ++j)
            least = std::min(least, exact[j]);
          ASSERT_EQ(pruning[q].top, qen::Similarity_of_sum(least));
          ASSERT_EQ(pruning[q].bound,
                    qen::Largest_sum_reaching(qen::Similarity_of_sum(least)));
          // In order, each exact, none past the bound of the sums before
          // it, and every one within the final bound among them.
          float bound = std::numeric_limits<float>::infinity();
          std::size_t next = from;
          for (const auto& one : found[q]) {
            ASSERT_GE(one.node, next);
            ASSERT_LT(one.node, to);
            next = one.node + 1;
            ASSERT_EQ(one.sum, exact[one.node]);
            ASSERT_LE(one.sum, bound);
            bound = std::min(bound, qen::Largest_sum_reaching(
                                        qen::Similarity_of_sum(one.sum)));
          }
          const auto within = Within(exact, from, to, pruning[q].bound);
          for (const auto& one : within) {
            ASSERT_NE(std::find(found[q].begin(), found[q].end(),
                                qen::Batch_lanes::Found{one.first, one.second}),
                      found[q].end())
                << one.first;
          }
        }
      }
    }
  }
}

// The grid holds only the values it was set up for: where every value is
// the same there is none, a query off it is screened in float, and a CD
// example off it turns it off; Find stays exact throughout.
TEST(BatchLanesTest, GridTakesOnlyTheValuesItWasSetUpFor) {
  Fixture f(0, kValues.size());
  if (!f.plan.avx2 || !__builtin_cpu_supports("fma") ||
      !__builtin_cpu_supports("avx512f") ||
      !__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "no grid on this processor";
  }
  const auto all = [&](const char* value) {
    std::vector<qen::Code> r(static_cast<std::size_t>(f.kNumeric) + 1);
    for (int a = 0; a < f.kNumeric; ++a) r[a] = f.codes.Intern(a, value);
    r[f.kNumeric] = f.codes.Intern(f.kNumeric, "a");
    return r;
  };
  const std::vector<qen::Code> low = all("0"), mid = all("500"),
                               high = all("1000");
  qen::Batch_grid grid;
  const qen::Code* same[] = {mid.data(), mid.data()};
  EXPECT_FALSE(grid.Reset(f.plan, same, 2, f.codes));
  const qen::Code* span[] = {low.data(), mid.data()};
  ASSERT_TRUE(grid.Reset(f.plan, span, 2, f.codes));
  for (int j = 0; j < 40; ++j) {
    f.cd.Append((j % 3 == 0 ? mid : low).data(), f.codes, nullptr);
  }
  ASSERT_TRUE(grid.Follow(f.cd));
  EXPECT_EQ(grid.size(), f.cd.size());
  const qen::Code* rows[] = {high.data(), mid.data()};
  qen::Batch_lanes lanes;
  ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, rows, 2, f.codes, true, &grid));
  std::vector<qen::Sum_lanes::Pruning> pruning(2);
  std::vector<std::vector<float>> exact;
  for (const auto* row : {&high, &mid}) {
    exact.push_back(f.Exact(*row));
    pruning[exact.size() - 1].bound =
        *std::min_element(exact.back().begin(), exact.back().end());
    pruning[exact.size() - 1].follow = false;
  }
  std::vector<std::vector<qen::Batch_lanes::Found>> found(2);
  lanes.Find(0, f.cd.size(), pruning.data(), found.data());
  for (std::size_t q = 0; q < 2; ++q) {
    EXPECT_EQ(Pairs(found[q]),
              Within(exact[q], 0, f.cd.size(), pruning[q].bound));
  }
  f.cd.Append(high.data(), f.codes, nullptr);
  EXPECT_FALSE(grid.Follow(f.cd));
  EXPECT_FALSE(grid.on());
}

// The sums among the examples of a batch are those the kernel works out
// once the earlier ones are in the CD, bit for bit (values one unit in the
// last place apart, ties, sums of 0).
TEST(BatchLanesTest, SumsWithinTheBatchAreTheKernelsOnes) {
  Fixture f(8, 4);
  if (!f.plan.avx2 || !__builtin_cpu_supports("fma"))
    GTEST_SKIP() << "no vector kernel on this processor";
  constexpr std::size_t kBatch = 11;
  std::vector<std::vector<qen::Code>> queries;
  std::vector<const qen::Code*> rows;
  for (std::size_t q = 0; q < kBatch; ++q) queries.push_back(f.Row());
  for (const auto& query : queries) rows.push_back(query.data());
  qen::Batch_lanes lanes;
  ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, rows.data(), kBatch, f.codes));
  std::vector<float> within(kBatch * kBatch);
  lanes.Within(within.data());
  f.cd.Reset(static_cast<std::size_t>(f.kNumeric) + 1);
  for (const auto& query : queries) f.cd.Append(query.data(), f.codes, nullptr);
  for (std::size_t q = 1; q < kBatch; ++q) {
    const std::vector<float> exact = f.Exact(queries[q]);
    for (std::size_t r = 0; r < q; ++r) {
      SCOPED_TRACE(std::to_string(q) + " against " + std::to_string(r));
      ASSERT_EQ(within[q * kBatch + r], exact[r]);
    }
  }
}

// Only the standard unweighted form of numeric attributes without "?", by
// the AVX2 forms, is prepared; the rest is left to the kernel.
TEST(BatchLanesTest, PreparesOnlyNumericStepsWithoutMissingValues) {
  Fixture f(16, kValues.size());
  if (!f.plan.avx2) GTEST_SKIP() << "no vector kernel on this processor";
  std::vector<qen::Code> query = f.Row();
  const qen::Code* rows[] = {query.data()};
  qen::Batch_lanes lanes;
  EXPECT_TRUE(lanes.Prepare(f.plan, f.cd, rows, 1, f.codes));
  qen::Similarity_plan scalar = f.plan;
  scalar.avx2 = false;
  qen::Similarity_plan weighted = f.plan;
  weighted.param = 3;
  EXPECT_FALSE(lanes.Prepare(scalar, f.cd, rows, 1, f.codes));
  EXPECT_FALSE(lanes.Prepare(weighted, f.cd, rows, 1, f.codes));
  query[2] = qen::kMissingCode;
  EXPECT_FALSE(lanes.Prepare(f.plan, f.cd, rows, 1, f.codes));
  query[2] = f.codes.Intern(2, "12.5");
  std::vector<qen::Code> unknown = f.Row();
  unknown[1] = qen::kMissingCode;
  f.cd.Append(unknown.data(), f.codes, nullptr);
  EXPECT_FALSE(lanes.Prepare(f.plan, f.cd, rows, 1, f.codes));
}

}  // namespace
