#include "report/significance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace qen {
namespace {

// Two learners over ten folds of 15 examples (10-fold cross validation,
// test/training = 1/9). The reference figures were computed with scipy
// 1.10.1: scipy.stats.ttest_rel(a, b) gives t = 2.6883014791896938, and
// the Nadeau-Bengio correction applied by hand,
// t * sqrt((1/10) / (1/10 + 1/9)), gives t = 1.850215970140861 with
// p = 2 * scipy.stats.t.sf(t, 9) = 0.09731751689773745.
const std::vector<double> kFirst = {93.33, 100.00, 86.67,  93.33, 100.00,
                                    93.33, 86.67,  100.00, 93.33, 93.33};
const std::vector<double> kSecond = {86.67,  93.33, 86.67, 80.00, 93.33,
                                     100.00, 80.00, 93.33, 86.67, 93.33};

std::vector<double> Differences() {
  std::vector<double> d;
  for (std::size_t i = 0; i < kFirst.size(); ++i) {
    d.push_back(kFirst[i] - kSecond[i]);
  }
  return d;
}

TEST(SignificanceTest, CorrectedResampledTTest) {
  // By hand: differences 1 and 3 over two splits with equal parts: mean 2,
  // variance 2, t = 2 / sqrt((1/2 + 1) * 2) = 2 / sqrt(3); one degree of
  // freedom is the Cauchy distribution, p = 1 - (2 / pi) atan(t).
  const Paired_t hand = Corrected_t_test({1, 3}, 1.0);
  EXPECT_DOUBLE_EQ(hand.mean, 2.0);
  EXPECT_NEAR(hand.t, 2 / std::sqrt(3.0), 1e-12);
  EXPECT_EQ(hand.df, 1);
  EXPECT_NEAR(hand.p, 1 - 2 / std::numbers::pi * std::atan(2 / std::sqrt(3.0)),
              1e-10);

  const Paired_t folds = Corrected_t_test(Differences(), 1.0 / 9);
  EXPECT_NEAR(folds.t, 1.850215970140861, 1e-9);
  EXPECT_NEAR(folds.p, 0.09731751689773745, 1e-9);
  EXPECT_EQ(folds.df, 9);

  // Equal differences: no spread, certain unless they are all 0.
  EXPECT_EQ(Corrected_t_test({2, 2, 2}, 0.5).p, 0.0);
  EXPECT_EQ(Corrected_t_test({0, 0, 0}, 0.5).p, 1.0);
}

TEST(SignificanceTest, WilcoxonSignedRank) {
  struct Case {
    const char* what;
    std::vector<double> differences;
    double statistic;
    double p;
    bool exact;
  };
  const Case cases[] = {
      // By hand: W- = 6; 14 of the 64 sign patterns of 1..6 have a rank
      // sum of at most 6, p = 2 * 14 / 64.
      {"hand, exact", {1, 2, 3, 4, 5, -6}, 6, 0.4375, true},
      // scipy.stats.wilcoxon([1.5, 2, 3, 4, 5, -6, 7, 8, -9, 10, 11, 12])
      {"scipy, exact",
       {1.5, 2, 3, 4, 5, -6, 7, 8, -9, 10, 11, 12},
       15,
       0.06396484375,
       true},
      // scipy.stats.wilcoxon(a, b) on the folds above (zeros and ties:
      // the normal approximation) = 0.061608707987030636
      {"scipy, zeros and ties", Differences(), 5, 0.061608707987030636, false},
      // scipy.stats.wilcoxon(d, method="approx") with
      // d = [6.67, 6.67, 0, 13.33, 6.67, -6.67, 6.67, 6.67, 6.67, 0]
      {"scipy, many ties",
       {6.67, 6.67, 0, 13.33, 6.67, -6.67, 6.67, 6.67, 6.67, 0},
       4,
       0.034808478811867126,
       false},
  };
  for (const Case& c : cases) {
    const Signed_rank result = Wilcoxon_test(c.differences);
    EXPECT_DOUBLE_EQ(result.statistic, c.statistic) << c.what;
    EXPECT_NEAR(result.p, c.p, 1e-12) << c.what;
    EXPECT_EQ(result.exact, c.exact) << c.what;
  }
  EXPECT_EQ(Wilcoxon_test({0, 0}).p, 1.0);
}

TEST(SignificanceTest, McNemar) {
  struct Case {
    long first;
    long second;
    double p;
    bool exact;
  };
  const Case cases[] = {
      // By hand: 1 of 8 discordant pairs, p = 2 * (1 + 8) / 2^8.
      {1, 7, 0.0703125, true},
      {7, 1, 0.0703125, true},
      // scipy.stats.binomtest(3, 20, 0.5).pvalue
      {3, 17, 0.0025768280029296875, true},
      // scipy.stats.chi2.sf((15 - 1) ** 2 / 45, 1)
      {30, 15, 0.036888425707049914, false},
      {0, 0, 1.0, true},
  };
  for (const Case& c : cases) {
    const Mc_nemar result = Mc_nemar_test(c.first, c.second);
    EXPECT_NEAR(result.p, c.p, 1e-12) << c.first << "/" << c.second;
    EXPECT_EQ(result.exact, c.exact) << c.first << "/" << c.second;
  }
}

TEST(SignificanceTest, FriedmanAndImanDavenport) {
  // Five data sets, four learners. scipy.stats.friedmanchisquare over the
  // columns: 9.734693877551013, p = 0.020961330878530558 (one tie, 85 and
  // 85, in the third row); Iman-Davenport F = 4 * chi / (5 * 3 - chi) =
  // 7.395348837209287, p = scipy.stats.f.sf(F, 3, 12) =
  // 0.004584847544268898; the mean ranks from scipy.stats.rankdata.
  const std::vector<std::vector<double>> accuracies = {{80, 75, 90, 70},
                                                       {60, 65, 70, 55},
                                                       {90, 85, 95, 85},
                                                       {70, 72, 71, 60},
                                                       {88, 80, 89, 81}};
  const Friedman result = Friedman_test(Ranks_by_row(accuracies));
  const double mean_rank[] = {2.4, 2.7, 1.2, 3.7};
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_NEAR(result.mean_rank[j], mean_rank[j], 1e-12);
  }
  EXPECT_NEAR(result.chi_square, 9.734693877551013, 1e-10);
  EXPECT_NEAR(result.chi_square_p, 0.020961330878530558, 1e-10);
  EXPECT_NEAR(result.f, 7.395348837209287, 1e-10);
  EXPECT_NEAR(result.f_p, 0.004584847544268898, 1e-10);

  // By hand, complete agreement of three learners on two data sets:
  // chi = 12 * 2 / (3 * 4) * (1 + 4 + 9 - 3 * 16 / 4) = 4 = N (k - 1), so
  // the F form is infinite; p = exp(-4 / 2) for two degrees of freedom.
  const Friedman agree = Friedman_test(Ranks_by_row({{9, 5, 1}, {8, 6, 2}}));
  EXPECT_NEAR(agree.chi_square, 4.0, 1e-12);
  EXPECT_NEAR(agree.chi_square_p, std::exp(-2.0), 1e-12);
  EXPECT_TRUE(std::isinf(agree.f));
  EXPECT_EQ(agree.f_p, 0.0);
}

TEST(SignificanceTest, StudentizedRangeQuantilesOfThePublishedTable) {
  // q_0.05 / sqrt(2) for k = 2..10, infinite degrees of freedom, as
  // published by Demsar (2006), Table 5a, to the table's three decimals
  // (some of its entries are rounded, some cut).
  const double published[] = {1.960, 2.343, 2.569, 2.728, 2.850,
                              2.949, 3.031, 3.102, 3.164};
  for (int k = 2; k <= 10; ++k) {
    EXPECT_NEAR(Nemenyi_q(k), published[k - 2], 0.001) << "k = " << k;
  }
  // scipy.stats.studentized_range.ppf(0.95, 4, inf) / sqrt(2)
  EXPECT_NEAR(Nemenyi_q(4), 2.569031772546482, 1e-6);
  // k = 4, N = 7: 2.569 * sqrt(20 / 42).
  EXPECT_NEAR(Critical_difference(4, 7),
              2.569031772546482 * std::sqrt(20.0 / 42), 1e-6);
}

// The reach of Holm-adjusted exact Wilcoxon tests: 7 data files give at
// least 2 / 2^7 = 0.015625 (scipy.stats.wilcoxon(range(1, 8)) gives it),
// 6 pairs make it 0.09375; 8 files give 0.046875 < 0.05. One pair needs
// 6 (2 / 2^5 = 0.0625, 2 / 2^6 = 0.03125). Beyond 50, the normal form.
TEST(SignificanceTest, SmallestHolmAdjustedSignedRankP) {
  const struct {
    std::size_t n, pairs;
    double smallest;
  } cases[] = {{7, 6, 0.09375}, {8, 6, 0.046875}, {3, 1, 0.25},
               {2, 6, 1.0},     {5, 1, 0.0625},   {51, 6, 0.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Smallest_holm_signed_rank_p(c.n, c.pairs), c.smallest)
        << c.n << " " << c.pairs;
  }
  EXPECT_EQ(Signed_rank_n_for(6, 0.05), 8u);
  EXPECT_EQ(Signed_rank_n_for(1, 0.05), 6u);
  EXPECT_EQ(Signed_rank_n_for(45, 0.05), 11u);  // 90 / 2^11 = 0.044
}

TEST(SignificanceTest, HolmAdjustmentByHand) {
  struct Case {
    std::vector<double> p;
    std::vector<double> adjusted;
  };
  const Case cases[] = {
      // Sorted 0.005, 0.01, 0.03, 0.04: 4 x 0.005, 3 x 0.01, 2 x 0.03,
      // then 1 x 0.04 raised to the 0.06 before it.
      {{0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}},
      // Step-down keeps the order: 3 x 0.01, 2 x 0.02, max(0.04, 0.03).
      {{0.01, 0.02, 0.03}, {0.03, 0.04, 0.04}},
      // Equal raw values, equal adjusted ones; capped at 1.
      {{0.02, 0.02}, {0.04, 0.04}},
      {{0.3, 0.6, 0.9}, {0.9, 1.0, 1.0}},
      {{0.2}, {0.2}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = Holm_adjusted(c.p);
    ASSERT_EQ(got.size(), c.adjusted.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], c.adjusted[i], 1e-15)
          << c.p.size() << " values, " << i;
    }
  }
}

TEST(SignificanceTest, GroupsOfRanksWithinTheCriticalDifference) {
  struct Case {
    std::vector<double> sorted;
    double cd;
    std::vector<std::pair<std::size_t, std::size_t>> groups;
  };
  const Case cases[] = {
      // 1.0-1.5 joined; 2.8-3.0 and 3.0-3.9 overlap but 2.8-3.9 does not.
      {{1.0, 1.5, 2.8, 3.0, 3.9}, 1.0, {{0, 1}, {2, 3}, {3, 4}}},
      // All within: one bar.
      {{1.2, 2.0, 2.1}, 1.0, {{0, 2}}},
      // Exactly the difference is not less than it.
      {{1.0, 2.0}, 1.0, {}},
      // A run inside an earlier one is not drawn again.
      {{1.0, 1.4, 1.8, 3.5}, 1.0, {{0, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const Rank_group& g : Rank_groups(c.sorted, c.cd)) {
      got.emplace_back(g.first, g.last);
    }
    EXPECT_EQ(got, c.groups) << c.sorted.size() << " ranks";
  }
}

// The groups of which no two differ, by hand: a cell of `differ` marks
// two positions that differ.
TEST(SignificanceTest, CliqueGroupsOfLearnersOfWhichNoTwoDiffer) {
  struct Case {
    std::size_t k;
    std::vector<std::pair<std::size_t, std::size_t>> differ;
    std::vector<std::pair<std::size_t, std::size_t>> groups;
  };
  const Case cases[] = {
      // Nothing differs: one group of all.
      {4, {}, {{0, 3}}},
      // 0 and 2 differ although each is with 1: two groups through 1.
      {3, {{0, 2}}, {{0, 1}, {1, 2}}},
      // 0-2, 0-3, 0-4 and 1-4 differ: {0, 1}, {1, 2, 3}, {2, 3, 4}.
      {5, {{0, 2}, {0, 3}, {0, 4}, {1, 4}}, {{0, 1}, {1, 3}, {2, 4}}},
      // Only the ends differ: the runs without either end; {2, 3}, inside
      // the second, is not drawn again.
      {4, {{0, 3}}, {{0, 2}, {1, 3}}},
      // Neighbours differ: no group, though 0 and 2 do not differ.
      {3, {{0, 1}, {1, 2}}, {}},
      {1, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<bool>> differ(c.k, std::vector<bool>(c.k, false));
    for (const auto& [a, b] : c.differ) differ[a][b] = differ[b][a] = true;
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const Rank_group& g : Clique_groups(differ)) {
      got.emplace_back(g.first, g.last);
    }
    EXPECT_EQ(got, c.groups) << c.k << " learners, " << c.differ.size();
  }
}

TEST(SignificanceTest, NormalQuantiles) {
  // scipy.stats.norm.isf(alpha) (scipy 1.10.1).
  const std::pair<double, double> cases[] = {
      {0.025, 1.9599639845400545},    {0.5, 0.0},
      {0.05 / 6, 2.3939797998185095}, {1e-10, 6.361340902404056},
      {0.975, -1.959963984540054},
  };
  for (const auto& [alpha, z] : cases) {
    EXPECT_NEAR(Normal_upper_quantile(alpha), z, 1e-12) << alpha;
  }
  EXPECT_EQ(Bonferroni_dunn_q(1), 0.0);
}

}  // namespace
}  // namespace qen
