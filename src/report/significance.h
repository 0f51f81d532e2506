// The statistics of the report's comparisons: paired tests of two learners
// over the same splits of one data file, and the ranks of several learners
// over several data files with the Friedman test and the Nemenyi critical
// difference. Everything in double precision.
#ifndef QEN_SIGNIFICANCE_H_
#define QEN_SIGNIFICANCE_H_

#include <cstddef>
#include <vector>

namespace qen {

// The upper tail of the standard normal distribution, P(Z >= z).
double Normal_upper(double z);
// Its inverse: the z with P(Z >= z) = `alpha`, 0 < alpha < 1.
double Normal_upper_quantile(double alpha);

// The functions below end their series or continued fractions after at
// most 10,000 iterations; where one is cut there before it reached its
// precision (arguments in the billions), `*converged` (when given) is set
// to false and the value is only approximate; otherwise to true.
//
// The regularized incomplete beta function I_x(a, b), 0 <= x <= 1.
double Incomplete_beta(double a, double b, double x, bool* converged = nullptr);
// The upper tail of the chi-square distribution with `df` degrees (the
// incomplete gamma function).
double Chi_square_upper(double x, double df, bool* converged = nullptr);
// The two-sided p-value of Student's t with `df` degrees.
double Student_two_sided(double t, double df, bool* converged = nullptr);
// The upper tail of Snedecor's F with (d1, d2) degrees.
double F_upper(double f, double d1, double d2, bool* converged = nullptr);

// The distribution of the range of `k` standard normal values (the
// studentized range with infinite degrees of freedom): P(Q <= q).
double Studentized_range_cdf(double q, int k);
// Its quantile: the q with P(Q <= q) = p.
double Studentized_range_quantile(double p, int k);

// The corrected resampled t-test of paired differences over J splits: the
// variance term of the t statistic multiplied by (1/J + test/training)
// instead of 1/J. Needs J >= 2.
struct Paired_t {
  double mean = 0;  // the mean difference
  double t = 0;     // infinite when the differences are equal and not 0
  double p = 1;
  int df = 0;
  bool converged = true;  // false: `p` from a cut continued fraction
};
Paired_t Corrected_t_test(const std::vector<double>& differences,
                          double test_to_training);

// The Wilcoxon signed-rank test of paired differences, two-sided: zero
// differences are dropped, equal absolute differences share their mean
// rank. Exact distribution for at most 50 differences without ties,
// otherwise the normal approximation with the tie correction and without a
// continuity correction.
struct Signed_rank {
  double statistic = 0;  // the smaller of the two rank sums
  double p = 1;          // 1 when every difference is 0
  std::size_t used = 0;  // differences that are not 0
  bool exact = false;
};
Signed_rank Wilcoxon_test(const std::vector<double>& differences);

// McNemar's test of paired outcomes from the discordant pairs: `first` the
// cases only the first learner got right, `second` only the second. Exact
// two-sided binomial test below 25 discordant pairs, otherwise the
// chi-square form with the continuity correction.
struct Mc_nemar {
  double statistic = 0;  // chi-square; 0 for the exact form
  double p = 1;
  bool exact = true;
  bool converged = true;  // false: `p` from a cut series
};
Mc_nemar Mc_nemar_test(long first, long second);

// Holm's step-down adjustment of m p-values of one family: with the raw
// values in rising order p_(1) <= ... <= p_(m), the adjusted p_(i) is the
// largest of min(1, (m - j + 1) p_(j)) over j <= i. In the order given;
// equal raw values get equal adjusted ones.
std::vector<double> Holm_adjusted(const std::vector<double>& p);

// The smallest Holm-adjusted p-value that `pairs` Wilcoxon tests of n
// differences each can reach: the exact test's smallest p is 2 / 2^n (all
// differences of one sign, no ties), times `pairs` at Holm's first step;
// 0 where the normal approximation is used (n > 50).
double Smallest_holm_signed_rank_p(std::size_t n, std::size_t pairs);
// The least n at which that falls below `level`.
std::size_t Signed_rank_n_for(std::size_t pairs, double level);

// Ranks of the learners (columns) on each data set (rows): 1 for the
// highest accuracy, tied accuracies share their mean rank.
std::vector<std::vector<double>> Ranks_by_row(
    const std::vector<std::vector<double>>& accuracies);

// The Friedman test over ranks of N rows and k columns (with the tie
// correction, which changes nothing without ties) and its Iman-Davenport
// F form with (k - 1, (k - 1)(N - 1)) degrees.
struct Friedman {
  std::vector<double> mean_rank;  // per column
  double chi_square = 0;
  double chi_square_p = 1;
  double f = 0;  // infinite when the ranks agree completely
  double f_p = 1;
  // False: the p-value from a cut series or continued fraction.
  bool chi_square_converged = true;
  bool f_converged = true;
};
Friedman Friedman_test(const std::vector<std::vector<double>>& ranks);

// The Nemenyi critical difference at 0.05 for k learners and N data sets:
// q x sqrt(k(k + 1) / (6N)), q the 0.95 quantile of the studentized range
// of k divided by sqrt(2).
double Nemenyi_q(int k);
double Critical_difference(int k, int n);

// The groups of learners whose mean ranks lie within less than `cd` of
// each other, as maximal runs [first, last] of positions in `sorted` (mean
// ranks in rising order) with more than one learner.
struct Rank_group {
  std::size_t first = 0;
  std::size_t last = 0;
};
std::vector<Rank_group> Rank_groups(const std::vector<double>& sorted,
                                    double cd);

// The groups of learners of which no two differ: the maximal runs
// [first, last] of positions (in the order of mean rank) with more than
// one learner where `differ[a][b]` is false for every two positions of the
// run. `differ` is square and symmetric.
std::vector<Rank_group> Clique_groups(
    const std::vector<std::vector<bool>>& differ);

// The Bonferroni-Dunn test of k learners against one of them at 0.05: the
// critical value, the normal quantile at 1 - 0.05 / (2 (k - 1)), and the
// critical difference q x sqrt(k(k + 1) / (6N)) of the mean ranks.
double Bonferroni_dunn_q(int k);

}  // namespace qen

#endif  // QEN_SIGNIFICANCE_H_
