// The charts of the report besides the bar chart of report.h: the
// critical-difference diagram of the ranks over several data files, and
// the accuracies of the single splits as one strip per evaluation. Both
// are self-contained SVG 1.1, for a file or inlined in the report page.
#ifndef QEN_CHART_H_
#define QEN_CHART_H_

#include <string>
#include <vector>

#include "report/comparison.h"
#include "report/result_summary.h"

namespace qen {

// A rank axis from 1 to k, each learner marked at its mean rank with its
// name, a bar under the axis joining each group of learners whose ranks
// differ by less than the critical difference, and the CD drawn above.
std::string Cd_svg(const Rank_table& table);

// One strip per block with splits: a dot per split accuracy on a 0-100 %
// axis and a line at the block's mean; `labels` name the files.
std::string Strip_svg(const std::vector<Result_file>& files,
                      const std::vector<std::string>& labels);

}  // namespace qen

#endif  // QEN_CHART_H_
