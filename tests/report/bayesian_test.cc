#include "report/bayesian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/significance.h"

namespace qen {
namespace {

TEST(BayesianTest, CorrelatedTTestAgainstTheClosedForm) {
  // The expected figures from scipy 1.10.1: with n the count, s^2 the
  // sample variance (ddof=1) and
  //   post = scipy.stats.t(df=n-1, loc=mean(x),
  //                        scale=sqrt((1/n + rho/(1-rho)) s^2)),
  // P(A better) = post.sf(rope), P(B better) = post.cdf(-rope), the rest
  // equivalent.
  const std::vector<double> first = {93.33, 100.00, 86.67,  93.33, 100.00,
                                     93.33, 86.67,  100.00, 93.33, 93.33};
  const std::vector<double> second = {86.67,  93.33, 86.67, 80.00, 93.33,
                                      100.00, 80.00, 93.33, 86.67, 93.33};
  std::vector<double> folds;
  for (std::size_t i = 0; i < first.size(); ++i) {
    folds.push_back(first[i] - second[i]);
  }
  struct Case {
    const char* what;
    std::vector<double> x;
    double rho;
    double rope;
    double a_better, equivalent, b_better;
  };
  const Case cases[] = {
      {"10-fold cross validation", folds, 0.1, 1.0, 0.9100011440119009,
       0.0643613559410388, 0.025637500047060297},
      {"random splits of 70 %",
       {1.5, -0.5, 2.0, 0.8, 1.2},
       0.3,
       0.5,
       0.7292529339734777,
       0.21268038646386841,
       0.058066679562653906},
      {"B better",
       {-2, -3, -1.5, -2.5},
       0.2,
       1.0,
       0.0028504928142915244,
       0.03286027630143351,
       0.964289230884275},
      {"within the rope",
       {0.4, -0.3, 0.1, 0.2, -0.1, 0.05},
       0.5,
       1.0,
       0.007713908052516177,
       0.9873925828479524,
       0.004893509099531488},
      // By hand: no spread, a point mass at the mean.
      {"equal, above the rope", {2, 2, 2}, 0.1, 1.0, 1, 0, 0},
      {"equal, within the rope", {2, 2, 2}, 0.1, 3.0, 0, 1, 0},
      {"equal, below the rope", {-2, -2}, 0.5, 0.0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Correlated_t result = Correlated_t_test(c.x, c.rho, c.rope);
    EXPECT_NEAR(result.p.a_better, c.a_better, 1e-10);
    EXPECT_NEAR(result.p.equivalent, c.equivalent, 1e-10);
    EXPECT_NEAR(result.p.b_better, c.b_better, 1e-10);
    EXPECT_TRUE(result.p.converged);
    EXPECT_EQ(result.df, static_cast<int>(c.x.size()) - 1);
  }
}

TEST(BayesianTest, SignedRankAgainstAnIndependentMonteCarlo) {
  // tests/report/bayesian_signed_rank.py 2026: numpy's Dirichlet, 8,000,000
  // draws (standard error at most 0.0002); ours has 1,000,000 (at most
  // 0.0005): 0.003 is six standard errors of the difference.
  struct Case {
    std::vector<double> z;
    double rope;
    double a_better, equivalent, b_better;
  };
  const Case cases[] = {
      {{2.0, -0.5, 1.5, 3.0, 0.2, 2.5, -1.0, 1.8},
       1.0,
       0.49010887,
       0.50989113,
       0.0},
      {{0.3, -0.4, 0.8, -0.2, 0.5, 1.1, -0.9, 0.1, 0.6, -0.3},
       0.5,
       3.11020000e-02,
       9.68044375e-01,
       8.53625000e-04},
      {{-3.1, -1.2, 0.4, -2.2, -0.7, -1.9}, 1.0, 0.0, 0.285265, 0.714735},
  };
  std::vector<std::vector<double>> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z.size());
    const Bayes_probabilities p = Bayesian_signed_rank({c.z}, c.rope).at(0);
    EXPECT_NEAR(p.a_better, c.a_better, 0.003);
    EXPECT_NEAR(p.equivalent, c.equivalent, 0.003);
    EXPECT_NEAR(p.b_better, c.b_better, 0.003);
    EXPECT_DOUBLE_EQ(p.a_better + p.equivalent + p.b_better, 1.0);
  }
  // The draws do not depend on the differences: a pair gets the same
  // figures alone as beside others, and the same seed the same figures.
  const std::vector<double> z = cases[0].z;
  const std::vector<double> other = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto alone = Bayesian_signed_rank({z}, 1.0, 20000, 5);
  const auto beside = Bayesian_signed_rank({other, z}, 1.0, 20000, 5);
  EXPECT_EQ(alone[0].a_better, beside[1].a_better);
  EXPECT_EQ(alone[0].equivalent, beside[1].equivalent);
  EXPECT_NE(Bayesian_signed_rank({z}, 1.0, 20000, 6)[0].a_better,
            alone[0].a_better);
}

TEST(BayesianTest, SignedRankByHand) {
  // Every difference far above the rope: only the pseudo-observation's
  // own square w_0^2 lies in the rope, and it is the largest share only
  // when w_0 > 1/sqrt(2), which Dirichlet(0.5, 1 x 6) gives rarely.
  const Bayes_probabilities far =
      Bayesian_signed_rank({{20, 25, 30, 22, 28, 35}}, 1.0).at(0);
  EXPECT_GT(far.a_better, 0.99);
  EXPECT_EQ(far.b_better, 0.0);
  // Every difference 0: every sum lies in the rope, even a rope of 0.
  for (double rope : {0.0, 1.0}) {
    const Bayes_probabilities zero =
        Bayesian_signed_rank({{0, 0, 0, 0}}, rope).at(0);
    EXPECT_EQ(zero.equivalent, 1.0) << rope;
  }
  // Far below: B better, mirrored.
  const Bayes_probabilities below =
      Bayesian_signed_rank({{-20, -25, -30, -22, -28, -35}}, 1.0).at(0);
  EXPECT_EQ(below.b_better, far.a_better);
  EXPECT_EQ(below.equivalent, far.equivalent);
}

TEST(BayesianTest, SplitmixAndGammaDraws) {
  // SplitMix64 from the seed 1234567, its first outputs as its authors'
  // reference code (splitmix64.c) gives them, worked in python:
  //   z = (s := s + 0x9E3779B97F4A7C15) & M; z = ((z ^ z >> 30) *
  //   0xBF58476D1CE4E5B9) & M; z = ((z ^ z >> 27) * 0x94D049BB133111EB) & M;
  //   z ^ z >> 31
  Splitmix64 generator(1234567);
  EXPECT_EQ(generator.Next(), 6457827717110365317ULL);
  EXPECT_EQ(generator.Next(), 3203168211198807973ULL);
  // The gamma draws have the mean and the variance of their shape.
  for (double shape : {0.5, 1.0, 2.5}) {
    Splitmix64 draws(42);
    double sum = 0;
    double squares = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      const double x = draws.Gamma(shape);
      sum += x;
      squares += x * x;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, shape, 5 * std::sqrt(shape / n)) << shape;
    EXPECT_NEAR(squares / n - mean * mean, shape, 0.03 * shape + 0.01) << shape;
  }
}

TEST(BayesianTest, IterationsThatDoNotConvergeAreTold) {
  // Arguments in the billions need some 100,000 steps of the continued
  // fraction or series, beyond their 10,000.
  bool flag = true;
  Incomplete_beta(1e10, 1e10, 0.5, &flag);
  EXPECT_FALSE(flag) << "incomplete beta";
  flag = false;
  Incomplete_beta(1e4, 1e4, 0.5, &flag);
  EXPECT_TRUE(flag) << "incomplete beta of moderate arguments";
  flag = true;
  Chi_square_upper(2e10, 2e10, &flag);  // the series, x < a + 1
  EXPECT_FALSE(flag) << "gamma series";
  flag = true;
  Chi_square_upper(2e10 + 100, 2e10, &flag);  // the continued fraction
  EXPECT_FALSE(flag) << "gamma continued fraction";
  flag = false;
  EXPECT_NEAR(Chi_square_upper(3.84145882069412, 1, &flag), 0.05, 1e-12);
  EXPECT_TRUE(flag);
  flag = true;
  F_upper(1.0, 4e10, 4e10, &flag);
  EXPECT_FALSE(flag) << "F";
  // Student's t (the incomplete beta of b = 1/2) converges even at 1e14
  // degrees.
  flag = false;
  EXPECT_NEAR(Student_two_sided(2.0, 1e8, &flag), 0.0455003, 1e-6);
  EXPECT_TRUE(flag);

  // The tests carry it to their p-values.
  EXPECT_TRUE(Corrected_t_test({1, 2, 4}, 0.5).converged);
  EXPECT_TRUE(Mc_nemar_test(30, 15).converged);
  const Friedman friedman =
      Friedman_test(Ranks_by_row({{1, 2, 3}, {1, 3, 2}, {3, 2, 1}}));
  EXPECT_TRUE(friedman.chi_square_converged);
  EXPECT_TRUE(friedman.f_converged);
}

}  // namespace
}  // namespace qen
