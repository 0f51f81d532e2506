// Repeated cross validation: the result files of runs on R orders of one
// data file (qen-batch --repeat, qen-report --repetition-of DATA) make one
// data set. Their blocks are merged block by block into one result file
// named by DATA: the splits of every repetition one after another (R x K),
// the mean over all of them, and the spread of the R repetition means.
// The comparisons and the ranks then treat the merged file as any other;
// with R x K splits of K folds, the corrected t-test of a merged block is
// that of Bouckaert and Frank (variance x (1/(RK) + 1/(K - 1)), RK - 1
// degrees of freedom).
#ifndef QEN_REPETITIONS_H_
#define QEN_REPETITIONS_H_

#include <string>
#include <vector>

#include "report/result_summary.h"

namespace qen {

// Replaces the files marked as repetitions (repetition_of[i] not empty:
// the data file of which files[i] is one repetition) by one merged file per
// data file and --config, at the place of the first of them; the other
// files stay as they are. Fails, with a message naming the files, when
// repetitions of one data set do not match: a block that is not a cross
// validation, different blocks (learners, similarity, fold counts; a
// repetition cut short), different numbers of examples, or a repetition
// that does not hold the examples of its data file (its fingerprint);
// where they cannot be told, a warning for each such file goes to
// *warnings.
[[nodiscard]] bool Merge_repetitions(
    std::vector<Result_file>* files,
    const std::vector<std::string>& repetition_of,
    std::vector<std::string>* warnings, std::string* error);

// The note under the table: per merged data set its repetitions and
// splits, and what its mean and spread are. Empty without merged files.
std::string Repetitions_text(const std::vector<Result_file>& files,
                             const std::vector<std::string>& labels);

}  // namespace qen

#endif  // QEN_REPETITIONS_H_
