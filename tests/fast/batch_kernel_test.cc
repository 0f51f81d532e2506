// The batch kernel screens a group of eight CD examples for several
// examples of a batch at once: for each of them it may pass over the group
// only when every exact sum of the group is past that example's bound, and
// every sum it works out is the kernel's exact one. The values are picked
// so that the float difference is rounded (tiny against large), neighbours
// one unit in the last place apart, long runs of ties and sums of 0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/records.h"
#include "fast/batch_kernel.h"
#include "fast/encoding.h"
#include "fast/kernel.h"

namespace {

constexpr int kNumeric = 5;
const std::vector<std::string> kValues = {
    "0",         "1000",       "500",       "500.00003", "499.99997",
    "0.0000001", "0.00000011", "999.99994", "333.33334", "333.33331",
    "1e-30",     "12.5",       "12.500001", "250"};

qen::TExample_Base Numbers() {
  qen::TExample_Base EB;
  for (int a = 0; a < kNumeric; ++a) {
    qen::TTAttribute number;
    number.name = "n" + std::to_string(a);
    number.type = "continuous";
    number.min = 0.0f;
    number.max = 1000.0f;
    EB.attributes.push_back(number);
  }
  qen::TTAttribute decision;
  decision.name = "class";
  decision.type = "enum";
  decision.Value_head = {"a", "b"};
  EB.attributes.push_back(decision);
  EB.Number_attrib = kNumeric + 1;
  EB.Decision_attrib = "class";
  EB.decision = EB.decision_copy = kNumeric;
  EB.is_decision.assign(kNumeric + 1, 0);
  EB.is_decision[kNumeric] = 1;
  return EB;
}

struct Fixture {
  qen::TExample_Base EB = Numbers();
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
  Fixture(std::size_t examples, std::size_t values) {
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

TEST(BatchLanesTest, ScreenPassesOverOnlyGroupsWhoseSumsAreAllPastTheBound) {
  Fixture f(256, kValues.size());
  if (!f.plan.avx2) GTEST_SKIP() << "no vector kernel on this processor";
  // Seven examples: a chunk of four and three alone.
  constexpr std::size_t kBatch = 7;
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<std::vector<qen::Code>> queries;
    std::vector<const qen::Code*> rows;
    std::vector<std::vector<float>> exact;
    for (std::size_t q = 0; q < kBatch; ++q) queries.push_back(f.Row());
    for (const auto& query : queries) {
      rows.push_back(query.data());
      exact.push_back(f.Exact(query));
    }
    qen::Batch_lanes lanes;
    ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, rows.data(), kBatch, f.codes));
    for (std::size_t g = 0; g < f.cd.size(); g += 8) {
      // Each example's bound: its least sum of the group, one unit below,
      // or just past what the rounding of the screen can explain.
      for (int edge = 0; edge < 3; ++edge) {
        std::vector<qen::Sum_lanes::Pruning> pruning(kBatch);
        for (std::size_t q = 0; q < kBatch; ++q) {
          float least = std::numeric_limits<float>::infinity();
          for (std::size_t j = g; j < g + 8; ++j)
            least = std::min(least, exact[q][j]);
          const float bound = edge == 0   ? least
                              : edge == 1 ? std::nextafter(least, 0.0f)
                                          : least * (1.0f - 0x1p-12f);
          pruning[q].bound = bound;
          pruning[q].follow = false;
        }
        std::vector<float> out(kBatch * 8);
        lanes.Pruned_sums(g, g + 8, out.data(), 8, pruning.data());
        for (std::size_t q = 0; q < kBatch; ++q) {
          SCOPED_TRACE("trial " + std::to_string(trial) + " group " +
                       std::to_string(g) + " example " + std::to_string(q) +
                       " edge " + std::to_string(edge));
          const bool passed_over =
              std::isinf(out[q * 8]) && !std::isinf(exact[q][g]);
          if (edge == 0) {
            ASSERT_FALSE(passed_over);
          }
          for (std::size_t j = 0; j < 8; ++j) {
            if (passed_over) {
              ASSERT_TRUE(std::isinf(out[q * 8 + j]));
              ASSERT_GT(exact[q][g + j], pruning[q].bound);
            } else {
              ASSERT_EQ(out[q * 8 + j], exact[q][g + j]);
            }
          }
        }
      }
    }
  }
}

// Following the bound from an infinite one, as the learner counts a
// batch: every sum is exact or past the bound reached, which is the one
// of the least exact sum, over a range that ends inside a group of eight,
// with few values (ties, sums of 0) and with many.
TEST(BatchLanesTest, FollowedBoundKeepsEveryExactSumThatCanReachTheTop) {
  for (const std::size_t values : {std::size_t{3}, kValues.size()}) {
    Fixture f(301, values);
    if (!f.plan.avx2) GTEST_SKIP() << "no vector kernel on this processor";
    for (int trial = 0; trial < 30; ++trial) {
      const std::size_t batch = 1 + static_cast<std::size_t>(trial) % 9;
      std::vector<std::vector<qen::Code>> queries;
      std::vector<const qen::Code*> rows;
      for (std::size_t q = 0; q < batch; ++q) queries.push_back(f.Row(values));
      for (const auto& query : queries) rows.push_back(query.data());
      qen::Batch_lanes lanes;
      ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, rows.data(), batch, f.codes));
      const std::size_t from = 3;  // not at a group's edge
      const std::size_t to = f.cd.size();
      const std::size_t stride = to - from + 5;
      std::vector<qen::Sum_lanes::Pruning> pruning(batch);
      std::vector<float> out(batch * stride);
      lanes.Pruned_sums(from, to, out.data(), stride, pruning.data());
      for (std::size_t q = 0; q < batch; ++q) {
        SCOPED_TRACE("values " + std::to_string(values) + " trial " +
                     std::to_string(trial) + " example " + std::to_string(q));
        const std::vector<float> exact = f.Exact(queries[q]);
        float least = std::numeric_limits<float>::infinity();
        for (std::size_t j = from; j < to; ++j) {
          least = std::min(least, exact[j]);
          const float got = out[q * stride + (j - from)];
          if (std::isinf(got) && !std::isinf(exact[j])) {
            ASSERT_GT(exact[j], pruning[q].bound);
          } else {
            ASSERT_EQ(got, exact[j]);
          }
        }
        ASSERT_EQ(pruning[q].top, qen::Similarity_of_sum(least));
        ASSERT_EQ(pruning[q].bound,
                  qen::Largest_sum_reaching(qen::Similarity_of_sum(least)));
      }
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
