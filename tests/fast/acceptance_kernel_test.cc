// The acceptability mask and the sums that stand in for similarities in
// Qen3 and Qen4: each form against the similarities themselves, at the
// edges of the order (different sums of one similarity, a sum of 0 beside
// positive sums of a similarity of 10000 and more, infinite sums).
#include "fast/acceptance_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fast/kernel.h"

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

}  // namespace
