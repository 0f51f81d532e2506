// Conclusions from result files: paired comparisons of the learners
// evaluated on the same splits of one data file, and the ranks of the
// learners over several data files with the Friedman test and the Nemenyi
// critical difference. The statistics are in significance.h; here the
// blocks are matched and the findings written as text.
#ifndef QEN_COMPARISON_H_
#define QEN_COMPARISON_H_

#include <optional>
#include <string>
#include <vector>

#include "report/bayesian.h"
#include "report/result_summary.h"
#include "report/significance.h"

namespace qen {

// The learner and similarity function of a block: "QEN2 standardowa".
std::string Treatment_name(const Summary_block& b);

// The test whose p-values decide the verdicts of cross validation and
// random splits; leave-one-out is always decided by McNemar's test.
enum class Verdict_test { kT, kWilcoxon };

// Two blocks of one file over the same splits.
struct Pair_comparison {
  const Summary_block* first = nullptr;
  const Summary_block* second = nullptr;
  double mean_difference = 0;  // first minus second, percentage points
  bool mc_nemar = false;       // leave-one-out: McNemar instead of t
  Paired_t t;
  Signed_rank wilcoxon;
  Mc_nemar mc;
  long first_only = 0;      // leave-one-out: cases only the first got right
  long second_only = 0;     // ... only the second
  double p = 1;             // the deciding test's p-value
  double adjusted_p = 1;    // `p` after Holm's adjustment over the group
  std::string verdict;      // the first against the second, by `adjusted_p`
  bool p_converged = true;  // false: `p` from a cut series, approximate
  std::vector<double> differences;  // per split, first minus second
  double rho = 0;                   // n_test / (n_test + n_train) of the splits
  // The correlated Bayesian t-test (Add_correlated_t), not for
  // leave-one-out.
  std::optional<Correlated_t> bayes;
};

// The blocks of one file that share their splits.
struct Split_group {
  std::string method;                    // as the table shows it
  Measure measure = Measure::kAccuracy;  // what the pairs compare
  Verdict_test test = Verdict_test::kT;  // decides unless leave-one-out
  std::vector<const Summary_block*> blocks;
  std::vector<Pair_comparison> pairs;
  std::string note;  // why there is no test; empty when there are pairs
  std::optional<double> rope;  // of the Bayesian test, once it was added
};

struct File_comparison {
  const Result_file* file = nullptr;
  std::string label;
  std::vector<Split_group> groups;
  std::vector<std::string> notes;  // the groups that are never paired, ...
  // The evaluations and pairs left out for want of the measure, for
  // standard error.
  std::vector<std::string> warnings;
};

// Whether every block of `file` has its splits; false names the reason.
bool Has_splits(const Result_file& file, std::string* reason);

// The comparisons of every file (files without splits are left out), by
// the per-split values of `measure`; a pair where a split's value is not
// known is left out with a warning. The p-values of `test` (McNemar's for
// leave-one-out) are adjusted by Holm's method over the pairs of each
// group, and the verdicts are taken at 0.05 from the adjusted values.
std::vector<File_comparison> Compare_learners(
    const std::vector<Result_file>& files,
    const std::vector<std::string>& labels,
    Measure measure = Measure::kAccuracy, Verdict_test test = Verdict_test::kT);

// The line that names what decides the verdicts of `group`.
std::string Verdict_basis(const Split_group& group);
// Empty, or the note that `pairs` Wilcoxon tests over n differences (`of`:
// "podzialach", "plikach danych") cannot reach 0.05 after Holm's
// adjustment whatever the data, with the n that would.
std::string Signed_rank_reach(std::size_t n, std::size_t pairs, const char* of);
// The test of that line: "test McNemara", "test Wilcoxona", ...
std::string Verdict_test_name(const Split_group& group);

// The warnings of every comparison, each naming its file.
std::vector<std::string> Measure_notes(
    const std::vector<File_comparison>& comparisons);

// The comparisons as text tables.
std::string Comparison_text(const std::vector<File_comparison>& comparisons);

// Where the groups of the ranks come from: the Nemenyi critical
// difference, or the Wilcoxon tests of every two learners over the data
// files with Holm's adjustment (post_hoc.h).
enum class Post_hoc { kNemenyi, kWilcoxonHolm };

// The ranks of the learners over several data files.
struct Rank_table {
  std::string method;
  Measure measure = Measure::kAccuracy;              // of `accuracies`, ranked
  std::vector<std::string> learners;                 // the columns
  std::vector<std::string> data_files;               // the rows
  std::vector<std::vector<std::string>> accuracies;  // texts, [row][column]
  std::vector<std::vector<double>> ranks;
  // The values ranked, [row][column]: the accuracy in hundredths, another
  // measure as Measure_value gives it.
  std::vector<std::vector<double>> values;
  // The evaluation of each value, [row][column].
  std::vector<std::vector<const Summary_block*>> cells;
  Friedman friedman;
  double q = 0;                            // q_0.05 / sqrt(2)
  double cd = 0;                           // the critical difference
  std::vector<std::size_t> order;          // columns by rising mean rank
  std::vector<Rank_group> groups;          // positions in `order`
  Post_hoc post_hoc = Post_hoc::kNemenyi;  // where `groups` come from
  // The data files left out for want of the measure, for standard error.
  std::vector<std::string> notes;
  // The data files whose examples are not known, so that they could not be
  // told apart from the others, for standard error.
  std::vector<std::string> unchecked;
};

// Fails with a message (without a file name in front) when the files do
// not allow ranks: fewer than two data files or learners, a learner
// missing on some data file, more than one test method, or two data files
// that hold the same examples (fingerprint.h), which would count one data
// set twice. The learners
// are ranked by the pooled value of `measure` of each evaluation; a data
// file where an evaluation lacks it is left out with a note.
[[nodiscard]] bool Rank_learners(const std::vector<Result_file>& files,
                                 const std::vector<std::string>& labels,
                                 Rank_table* table, std::string* error,
                                 Measure measure = Measure::kAccuracy);

std::string Ranks_text(const Rank_table& table);

// The differences of columns a and b over the rows of `table`, in the
// units of its values (hundredths of the accuracy).
std::vector<double> Column_differences(const Rank_table& table, std::size_t a,
                                       std::size_t b);

// p-values with 4 significant digits.
std::string P_value(double p);
// The same with a "~" in front when it did not converge.
std::string Marked_p(double p, bool converged);

}  // namespace qen

#endif  // QEN_COMPARISON_H_
