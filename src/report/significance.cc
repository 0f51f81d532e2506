/*
 * Computes p values, critical values, ranks and groups for comparing learners by their accuracies.
 * The t and F tails reduce to Incomplete_beta, the chi-square tail to Lower_gamma and the normal
 * tail to erfc; the tests build on these and pass on whether the iteration behind a value
 * converged. Friedman_test expects ranks such as Ranks_by_row makes, not accuracies. Rank_groups
 * and Clique_groups turn an already ordered list of learners into runs that do not differ. Nothing
 * is kept between calls, so the functions can be used in any order.
 */
#include "report/significance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qen {
namespace {

// Stands in for a denominator that comes out as 0 in the continued fractions; its reciprocal,
// 1e300, is still finite.
constexpr double kTiny = 1e-300;
constexpr double kEpsilon = 1e-15;

// The iterations of a series or continued fraction at most.
constexpr int kIterations = 10000;

// Sets `*converged` (when given) to `value`.
void Tell(bool* converged, bool value) {
  if (converged != nullptr) *converged = value;
}

// The continued fraction of the incomplete beta function (modified Lentz);
// `converged` false when it ran out of iterations.
double Beta_fraction(double a, double b, double x, bool* converged) {
  *converged = false;
  double c = 1.0;
  double d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= kIterations; ++m) {
    const double m2 = 2.0 * m;
    // Each turn applies two coefficients of the fraction, this one and the one with the minus sign
    // below. Only the factor of the second is tested for convergence, so a turn is never left half
    // done.
    double aa = m * (b - m) * x / ((a - 1.0 + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1.0 + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) {
      *converged = true;
      break;
    }
  }
  return h;
}

// The regularized lower incomplete gamma function P(a, x); `converged`
// false when its series or continued fraction ran out of iterations.
double Lower_gamma(double a, double x, bool* converged) {
  *converged = true;
  if (x <= 0) return 0.0;
  // The factor x^a e^-x / Gamma(a) is built as a logarithm, since its parts can overflow for a
  // large a although the product is moderate.
  const double log_front = a * std::log(x) - x - std::lgamma(a);
  // The series converges quickly below about a + 1 and the continued fraction above it. With a =
  // 0.5 (one degree of freedom), x = 1 takes the series and x = 2 the fraction.
  if (x < a + 1.0) {
    double term = 1.0 / a;
    double sum = term;
    *converged = false;
    for (int n = 1; n <= kIterations; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEpsilon) {
        *converged = true;
        break;
      }
    }
    return sum * std::exp(log_front);
  }
  // The continued fraction of Q(a, x) (modified Lentz).
  double b = x + 1.0 - a;
  // Practically infinite, so that an / c vanishes in the first turn and c starts as b.
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  *converged = false;
  for (int n = 1; n <= kIterations; ++n) {
    const double an = -n * (n - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) {
      *converged = true;
      break;
    }
  }
  return 1.0 - std::exp(log_front) * h;
}

double Normal_lower(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The ranks of `values` in falling order, tied values sharing their mean
// rank; `ties` gets the sum of t^3 - t over the groups of t equal values.
std::vector<double> Falling_ranks(const std::vector<double>& values,
                                  double* ties) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  std::vector<double> rank(values.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
      ++j;
    // Positions i..j count from 0, ranks from 1: a tie at positions 1 and 2 covers ranks 2 and 3,
    // and (1 + 2 + 2) / 2 gives both 2.5.
    const double mean = (static_cast<double>(i + j) + 2.0) / 2.0;
    for (std::size_t m = i; m <= j; ++m) rank[order[m]] = mean;
    // An untied value adds 0, a pair 6, a triple 24. The sum is added to `ties`, so the caller has
    // to start it at 0.
    const double t = static_cast<double>(j - i + 1);
    *ties += t * t * t - t;
    i = j + 1;
  }
  return rank;
}

}  // namespace

double Normal_upper(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

double Normal_upper_quantile(double alpha) {
  // Bisection: the tail falls with z, and 200 halvings of [-40, 40] reach
  // the neighbouring doubles.
  double low = -40;
  double high = 40;
  for (int i = 0; i < 200 && high - low > 0; ++i) {
    const double middle = (low + high) / 2;
    // The midpoint rounds to one of the ends once they are neighbouring doubles; more halving
    // would change nothing.
    if (middle == low || middle == high) break;
    (Normal_upper(middle) > alpha ? low : high) = middle;
  }
  return (low + high) / 2;
}

double Incomplete_beta(double a, double b, double x, bool* converged) {
  // Set first because the returns for x at or beyond an end need no iteration.
  Tell(converged, true);
  if (x <= 0) return 0.0;
  if (x >= 1) return 1.0;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
               a * std::log(x) + b * std::log1p(-x));
  bool done = true;
  // The fraction converges quickly only below this bound, so above it the symmetry I_x(a, b) = 1 -
  // I_(1-x)(b, a) is used. For a = b = 2 the bound is 0.5, and x = 0.8 is computed from the
  // fraction at 0.2.
  const double value =
      x < (a + 1.0) / (a + b + 2.0)
          ? front * Beta_fraction(a, b, x, &done) / a
          : 1.0 - front * Beta_fraction(b, a, 1.0 - x, &done) / b;
  Tell(converged, done);
  return value;
}

double Chi_square_upper(double x, double df, bool* converged) {
  Tell(converged, true);
  if (x <= 0) return 1.0;
  bool done = true;
  const double value = 1.0 - Lower_gamma(df / 2.0, x / 2.0, &done);
  Tell(converged, done);
  return value;
}

// Only t * t enters, so the sign of t does not matter. t = 0 gives x = 1 and p = 1; t = 2 with df
// = 4 gives x = 4 / 8 = 0.5.
double Student_two_sided(double t, double df, bool* converged) {
  Tell(converged, true);
  if (std::isinf(t)) return 0.0;
  return Incomplete_beta(df / 2.0, 0.5, df / (df + t * t), converged);
}

// The argument d2 / (d2 + d1 * f) falls as f grows, so the lower incomplete beta value is directly
// the upper tail of F.
double F_upper(double f, double d1, double d2, bool* converged) {
  Tell(converged, true);
  if (f <= 0) return 1.0;
  if (std::isinf(f)) return 0.0;
  return Incomplete_beta(d2 / 2.0, d1 / 2.0, d2 / (d2 + d1 * f), converged);
}

double Studentized_range_cdf(double q, int k) {
  if (q <= 0) return 0.0;
  // k times the integral of phi(z) (Phi(z) - Phi(z - q))^(k-1), by
  // Simpson's rule over [-9, 9 + q], where the integrand is not 0.
  const double low = -9.0;
  const double high = 9.0 + q;
  // Simpson's rule needs an even number of steps: the weights run 1, 4, 2, ..., 4, 1.
  const int steps = 2000;
  const double h = (high - low) / steps;
  double sum = 0;
  for (int i = 0; i <= steps; ++i) {
    const double z = low + i * h;
    const double density =
        std::exp(-z * z / 2.0) / std::sqrt(2.0 * std::numbers::pi);
    const double inside = Normal_lower(z) - Normal_lower(z - q);
    const double value = density * std::pow(inside, k - 1);
    sum += value * (i == 0 || i == steps ? 1.0 : i % 2 == 1 ? 4.0 : 2.0);
  }
  return std::min(1.0, k * sum * h / 3.0);
}

// Bisection on [0, 20], so a quantile beyond 20 would come back as about 20. Each of the 60
// halvings integrates anew over 2001 points, which makes a call comparatively costly.
double Studentized_range_quantile(double p, int k) {
  double low = 0;
  double high = 20;
  for (int i = 0; i < 60; ++i) {
    const double middle = (low + high) / 2;
    (Studentized_range_cdf(middle, k) < p ? low : high) = middle;
  }
  return (low + high) / 2;
}

Paired_t Corrected_t_test(const std::vector<double>& differences,
                          double test_to_training) {
  Paired_t result;
  const double j = static_cast<double>(differences.size());
  result.df = static_cast<int>(differences.size()) - 1;
  // Fewer than two differences have no variance: only df is set then (0 or -1), the rest keeps its
  // defaults.
  if (differences.size() < 2) return result;
  double sum = 0;
  for (double d : differences) sum += d;
  result.mean = sum / j;
  double squares = 0;
  for (double d : differences) squares += (d - result.mean) * (d - result.mean);
  const double variance = squares / (j - 1);
  const double scale = std::sqrt((1.0 / j + test_to_training) * variance);
  // Without any spread the division below would be 0/0 or x/0. Equal differences of 0 count as no
  // difference (p = 1), equal ones other than 0 as an infinite t with their sign (p = 0).
  if (scale == 0) {
    result.t = result.mean == 0
                   ? 0
                   : std::copysign(std::numeric_limits<double>::infinity(),
                                   result.mean);
    result.p = result.mean == 0 ? 1.0 : 0.0;
    return result;
  }
  result.t = result.mean / scale;
  result.p = Student_two_sided(result.t, result.df, &result.converged);
  return result;
}

Signed_rank Wilcoxon_test(const std::vector<double>& differences) {
  Signed_rank result;
  std::vector<double> magnitude;
  std::vector<bool> positive;
  for (double d : differences) {
    // Zero differences favour neither side; they are dropped before ranking, and n counts only the
    // rest.
    if (d == 0) continue;
    magnitude.push_back(std::fabs(d));
    positive.push_back(d > 0);
  }
  const std::size_t n = magnitude.size();
  result.used = n;
  if (n == 0) return result;
  // Rising ranks are n + 1 minus the falling ones.
  double ties = 0;
  std::vector<double> rank = Falling_ranks(magnitude, &ties);
  double plus = 0;
  double minus = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Magnitudes 3, 1, 2 have the falling ranks 1, 3, 2 and become 3, 1, 2 here, so the largest
    // difference weighs most.
    rank[i] = static_cast<double>(n) + 1.0 - rank[i];
    (positive[i] ? plus : minus) += rank[i];
  }
  result.statistic = std::min(plus, minus);
  const double count = static_cast<double>(n);
  // Without ties the ranks are the integers 1..n, so the statistic is an integer and can index the
  // table of rank sums. Mean ranks such as 2.5 would not fit it.
  if (n <= 50 && ties == 0) {
    // The number of subsets of the ranks 1..n with each rank sum, counted
    // exactly (at most 2^50, within a double's integers).
    const std::size_t total = n * (n + 1) / 2;
    std::vector<double> ways(total + 1, 0.0);
    ways[0] = 1;
    for (std::size_t r = 1; r <= n; ++r) {
      // The sum runs downwards so that ways[s - r] does not yet contain rank r; upwards, a rank
      // could be used more than once. For n = 3 the table ends as 1 1 1 2 1 1 1.
      for (std::size_t s = total; s >= r; --s) ways[s] += ways[s - r];
    }
    double below = 0;
    for (std::size_t s = 0; s <= static_cast<std::size_t>(result.statistic);
         ++s) {
      below += ways[s];
    }
    // With n = 3 and a statistic of 1, below is 2 and p = 2 * 2 / 8 = 0.5. A statistic of 3 counts
    // the middle sum in both tails, 10 / 8, hence the cap.
    result.p =
        std::min(1.0, 2.0 * below / std::ldexp(1.0, static_cast<int>(n)));
    result.exact = true;
    return result;
  }
  const double mean = count * (count + 1) / 4;
  // The normal approximation; ties narrow the spread, and `ties` / 2 is the usual correction for
  // them.
  const double spread =
      std::sqrt((count * (count + 1) * (2 * count + 1) - ties / 2) / 24);
  result.p =
      spread == 0
          ? 1.0
          : std::min(1.0, 2.0 * Normal_upper(std::fabs(
                                    (result.statistic - mean) / spread)));
  return result;
}

Mc_nemar Mc_nemar_test(long first, long second) {
  Mc_nemar result;
  const long n = first + second;
  if (n == 0) return result;
  // With few disagreements the two-sided binomial p is summed exactly, each term through
  // logarithms. Counts 2 and 8 give (1 + 10 + 45) / 1024 = 0.055, doubled 0.109.
  if (n < 25) {
    const long smaller = std::min(first, second);
    double below = 0;
    for (long i = 0; i <= smaller; ++i) {
      below += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) -
                        std::lgamma(n - i + 1.0) - n * std::log(2.0));
    }
    result.p = std::min(1.0, 2.0 * below);
    return result;
  }
  // The 1 is the continuity correction: counts 20 and 10 give a gap of 9 and a statistic of 81 /
  // 30 = 2.7.
  const double gap = std::fabs(static_cast<double>(first - second)) - 1.0;
  result.exact = false;
  result.statistic = gap * gap / static_cast<double>(n);
  result.p = Chi_square_upper(result.statistic, 1, &result.converged);
  return result;
}

std::vector<double> Holm_adjusted(const std::vector<double>& p) {
  std::vector<std::size_t> order(p.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> adjusted(p.size());
  const double m = static_cast<double>(p.size());
  double running = 0;
  for (std::size_t r = 0; r < order.size(); ++r) {
    const double scaled =
        std::min(1.0, (m - static_cast<double>(r)) * p[order[r]]);
    // An adjusted p may not fall below that of a smaller p. For 0.01, 0.04, 0.03 the scaled values
    // in rising order are 0.03, 0.06, 0.04; the last is raised to 0.06, and the result in input
    // order is 0.03, 0.06, 0.06.
    running = std::max(running, scaled);
    adjusted[order[r]] = running;
  }
  return adjusted;
}

std::vector<std::vector<double>> Ranks_by_row(
    const std::vector<std::vector<double>>& accuracies) {
  std::vector<std::vector<double>> ranks;
  for (const std::vector<double>& row : accuracies) {
    // Needed only for the call: Friedman_test finds the ties again from equal ranks within a row.
    double ties = 0;
    ranks.push_back(Falling_ranks(row, &ties));
  }
  return ranks;
}

Friedman Friedman_test(const std::vector<std::vector<double>>& ranks) {
  Friedman result;
  // The first row fixes the number of columns; each other row must have at least as many, as they
  // are read by index below.
  if (ranks.empty() || ranks.front().empty()) return result;
  const double n = static_cast<double>(ranks.size());
  const std::size_t columns = ranks.front().size();
  const double k = static_cast<double>(columns);
  result.mean_rank.assign(columns, 0.0);
  double ties = 0;
  for (const std::vector<double>& row : ranks) {
    for (std::size_t j = 0; j < columns; ++j) result.mean_rank[j] += row[j];
    // Tied ranks within a row: groups of equal values.
    std::vector<double> sorted = row;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size();) {
      std::size_t j = i;
      while (j + 1 < sorted.size() && sorted[j + 1] == sorted[i]) ++j;
      const double t = static_cast<double>(j - i + 1);
      ties += t * t * t - t;
      i = j + 1;
    }
  }
  double squares = 0;
  for (double& r : result.mean_rank) {
    r /= n;
    squares += r * r;
  }
  // 1 without ties and 0 when every row is tied throughout, where no statistic exists. A single
  // column makes this 0/0, which is why `columns` is tested first below; the mean ranks are
  // already set by then.
  const double correction = 1.0 - ties / (n * k * (k * k - 1));
  if (columns < 2 || correction <= 0) return result;
  result.chi_square = 12.0 * n / (k * (k + 1)) *
                      (squares - k * (k + 1) * (k + 1) / 4) / correction;
  result.chi_square_p =
      Chi_square_upper(result.chi_square, k - 1, &result.chi_square_converged);
  const double rest = n * (k - 1) - result.chi_square;
  // The chi-square is at most n(k - 1), reached when all rows rank alike: n = 4 and mean ranks 1,
  // 2, 3 give 4 * (14 - 12) = 8. F is then infinite; the tolerance catches a rest that rounding
  // leaves near 0.
  if (rest <= 1e-12 * n * k) {
    result.f = std::numeric_limits<double>::infinity();
    result.f_p = 0;
  } else {
    result.f = (n - 1) * result.chi_square / rest;
    result.f_p =
        F_upper(result.f, k - 1, (k - 1) * (n - 1), &result.f_converged);
  }
  return result;
}

double Nemenyi_q(int k) {
  // The studentized range is scaled for single values, the critical difference for a difference of
  // two, hence the root of 2. For k = 2 this is 2.772 / 1.414 = 1.96, the familiar normal bound.
  return Studentized_range_quantile(0.95, k) / std::sqrt(2.0);
}

double Critical_difference(int k, int n) {
  return Nemenyi_q(k) * std::sqrt(k * (k + 1.0) / (6.0 * n));
}

// `sorted` must rise. For 1.0, 1.5, 2.2, 3.9 and a cd of 1.3 the run from 1.0 reaches 2.2; the one
// from 1.5 ends there too and is dropped. A gap of exactly cd already separates, and groups may
// overlap.
std::vector<Rank_group> Rank_groups(const std::vector<double>& sorted,
                                    double cd) {
  std::vector<Rank_group> groups;
  std::size_t reach = 0;  // the last position of the previous group
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::size_t last = i;
    while (last + 1 < sorted.size() && sorted[last + 1] - sorted[i] < cd)
      ++last;
    // A run inside the previous one adds nothing.
    if (last > i && (groups.empty() || last > reach)) {
      groups.push_back({i, last});
      reach = last;
    }
  }
  return groups;
}

// `differ` is square, in the order in which the learners are shown, and only entries with row <
// column are read. If only 0 and 2 of three learners differ, the groups are 0..1 and 1..2.
std::vector<Rank_group> Clique_groups(
    const std::vector<std::vector<bool>>& differ) {
  std::vector<Rank_group> groups;
  std::size_t reach = 0;  // the last position of the previous group
  for (std::size_t i = 0; i < differ.size(); ++i) {
    // The run from i grows while its next learner differs from none in it.
    std::size_t last = i;
    for (bool fits = true; fits && last + 1 < differ.size();) {
      for (std::size_t p = i; p <= last && fits; ++p) {
        fits = !differ[p][last + 1];
      }
      if (fits) ++last;
    }
    // A run within the previous one adds nothing: the runs' ends never
    // fall, since a part of a run is a run.
    if (last > i && (groups.empty() || last > reach)) {
      groups.push_back({i, last});
      reach = last;
    }
  }
  return groups;
}

double Bonferroni_dunn_q(int k) {
  if (k < 2) return 0;
  // The two-sided level of 0.05 is shared among the k - 1 comparisons with one control: k = 2
  // gives the tail 0.025 and 1.96, k = 5 the tail 0.00625 and about 2.5.
  return Normal_upper_quantile(0.05 / (2.0 * (k - 1)));
}

double Smallest_holm_signed_rank_p(std::size_t n, std::size_t pairs) {
  if (n > 50) return 0;
  // When all n differences are untied and have one sign, the exact p in Wilcoxon_test is 2 / 2^n,
  // and Holm multiplies the smallest p by the number of pairs.
  return std::min(1.0, static_cast<double>(pairs) *
                           std::ldexp(1.0, 1 - static_cast<int>(n)));
}

// The smallest n whose best possible p lies strictly below `level`. For 6 pairs and 0.05, n = 7
// gives 6 / 64 = 0.094 and n = 8 gives 6 / 128 = 0.047, so 8. `level` must be positive; the search
// then ends at 51 at the latest, where the p is taken as 0.
std::size_t Signed_rank_n_for(std::size_t pairs, double level) {
  std::size_t n = 1;
  while (Smallest_holm_signed_rank_p(n, pairs) >= level) ++n;
  return n;
}

}  // namespace qen
