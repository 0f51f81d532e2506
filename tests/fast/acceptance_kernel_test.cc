// The acceptability mask and the sums that stand in for similarities in
// Qen3 and Qen4: each form against the similarities themselves, at the
// edges of the order (different sums of one similarity, a sum of 0 beside
// positive sums of a similarity of 10000 and more, infinite sums).
#include "fast/acceptance_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/records.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "test_util.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

bool Has_avx2() { return qen::Avx2_forms(qen::Kernel_form::kAvx2); }

// Sums that put the order of similarities to the test: pairs of adjacent
// floats of one similarity, 0, positive sums whose similarity is exactly
// 10000 or above it, the largest float and +inf.
std::vector<float> Edge_sums() {
  std::vector<float> sums = {0.0f,
                             1e-8f,
                             9.99999905e-09f,
                             9.98e-9f,
                             kInf,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min()};
  for (float s : {0.999999046f, 1.9f, 0.25f, 3.5f}) {
    sums.push_back(s);
    sums.push_back(std::nextafter(s, kInf));
    sums.push_back(std::nextafter(s, 0.0f));
  }
  return sums;
}

TEST(AcceptanceKernelTest, DifferentSumsOfOneSimilarityAreTheCaseTested) {
  // 0.99999905 and the next float up (the squares of the normalised
  // 0.9999995 and 0.9999996) are different sums of one similarity, and a
  // sum of 0 and one of 9.99999905e-09 (0.0001 squared) both give 10000.
  const float s = 0.999999046f;
  ASSERT_NE(s, std::nextafter(s, kInf));
  EXPECT_EQ(qen::Similarity_of_sum(s),
            qen::Similarity_of_sum(std::nextafter(s, kInf)));
  EXPECT_EQ(qen::Similarity_of_sum(0.0f), 10000.0f);
  EXPECT_EQ(qen::Similarity_of_sum(9.99999905e-09f), 10000.0f);
  EXPECT_GT(qen::Similarity_of_sum(9.98e-9f), 10000.0f);
  EXPECT_EQ(qen::Similarity_of_sum(kInf), 0.0f);
}

// For every similarity t of the edge sums (and 0), Collect_reaching takes
// exactly the sums whose similarity reaches t, in order, in both forms,
// from every offset (the vector form's tail included).
TEST(AcceptanceKernelTest, SumsReachingASimilarityAreThoseOfItsSimilarities) {
  std::mt19937 random(5);
  const std::vector<float> edges = Edge_sums();
  std::vector<float> sums;
  for (int i = 0; i < 203; ++i) sums.push_back(edges[random() % edges.size()]);
  std::vector<char> acceptable(sums.size());
  for (char& a : acceptable) a = random() % 3 == 0;
  std::vector<float> targets = {0.0f};
  for (float s : edges) targets.push_back(qen::Similarity_of_sum(s));
  for (const float t : targets) {
    const qen::Reaching reach = qen::Sums_reaching(t);
    for (const bool masked : {false, true}) {
      for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
        std::vector<std::size_t> expected;
        for (std::size_t j = from; j < sums.size(); ++j) {
          if (masked && !acceptable[j]) continue;
          if (qen::Similarity_of_sum(sums[j]) >= t) expected.push_back(j);
        }
        for (const bool avx2 : {false, true}) {
          if (avx2 && !Has_avx2()) continue;
          SCOPED_TRACE(testing::Message() << "t " << t << " masked " << masked
                                          << " avx2 " << avx2);
          std::vector<std::size_t> found;
          qen::Collect_reaching(avx2, sums.data() + from,
                                masked ? acceptable.data() + from : nullptr,
                                sums.size() - from, reach, from, found);
          EXPECT_EQ(found, expected);
        }
      }
    }
  }
}

// The mask is the literal test low >= High of the class, for tables of
// few classes (the permuted forms) and of many (the gathered one), NaN
// bounds never acceptable; the extremes give the highest similarity of all
// sums and of the acceptable ones.
TEST(AcceptanceKernelTest, MaskAndExtremesAreThoseOfTheLiteralTests) {
  std::mt19937 random(11);
  const std::vector<float> edges = Edge_sums();
  for (const std::size_t classes : {1, 3, 8, 12, 16, 40}) {
    std::vector<float> high(std::max<std::size_t>(classes, 16));
    for (float& h : high) h = static_cast<float>(random() % 5) / 4.0f;
    high[0] = std::numeric_limits<float>::quiet_NaN();
    for (const std::size_t n : {1, 7, 8, 29, 64}) {
      std::vector<float> low(n);
      std::vector<qen::Code> klass(n);
      std::vector<float> sums(n);
      for (std::size_t j = 0; j < n; ++j) {
        low[j] = static_cast<float>(random() % 5) / 4.0f;
        klass[j] = static_cast<qen::Code>(random() % classes);
        sums[j] = edges[random() % edges.size()];
      }
      std::vector<char> expected(n);
      float highest = -kInf;
      float top = -kInf;
      bool any = false;
      for (std::size_t j = 0; j < n; ++j) {
        expected[j] = low[j] >= high[static_cast<std::size_t>(klass[j])];
        const float s = qen::Similarity_of_sum(sums[j]);
        highest = std::max(highest, s);
        if (expected[j]) top = std::max(top, s);
        any |= expected[j] != 0;
      }
      for (const bool avx2 : {false, true}) {
        if (avx2 && !Has_avx2()) continue;
        SCOPED_TRACE(testing::Message() << "classes " << classes << " n " << n
                                        << " avx2 " << avx2);
        std::vector<char> acceptable(n, 7);
        qen::Sum_extremes all;
        qen::Sum_extremes accepted;
        EXPECT_EQ(qen::Mark_acceptable(avx2, low.data(), klass.data(),
                                       high.data(), classes, sums.data(), n,
                                       acceptable.data(), &all, &accepted),
                  any);
        EXPECT_EQ(acceptable, expected);
        EXPECT_EQ(qen::Highest_similarity(all), highest);
        if (any) {
          EXPECT_EQ(qen::Highest_similarity(accepted), top);
        }
      }
    }
  }
}

// The screen of the weighted form against bounds at its edge: with
// weights from 1 to 100 on attributes of near-equal, tiny and missing
// values and a nominal one, every example whose exact sum (the kernel's,
// divided by the weights) is at the bound or below it keeps its lane, the
// bound just below an exact sum included, and a sum far past the bound
// loses it; Kept_sums then gives the exact sums of the groups kept.
TEST(AcceptanceKernelTest, WeightedScreenKeepsEverySumThatReachesItsBound) {
  const std::vector<std::string> values = {
      "0",         "1000",       "500",       "500.00003", "499.99997",
      "0.0000001", "0.00000011", "999.99994", "1e-30",     "12.5",
      "12.500001", "?",          "250"};
  constexpr int kNumeric = 5;
  qen::TExample_Base EB;
  for (int a = 0; a < kNumeric; ++a) {
    EB.attributes.push_back(
        qen::Numeric_attribute("n" + std::to_string(a), 0.0f, 1000.0f));
  }
  EB.attributes.push_back(qen::Nominal_attribute("colour", {"red", "green"}));
  qen::Add_decision(EB, {"a"});
  qen::Value_codes codes(EB);
  std::mt19937 random(77);
  const auto row = [&] {
    std::vector<qen::Code> r(kNumeric + 2);
    for (int a = 0; a < kNumeric; ++a) {
      r[a] = codes.Intern(a, values[random() % values.size()]);
    }
    r[kNumeric] = codes.Intern(kNumeric, random() % 4 ? "red" : "?");
    r[kNumeric + 1] = codes.Intern(kNumeric + 1, "a");
    return r;
  };
  qen::Similarity_plan plan;
  plan.param = 3;
  plan.avx2 = Has_avx2();
  qen::CD_columns cd;
  cd.Reset(kNumeric + 2);
  constexpr std::size_t kExamples = 200;
  for (std::size_t j = 0; j < kExamples; ++j) {
    const std::vector<qen::Code> r = row();
    cd.Append(r.data(), codes, nullptr);
  }
  std::size_t dropped = 0;
  for (int trial = 0; trial < 150; ++trial) {
    plan.steps.clear();
    for (int a = 0; a <= kNumeric; ++a) {
      plan.steps.push_back(
          {static_cast<std::size_t>(a),
           a < kNumeric ? qen::Similarity_plan::Kind::kNumeric
                        : qen::Similarity_plan::Kind::kNominal,
           static_cast<double>(trial % 3 == 0 ? 1 + random() % 100
                                              : 1 + random() % 3)});
    }
    const std::vector<qen::Code> query = row();
    qen::Sum_lanes lanes;
    qen::Weighted_screen screen;
    if (!lanes.Prepare(plan, cd, query.data(), codes) ||
        !screen.Prepare(plan, cd, query.data(), codes)) {
      GTEST_SKIP() << "no vector kernel on this processor";
    }
    std::vector<float> exact(kExamples);
    lanes.Sums(0, kExamples, exact.data());
    const std::size_t begin = trial % 2 == 0 ? 0 : 8;
    const std::size_t end = trial % 3 == 0 ? kExamples : kExamples - 3;
    const float at = exact[begin + random() % (end - begin)];
    const float bound = random() % 2 ? at : std::nextafter(at, 0.0f);
    std::vector<std::uint8_t> keep((end - begin + 7) / 8);
    screen.Screen(begin, end, bound, keep.data());
    std::vector<float> sums(end - begin);
    lanes.Kept_sums(begin, end, keep.data(), sums.data());
    for (std::size_t i = 0; i < end - begin; ++i) {
      const float sum = exact[begin + i];
      const bool last = i >= (end - begin) / 8 * 8;
      const bool kept = (keep[i / 8] >> (i % 8) & 1) != 0;
      SCOPED_TRACE(testing::Message() << "trial " << trial << " lane " << i
                                      << " sum " << sum << " bound " << bound);
      if (sum <= bound || last) {
        ASSERT_TRUE(kept);
      }
      if (sum > 2 * bound + 1e-30f && !last) {
        ASSERT_FALSE(kept);
      }
      dropped += !kept;
      if (keep[i / 8] != 0 || last) {
        ASSERT_EQ(sums[i], sum);
      } else {
        ASSERT_TRUE(std::isinf(sums[i]));
      }
    }
  }
  EXPECT_GT(dropped, 0u);
}

}  // namespace
