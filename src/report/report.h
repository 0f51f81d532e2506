// The report over result files: one row per summary block, as a text
// table, as CSV and as an SVG bar chart of the mean accuracies. Numbers
// are the texts of the blocks, never re-rounded, so the report matches the
// summaries exactly. The best mean accuracy is marked per data file (the
// name in the heads) and test method (the method text, with its fold or
// split count and percentage), over every result file given: accuracies
// on different data sets or under different splits are not comparable.
//
// With several result files the rows name their file: by the data file of
// its head, or, when two of the files name the same data file, every file
// by its result file name.
#ifndef QEN_REPORT_H_
#define QEN_REPORT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/result_summary.h"

namespace qen {

// Whether each block of each file has the highest mean accuracy of the
// blocks of `files` with its data file and test method (ties: every block
// with that value); one vector per file.
std::vector<std::vector<bool>> Best_blocks(
    const std::vector<Result_file>& files);
// The same within one file only; the report marks with the form above.
std::vector<bool> Best_blocks(const Result_file& file);

// The name of each file in the rows, with its control characters shown as
// "?" (a name from a file's head must not drive the terminal);
// `by_result_file` tells which name it is.
std::vector<std::string> File_labels(const std::vector<Result_file>& files,
                                     bool* by_result_file);

// The data files of `files`, each once (whole names compared), in the
// order they first appear.
std::vector<std::string> Data_file_names(const std::vector<Result_file>& files);

// The table of every block: columns separated by two spaces, text
// left-aligned, numbers right-aligned, line feed after every line.
std::string Table_text(const std::vector<Result_file>& files);

// The same rows as CSV with a header row (RFC 4180 quoting, LF line ends).
// A field that begins with "=", "+", "-", "@", a tab or a carriage return
// and is no plain number is written with a leading "'", so that a
// spreadsheet does not take a name for a formula (the same in
// Splits_csv_text).
std::string Csv_text(const std::vector<Result_file>& files);

// One row per split of every block with splits, as CSV: the result file,
// the data file, learner, similarity, method, the split's number as the
// file numbers it, its test examples where the file says it, CD size and
// accuracy, as the texts of the file.
std::string Splits_csv_text(const std::vector<Result_file>& files);

// One row of such a CSV, with its line feed: the same quoting and the same
// leading "'" of fields that a spreadsheet would take for a formula.
std::string Csv_row(const std::vector<std::string>& fields);

// The layout of the bar chart that Svg_text draws: every panel, group and
// bar with its place and axis, computed before any SVG is written. Places
// are in pixels from the chart's top left corner, a group's from its
// panel's plot's left edge.
struct Chart_layout {
  struct Bar {
    const Summary_block* block = nullptr;
    bool best = false;  // the mark of Best_blocks over every file
    // The majority-class baseline where it is drawn: where the block's
    // measures give it and it is not below the start of the axis.
    std::optional<double> baseline;
  };
  // The bars of one similarity function and method, side by side.
  struct Group {
    std::vector<std::string> label;  // one entry a line
    std::vector<Bar> bars;
    double x = 0;
    double width = 0;
  };
  // One result file's bars with their own axis.
  struct Panel {
    std::string title;  // with several files: the file's name
    std::vector<Group> groups;
    double width = 0;  // of its plot
    double x = 0;      // of its plot's left edge
    double top = 0;
    std::size_t label_lines = 2;  // of the groups' labels in its row
    // The accuracy axis: from 0, or, when every bar stands at 80 % or
    // above, from the multiple of 5 below its lowest bar minus that bar's
    // spread (and at least 5 below that bar): a cut axis.
    double axis_from = 0;
    int axis_step = 10;            // between ticks: 10, 5 or 1
    bool hidden_baseline = false;  // a baseline below the cut axis
  };
  std::string title;                     // the data files' paths as given
  std::vector<std::string> title_lines;  // their names, wrapped
  std::vector<Panel> panels;
  // The panels wrapped into rows of at most 1100 pixels (or the widest
  // panel): the indices of each row's panels, and the row's top.
  std::vector<std::vector<std::size_t>> rows;
  std::vector<double> row_top;
  bool several = false;  // more than one file: titled panels
  bool learners[4] = {false, false, false, false};  // in the legend
  bool any_bar = false;            // the legend's mark of the best bars
  bool baselines = false;          // the legend's baseline entry
  std::vector<std::string> notes;  // under the legend: cut axes
  double legend_y = 0;
  double width = 0;
  double height = 0;
};

Chart_layout Bar_chart_layout(const std::vector<Result_file>& files);

// A self-contained SVG 1.1 bar chart of the mean accuracies with the
// spread as error bars: one panel per file, wrapped into rows, each with
// its own axis and its bars grouped by similarity function and method,
// coloured by learner, with one legend for all (Bar_chart_layout).
std::string Svg_text(const std::vector<Result_file>& files);

// Lines of cells padded to the widest cell of their column (`right`: the
// columns aligned to the right), two spaces apart, without blanks at the
// end of a line.
std::string Aligned_text(const std::vector<std::vector<std::string>>& lines,
                         const std::vector<bool>& right);

// Characters of a UTF-8 text.
std::size_t Text_width(std::string_view text);
// At most `limit` characters of `text`, cut with "...".
std::string Shortened_text(const std::string& text, std::size_t limit);
// `text` escaped for XML and HTML.
std::string Xml_escaped(std::string_view text);
// The same for the text of an HTML page: line feeds kept.
std::string Html_escaped(std::string_view text);
// Each of `paths` by its last part (the name after the last '/'), or, where
// another of them ends in that too, by as many of its last parts as tell it
// apart; equal paths get equal names.
std::vector<std::string> Short_names(const std::vector<std::string>& paths);
// The fill colour of each learner's bars, learner 1..4.
const char* Learner_colour(int learner);

}  // namespace qen

#endif  // QEN_REPORT_H_
