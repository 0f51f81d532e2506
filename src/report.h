// The report over result files: one row per summary block, as a text
// table, as CSV and as an SVG bar chart of the mean accuracies. Numbers
// are the texts of the blocks, never re-rounded, so the report matches the
// summaries exactly. The best mean accuracy is marked per result file, as
// accuracies on different data sets are not comparable.
//
// With several result files the rows name their file: by the data file of
// its head, or, when two of the files name the same data file, every file
// by its result file name.
#ifndef QEN_REPORT_H_
#define QEN_REPORT_H_

#include <string>
#include <vector>

#include "result_summary.h"

namespace qen {

// Whether each block of `file` has its highest mean accuracy (ties: every
// block with that value).
std::vector<bool> Best_blocks(const Result_file& file);

// The name of each file in the rows; `by_result_file` tells which name it
// is.
std::vector<std::string> File_labels(const std::vector<Result_file>& files,
                                     bool* by_result_file);

// The table of every block: columns separated by two spaces, text
// left-aligned, numbers right-aligned, line feed after every line.
std::string Table_text(const std::vector<Result_file>& files);

// The same rows as CSV with a header row (RFC 4180 quoting, LF line ends).
std::string Csv_text(const std::vector<Result_file>& files);

// A self-contained SVG 1.1 bar chart of the mean accuracies with the
// spread as error bars, grouped by file, similarity function and method,
// coloured by learner.
std::string Svg_text(const std::vector<Result_file>& files);

}  // namespace qen

#endif  // QEN_REPORT_H_
