// The tests that follow the ranks over several data files: the Wilcoxon
// signed-rank test of every two learners over the ranked values with
// Holm's adjustment (and the groups of the diagram drawn from it), the
// Bonferroni-Dunn test of the mean ranks against a control learner, and
// the wins, ties and losses against a base learner by the verdicts of the
// paired comparisons on each data file.
#ifndef QEN_POST_HOC_H_
#define QEN_POST_HOC_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/comparison.h"
#include "report/significance.h"

namespace qen {

// Two learners (columns of the ranks) over the data files.
struct Signed_rank_pair {
  std::size_t first = 0;
  std::size_t second = 0;
  double mean_difference = 0;  // first minus second, as the table shows it
  Signed_rank test;
  double adjusted_p = 1;  // by Holm over every pair of the table
  std::string verdict;    // the first against the second, by `adjusted_p`
};

// Every two learners in the order of the columns, the p-values adjusted
// together; the verdicts at 0.05.
std::vector<Signed_rank_pair> Wilcoxon_holm_pairs(const Rank_table& table);

// The groups of the pairs above for `table`: learners neighbouring in the
// order of mean rank of which no two differ at 0.05 after Holm.
std::vector<Rank_group> Wilcoxon_holm_groups(
    const Rank_table& table, const std::vector<Signed_rank_pair>& pairs);

// One learner against the control.
struct Control_comparison {
  std::size_t learner = 0;
  double rank_difference = 0;  // its mean rank minus the control's
  double z = 0;
  double p = 1;           // two-sided, normal
  double adjusted_p = 1;  // times k - 1, at most 1
  std::string verdict;    // the learner against the control
};

struct Bonferroni_dunn {
  std::size_t control = 0;
  double q = 0;   // the critical value
  double cd = 0;  // the critical difference of the mean ranks
  std::vector<Control_comparison> learners;  // every other, in column order
};

Bonferroni_dunn Bonferroni_dunn_test(const Rank_table& table,
                                     std::size_t control);

// The record of one learner against the base on the data files.
struct Record_row {
  std::size_t learner = 0;
  int wins = 0;      // significantly better than the base
  int ties = 0;      // tested, no significant difference
  int losses = 0;    // significantly worse
  int untested = 0;  // no paired comparison of the two
};

struct Win_tie_loss {
  std::size_t base = 0;
  bool base_is_control = false;
  std::string test;  // the verdicts' test; empty when none was found
  std::vector<Record_row> rows;  // every other learner, in column order
};

// For each data file of `table` and each learner, the pair of its
// evaluation and the base's among `comparisons` (the same evaluations, or,
// for a comparison with the row's label, the same learner names), its
// verdict a win, a tie or a loss; without the pair untested.
Win_tie_loss Win_tie_loss_record(
    const Rank_table& table, const std::vector<File_comparison>& comparisons,
    std::size_t base, bool base_is_control);

// Everything under the ranks.
struct Post_hoc_tests {
  std::vector<Signed_rank_pair> wilcoxon;
  std::optional<Bonferroni_dunn> control;
  Win_tie_loss record;
};

// The column of the learner named `name` in `table`.
std::optional<std::size_t> Learner_column(const Rank_table& table,
                                          const std::string& name);

// The tests of `table`, with `control` when given; with kWilcoxonHolm the
// groups of `table` are replaced by those of the Wilcoxon tests.
Post_hoc_tests Run_post_hoc(Rank_table* table,
                            const std::vector<File_comparison>& comparisons,
                            Post_hoc post_hoc,
                            std::optional<std::size_t> control);

// The lines that name the test of each section.
std::string Wilcoxon_holm_basis(const Rank_table& table);
std::string Bonferroni_dunn_basis(const Rank_table& table);
std::string Record_basis(const Win_tie_loss& record);

// The headings of the sections.
std::string Wilcoxon_holm_heading(const Rank_table& table);
std::string Bonferroni_dunn_heading(const Rank_table& table,
                                    const Bonferroni_dunn& test);
std::string Record_heading(const Rank_table& table, const Win_tie_loss& record);
// The critical difference of Bonferroni-Dunn worked out.
std::string Bonferroni_dunn_cd_line(const Rank_table& table,
                                    const Bonferroni_dunn& test);

// The cells of each section's table, a header line first.
std::vector<std::vector<std::string>> Wilcoxon_holm_lines(
    const Rank_table& table, const std::vector<Signed_rank_pair>& pairs);
std::vector<std::vector<std::string>> Bonferroni_dunn_lines(
    const Rank_table& table, const Bonferroni_dunn& test);
std::vector<std::vector<std::string>> Record_lines(const Rank_table& table,
                                                   const Win_tie_loss& record);

// The sections as text, for under Ranks_text.
std::string Post_hoc_text(const Rank_table& table, const Post_hoc_tests& tests);

}  // namespace qen

#endif  // QEN_POST_HOC_H_
