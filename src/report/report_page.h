// The report as one self-contained HTML page: the summary table (sorted by
// a click on a column header), the bar chart, the accuracies of the single
// splits, the paired comparisons and, over several data files, the ranks
// with the critical-difference diagram. No network, no external script or
// font: the charts are inline SVG and the little JavaScript is the page's
// own. Opened with the fragment "#selftest", the page checks itself on
// load and writes the findings into the element "selftest".
#ifndef QEN_REPORT_PAGE_H_
#define QEN_REPORT_PAGE_H_

#include <optional>
#include <string>
#include <vector>

#include "report/bayesian_report.h"
#include "report/comparison.h"
#include "report/post_hoc.h"
#include "report/result_summary.h"

namespace qen {

struct Page_content {
  const std::vector<Result_file>* files = nullptr;
  std::vector<File_comparison> comparisons;
  bool ranked = false;
  Rank_table ranks;
  Post_hoc_tests post_hoc;  // the tests under the ranks
  std::string no_ranks;     // why there are no ranks (several files only)
  std::optional<Bayes_ranks> bayes_ranks;  // of `ranks`
};

std::string Html_text(const Page_content& content);

}  // namespace qen

#endif  // QEN_REPORT_PAGE_H_
