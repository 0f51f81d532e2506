// Bayesian comparisons of two learners with a region of practical
// equivalence (rope): a difference within [-rope, rope] counts as none.
// Each gives the probabilities that A is better (the difference A - B
// above the rope), that the two are equivalent, and that B is better.
//
// On one data set, the correlated Bayesian t-test of the per-split
// differences (Corani and Benavoli 2015): the splits of cross validation
// or random splits overlap in their training parts, so their differences
// are correlated with rho = n_test / (n_test + n_train); the posterior of
// the mean difference is Student's t with n - 1 degrees, located at the
// mean difference, with the scale sqrt((1/n + rho/(1 - rho)) s^2).
//
// Over several data sets, the Bayesian signed-rank test (Benavoli et al.
// 2017) of the per-data-set differences z_1..z_N: a Dirichlet process
// with the prior strength kPriorStrength and its pseudo-observation at
// kPriorObservation, sampled by Monte Carlo with a fixed seed.
#ifndef QEN_BAYESIAN_H_
#define QEN_BAYESIAN_H_

#include <cstdint>
#include <vector>

namespace qen {

struct Bayes_probabilities {
  double a_better = 0;    // the difference A - B above the rope
  double equivalent = 0;  // within [-rope, rope]
  double b_better = 0;    // below -rope
  // Whether the Student distribution reached its precision (the
  // continued fraction of the incomplete beta function); always true for
  // the signed-rank test.
  bool converged = true;
};

// The lower tail of Student's t with `df` degrees, P(T <= t); `converged`
// (when given) tells whether the incomplete beta function converged.
double Student_lower(double t, double df, bool* converged = nullptr);

// The correlated Bayesian t-test of the per-split differences `x` (at
// least 2) with the correlation `rho` (0 <= rho < 1) and the rope.
struct Correlated_t {
  double mean = 0;
  double scale = 0;  // of the Student posterior; 0: a point mass
  int df = 0;
  Bayes_probabilities p;
};
Correlated_t Correlated_t_test(const std::vector<double>& x, double rho,
                               double rope);

// The Dirichlet process of the signed-rank test: its prior strength s and
// the one pseudo-observation that carries it.
inline constexpr double kPriorStrength = 0.5;
inline constexpr double kPriorObservation = 0.0;
// The Monte Carlo draws and the seed of the signed-rank test. 1,000,000
// draws keep the printed probabilities (3 decimals) within about 0.001 of
// each other between seeds (their standard error is at most 0.0005).
inline constexpr long kSignedRankDraws = 1000000;
inline constexpr std::uint64_t kSignedRankSeed = 20170101;

// SplitMix64 (Steele, Lea and Flood 2014): a 64-bit state advanced by the
// golden-ratio increment, each output the state mixed by two
// multiply-xorshift rounds. Small, fast and fully specified, so that the
// draws are the same with every compiler and standard library.
class Splitmix64 {
 public:
  explicit Splitmix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in the open interval (0, 1): the top 53 bits and a half.
  double Uniform();
  // Standard normal (Box-Muller, one of its pair).
  double Normal();
  // Gamma with the shape `shape` > 0 and the scale 1 (Marsaglia and Tsang
  // 2000; below shape 1 boosted by U^(1/shape)).
  double Gamma(double shape);

 private:
  std::uint64_t state_;
};

// The Bayesian signed-rank test of several pairs over the same N data sets:
// `differences[p]` the N differences A - B of pair p. Every draw takes the
// weights w_0..w_N ~ Dirichlet(kPriorStrength, 1, ..., 1) over
// z_0 = kPriorObservation, z_1..z_N (one draw for all pairs: the weights
// do not depend on the differences), and per pair
//   theta_left  = sum over i, j of w_i w_j [z_i + z_j < -2 rope],
//   theta_rope  = sum of w_i w_j [|z_i + z_j| <= 2 rope],
//   theta_right = sum of w_i w_j [z_i + z_j > 2 rope];
// P(A better), P(equivalent), P(B better) are the shares of the draws in
// which theta_right, theta_rope, theta_left is the largest (a tie shares
// its draw equally). O(N) per draw and pair: with the z sorted once, each
// sum is a prefix sum of the weights.
std::vector<Bayes_probabilities> Bayesian_signed_rank(
    const std::vector<std::vector<double>>& differences, double rope,
    long draws = kSignedRankDraws, std::uint64_t seed = kSignedRankSeed);

}  // namespace qen

#endif  // QEN_BAYESIAN_H_
