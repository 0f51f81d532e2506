// The batch kernel screens a group of eight CD examples for several
// examples of a batch at once: for each of them it may pass over the group
// only when every exact sum of the group is past that example's bound, and
// every sum it works out is the kernel's exact one. The values are picked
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
      const std::vector<qen::Code> r = Row(values);
      cd.Append(r.data(), codes, nullptr);
    }
  }
  std::vector<float> Exact(const std::vector<qen::Code>& query) {
    qen::Sum_lanes lanes;
    EXPECT_TRUE(lanes.Prepare(plan, cd, query.data(), codes));
    std::vector<float> sums(cd.size());
    lanes.Sums(0, cd.size(), sums.data());
    return sums;
  }
};

// The widths of the screen this processor runs: sixteen lanes (where it
// has AVX-512F) and eight.
std::vector<bool> Widths() {
  std::vector<bool> widths = {false};
  if (__builtin_cpu_supports("avx512f")) widths.push_back(true);
  return widths;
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
  for (const int numeric : {5, 37}) {
    Fixture f(256, kValues.size(), numeric);
    if (!f.plan.avx2 || !__builtin_cpu_supports("fma"))
      GTEST_SKIP() << "no vector kernel on this processor";
    // Seven examples: a chunk of four and three alone.
    constexpr std::size_t kBatch = 7;
    for (const bool wide : Widths()) {
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::vector<qen::Code>> queries;
        std::vector<const qen::Code*> rows;
        std::vector<std::vector<float>> exact;
        for (std::size_t q = 0; q < kBatch; ++q) queries.push_back(f.Row());
        for (const auto& query : queries) {
          rows.push_back(query.data());
          exact.push_back(f.Exact(query));
        }
        qen::Batch_lanes lanes;
        ASSERT_TRUE(
            lanes.Prepare(f.plan, f.cd, rows.data(), kBatch, f.codes, wide));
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
                SCOPED_TRACE("numeric " + std::to_string(numeric) + " wide " +
                             std::to_string(wide) + " trial " +
                             std::to_string(trial) + " block " +
                             std::to_string(g) + "+" + std::to_string(width) +
                             " example " + std::to_string(q) + " edge " +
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
    for (const bool wide : Widths()) {
      for (int trial = 0; trial < 20; ++trial) {
        const std::size_t batch = 1 + static_cast<std::size_t>(trial) % 9;
        std::vector<std::vector<qen::Code>> queries;
        std::vector<const qen::Code*> rows;
        for (std::size_t q = 0; q < batch; ++q)
          queries.push_back(f.Row(values));
        for (const auto& query : queries) rows.push_back(query.data());
        qen::Batch_lanes lanes;
        ASSERT_TRUE(
            lanes.Prepare(f.plan, f.cd, rows.data(), batch, f.codes, wide));
        const std::size_t from = 3;  // not at a block's edge
        const std::size_t to = f.cd.size() - 5;
        std::vector<qen::Sum_lanes::Pruning> pruning(batch);
        std::vector<std::vector<qen::Batch_lanes::Found>> found(batch);
        lanes.Find(from, to, pruning.data(), found.data());
        for (std::size_t q = 0; q < batch; ++q) {
          SCOPED_TRACE("values " + std::to_string(values) + " wide " +
                       std::to_string(wide) + " trial " +
                       std::to_string(trial) + " example " + std::to_string(q));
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
