/*
 * Turns differences between two learners into the probabilities that A is better, that they are
 * equivalent and that B is better: in closed form for one data set, by simulation for several. The
 * closed form takes both tails of a Student posterior through Incomplete_beta. The simulation
 * sorts each pair's points once, then scores all pairs in every draw with one shared set of
 * weights. Each number taken advances the generator's state, so the order of the calls decides the
 * results for a given seed.
 */
#include "report/bayesian.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "report/significance.h"

namespace qen {

// The flag is set first because an infinite `t` returns before Incomplete_beta could report on it.
double Student_lower(double t, double df, bool* converged) {
  if (converged != nullptr) *converged = true;
  if (std::isinf(t)) return t < 0 ? 0.0 : 1.0;
  // I_{df/(df + t^2)}(df/2, 1/2) is the two-sided tail P(|T| >= |t|).
  const double tail =
      Incomplete_beta(df / 2.0, 0.5, df / (df + t * t), converged);
  // By symmetry each side holds half of the two-sided tail: a tail of 0.1 gives 0.05 for a
  // negative t and 0.95 for a positive one.
  return t < 0 ? tail / 2.0 : 1.0 - tail / 2.0;
}

Correlated_t Correlated_t_test(const std::vector<double>& x, double rho,
                               double rope) {
  Correlated_t result;
  const double n = static_cast<double>(x.size());
  result.df = static_cast<int>(x.size()) - 1;
  // Without differences the caller gets df = -1 and three zero probabilities; going on would
  // divide by zero.
  if (x.empty()) return result;
  double sum = 0;
  for (double d : x) sum += d;
  result.mean = sum / n;
  double squares = 0;
  for (double d : x) squares += (d - result.mean) * (d - result.mean);
  const double variance = x.size() > 1 ? squares / (n - 1) : 0;
  // The term in rho widens the posterior for overlapping splits. With n = 10, rho = 0.1 and
  // variance 4 the scale is sqrt((0.1 + 0.1111) * 4), about 0.92, against 0.63 for independent
  // splits.
  result.scale = std::sqrt((1.0 / n + rho / (1.0 - rho)) * variance);
  Bayes_probabilities& p = result.p;
  if (result.scale == 0 || !std::isfinite(result.scale)) {
    // No spread (equal differences, or a single one): the posterior is a
    // point mass at the mean difference.
    result.scale = 0;
    // Both bounds are strict, so a mean exactly on the edge of the rope counts as equivalent.
    p.a_better = result.mean > rope ? 1 : 0;
    p.b_better = result.mean < -rope ? 1 : 0;
    p.equivalent = 1 - p.a_better - p.b_better;
    return result;
  }
  // Student_lower resets the flag it is given, so one flag for both tails would lose a failure of
  // the first.
  bool above = true;
  bool below = true;
  p.a_better = 1.0 - Student_lower((rope - result.mean) / result.scale,
                                   result.df, &above);
  p.b_better =
      Student_lower((-rope - result.mean) / result.scale, result.df, &below);
  // Rounded or approximate tails may add up to slightly more than 1; the remainder must not turn
  // negative.
  p.equivalent = std::max(0.0, 1.0 - p.a_better - p.b_better);
  p.converged = above && below;
  return result;
}

std::uint64_t Splitmix64::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double Splitmix64::Uniform() {
  // The shift leaves 53 bits, which a double holds exactly. When they are all 0 the added half
  // gives 2^-54, so the logarithms taken of the result stay finite.
  return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53;
}

double Splitmix64::Normal() {
  // The two Uniform() calls stand in separate statements to fix their order; within one expression
  // the compiler could choose it, and a seed would no longer determine the draws.
  const double radius = std::sqrt(-2.0 * std::log(Uniform()));
  return radius * std::cos(2.0 * std::numbers::pi * Uniform());
}

double Splitmix64::Gamma(double shape) {
  if (shape < 1) {
    // Gamma(a) = Gamma(a + 1) U^(1/a).
    const double boosted = Gamma(shape + 1);
    return boosted * std::pow(Uniform(), 1.0 / shape);
  }
  const double d = shape - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  // Rejection sampling: a refused candidate is replaced by a fresh normal, so the count of numbers
  // consumed varies. The first test accepts most candidates without computing logarithms; the
  // second is the exact one.
  for (;;) {
    const double x = Normal();
    double v = 1.0 + c * x;
    if (v <= 0) continue;
    v = v * v * v;
    const double u = Uniform();
    if (u < 1.0 - 0.0331 * x * x * x * x) return d * v;
    if (std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v))) return d * v;
  }
}

namespace {

// One pair of the signed-rank test: its points z_0..z_N sorted, and for
// the point at each sorted position how many of the sorted points it
// sums with to below -2 rope, and to at most 2 rope.
struct Sorted_pair {
  std::vector<std::size_t> order;   // sorted position -> index of z
  std::vector<std::size_t> below;   // z_i + z_j < -2 rope for the first ones
  std::vector<std::size_t> within;  // z_i + z_j <= 2 rope for the first ones
};

// For z = {0, 1, -3} and rope 0.5 the order is {2, 0, 1}, the points -3, 0, 1. The point 0 has
// below = 1 (only -3 sums to less than -1) and within = 3 (all sums are at most 1).
Sorted_pair Sorted(const std::vector<double>& z, double rope) {
  Sorted_pair pair;
  const std::size_t n = z.size();
  pair.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) pair.order[i] = i;
  std::stable_sort(pair.order.begin(), pair.order.end(),
                   [&](std::size_t a, std::size_t b) { return z[a] < z[b]; });
  std::vector<double> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = z[pair.order[i]];
  // A rounded sum rises with either term, so each condition holds for a
  // prefix of the sorted points.
  for (std::size_t i = 0; i < n; ++i) {
    const double y = sorted[i];
    pair.below.push_back(static_cast<std::size_t>(
        std::partition_point(
            sorted.begin(), sorted.end(),
            [&](double other) { return y + other < -2 * rope; }) -
        sorted.begin()));
    pair.within.push_back(static_cast<std::size_t>(
        std::partition_point(
            sorted.begin(), sorted.end(),
            [&](double other) { return y + other <= 2 * rope; }) -
        sorted.begin()));
  }
  return pair;
}

}  // namespace

std::vector<Bayes_probabilities> Bayesian_signed_rank(
    const std::vector<std::vector<double>>& differences, double rope,
    long draws, std::uint64_t seed) {
  std::vector<Bayes_probabilities> results(differences.size());
  if (differences.empty() || draws <= 0) return results;
  const std::size_t points = differences.front().size() + 1;
  std::vector<Sorted_pair> pairs;
  for (const std::vector<double>& z : differences) {
    // The pseudo-observation must come first, since weight[0] is the one drawn with
    // kPriorStrength.
    std::vector<double> with_prior = {kPriorObservation};
    with_prior.insert(with_prior.end(), z.begin(), z.end());
    with_prior.resize(points, kPriorObservation);
    pairs.push_back(Sorted(with_prior, rope));
  }
  std::vector<double> counts(3 * differences.size(), 0.0);
  Splitmix64 generator(seed);
  std::vector<double> weight(points);
  std::vector<double> prefix(points + 1);
  for (long draw = 0; draw < draws; ++draw) {
    // Dirichlet(s, 1, ..., 1): gamma variates normalised; those of shape 1
    // are exponential.
    double total = weight[0] = generator.Gamma(kPriorStrength);
    for (std::size_t i = 1; i < points; ++i) {
      weight[i] = -std::log(generator.Uniform());
      total += weight[i];
    }
    for (double& w : weight) w /= total;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const Sorted_pair& pair = pairs[p];
      prefix[0] = 0;
      for (std::size_t i = 0; i < points; ++i) {
        prefix[i + 1] = prefix[i] + weight[pair.order[i]];
      }
      double left = 0;
      double middle = 0;
      double right = 0;
      for (std::size_t i = 0; i < points; ++i) {
        const double w = weight[pair.order[i]];
        // Continuing the example of Sorted with weights {0.2, 0.5, 0.3}: the prefix sums are 0,
        // 0.3, 0.5, 1, and the point 0 adds 0.2 * 0.3 = 0.06 to left and 0.2 * 0.7 = 0.14 to
        // middle.
        left += w * prefix[pair.below[i]];
        middle += w * (prefix[pair.within[i]] - prefix[pair.below[i]]);
        right += w * (prefix[points] - prefix[pair.within[i]]);
      }
      const double most = std::max({left, middle, right});
      // Exact comparison works because `most` is a copy of one of the three. The shares of a draw
      // add up to 1, so the counts of a pair add up to `draws`.
      const double winners =
          (left == most) + (middle == most) + (right == most);
      double* count = &counts[3 * p];
      if (right == most) count[0] += 1 / winners;
      if (middle == most) count[1] += 1 / winners;
      if (left == most) count[2] += 1 / winners;
    }
  }
  for (std::size_t p = 0; p < results.size(); ++p) {
    results[p].a_better = counts[3 * p] / static_cast<double>(draws);
    results[p].equivalent = counts[3 * p + 1] / static_cast<double>(draws);
    results[p].b_better = counts[3 * p + 2] / static_cast<double>(draws);
  }
  return results;
}

}  // namespace qen
