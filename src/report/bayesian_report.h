// The Bayesian comparisons in the report: the correlated Bayesian t-test
// of each pair of `--compare`, the Bayesian signed-rank test of each pair
// of learners over the data sets of the ranks, their text, the CSV of the
// comparisons, and the warnings of p-values that did not converge.
#ifndef QEN_BAYESIAN_REPORT_H_
#define QEN_BAYESIAN_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/bayesian.h"
#include "report/comparison.h"
#include "report/post_hoc.h"

namespace qen {

// What the rope is in: "punktow procentowych" for the accuracy, else the
// points of the measure, with the rope itself ("ROPE +-1 punktow
// procentowych").
std::string Rope_text(double rope, Measure measure);

// Adds the correlated Bayesian t-test over each pair's split differences
// to every group of cross validation and random splits (the group gets
// the rope); leave-one-out groups get the rope and no test.
void Add_correlated_t(std::vector<File_comparison>* comparisons, double rope);

// The line that names the group's Bayesian test and its rope, or the note
// why it has none; empty before Add_correlated_t.
std::string Correlated_t_header(const Split_group& group);
// That line and the table of the probabilities of every pair.
std::string Correlated_t_text(const Split_group& group);

// The Bayesian signed-rank test of every pair of learners of the ranks
// (columns `first` < `second`) over the data sets.
struct Bayes_rank_pair {
  std::size_t first = 0;
  std::size_t second = 0;
  double mean_difference = 0;  // over the data sets, first minus second
  Bayes_probabilities p;
};
struct Bayes_ranks {
  double rope = 0;
  Measure measure = Measure::kAccuracy;
  long draws = 0;
  std::uint64_t seed = 0;
  std::vector<Bayes_rank_pair> pairs;
};
Bayes_ranks Bayesian_ranks(const Rank_table& table, double rope);

// The line that names it, its draws and seed; then its table.
std::string Bayesian_ranks_header(const Rank_table& table,
                                  const Bayes_ranks& bayes);
std::string Bayesian_ranks_text(const Rank_table& table,
                                const Bayes_ranks& bayes);
// What its columns mean.
inline constexpr char kSignedRankNote[] =
    "Roznica: srednia roznica wartosci A - B po plikach danych; P(...): "
    "udzial losowan, w ktorych dana czesc (A lepszy, w ROPE, B lepszy) "
    "jest najwieksza.";

// One CSV row per pair (the CSV rules of Csv_text): the pairs of each
// data set, then those over the data sets (`ranks`, when given), the
// latter with an empty data set and the p-values and verdicts of the
// Wilcoxon-Holm post-hoc tests (`wilcoxon`, in the same order of pairs).
std::string Comparisons_csv_text(
    const std::vector<File_comparison>& comparisons, const Rank_table* table,
    const Bayes_ranks* ranks, const std::vector<Signed_rank_pair>& wilcoxon);

// The p-values and probabilities that come from a series or continued
// fraction cut at its iteration limit, each naming the statistic and
// the pair or the ranks.
std::vector<std::string> Convergence_notes(
    const std::vector<File_comparison>& comparisons, const Rank_table* table);

}  // namespace qen

#endif  // QEN_BAYESIAN_REPORT_H_
