/*
 * Renders parsed result files as an aligned text table, as CSV and as an SVG bar chart. Each of
 * the three takes its labels from File_labels and flattens the blocks through Rows, which asks
 * Best_blocks for the marks of each file; the chart further collects the rows in Groups. Rows and
 * groups only point into the files, the labels and the row vector, so these must stay in place
 * while they are used. Accuracies and deviations are printed as their original text and parsed
 * only for comparing and drawing.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>
#include <string_view>
#include <tuple>

#include "text.h"

namespace qen {
namespace {

// Characters of a UTF-8 text (bytes that do not continue a character).
std::size_t Width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

double Accuracy(const Summary_block& b) { return Text_to_number(b.accuracy); }

// One row of the report.
struct Row {
  // These pointers are borrowed: the vectors given to Rows must outlive the row and must not be
  // resized.
  const Result_file* file;
  const std::string* file_label;
  const Summary_block* block;
  bool best;
};

std::vector<Row> Rows(const std::vector<Result_file>& files,
                      const std::vector<std::string>& labels) {
  std::vector<Row> rows;
  for (std::size_t f = 0; f < files.size(); ++f) {
    // The marks run parallel to the file's blocks, so both share the index k.
    const std::vector<bool> best = Best_blocks(files[f]);
    for (std::size_t k = 0; k < files[f].blocks.size(); ++k) {
      rows.push_back({&files[f], &labels[f], &files[f].blocks[k], best[k]});
    }
  }
  return rows;
}

// Lines of cells padded to the widest cell of their column, two spaces
// apart, without blanks at the end of a line.
std::string Aligned(const std::vector<std::vector<std::string>>& lines,
                    const std::vector<bool>& right) {
  // `right` fixes the number of columns; no line may have more cells than it has entries.
  std::vector<std::size_t> width(right.size(), 0);
  for (const auto& cells : lines) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      width[c] = std::max(width[c], Width(cells[c]));
    }
  }
  std::string text;
  for (const auto& cells : lines) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) line += "  ";
      // Padding goes by characters, not bytes, so a cell with two-byte letters still lines up.
      const std::string pad(width[c] - Width(cells[c]), ' ');
      line += right[c] ? pad + cells[c] : cells[c] + pad;
    }
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + '\n';
  }
  return text;
}

std::string Csv_field(const std::string& value) {
  // Only a comma, quote or line break needs quoting. A quote inside is doubled: a"b becomes
  // "a""b".
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Short fixed tokens for the CSV column, where the table uses the longer Method_text.
const char* Csv_method(Method method) {
  switch (method) {
    case Method::kRandomSplits:
      return "losowy";
    case Method::kCrossValidation:
      return "cv";
    case Method::kLeaveOneOut:
      return "loo";
  }
  return "";
}

// ---- the chart

std::string Xml(std::string_view text) {
  std::string escaped;
  // A single pass over the input means the & of an entity just added is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      // The cast matters for UTF-8: where char is signed, bytes from 0x80 up are negative and
      // would otherwise count as control characters. A line break turns into "?".
      default:
        // Control characters are not allowed in XML 1.0.
        escaped += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c;
    }
  }
  return escaped;
}

// At most `limit` characters, cut with "...".
std::string Shortened(const std::string& text, std::size_t limit) {
  if (Width(text) <= limit) return text;
  std::string cut;
  std::size_t count = 0;
  for (char c : text) {
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The cut falls before the first byte of a character, so no character is split. With limit 32,
    // 29 characters stay and the dots make 32. The limit must be at least 3, as the subtraction is
    // unsigned.
    if (starts && ++count > limit - 3) break;
    cut += c;
  }
  return cut + "...";
}

// Indexed by learner number minus 1; learners run from 1 to 4.
constexpr const char* kLearnerColour[4] = {"#0072B2", "#E69F00", "#009E73",
                                           "#CC79A7"};
constexpr double kBarWidth = 36;
constexpr double kBarGap = 6;
constexpr double kGroupPadding = 14;
// The margins hold fixed parts: the left one the tick numbers and the turned axis title, the top
// one the title and the legend.
constexpr double kLeft = 76;
constexpr double kRight = 24;
constexpr double kPlotTop = 104;
constexpr double kPlotHeight = 300;
constexpr double kPlotBottom = kPlotTop + kPlotHeight;
constexpr double kLabelFont = 11;
constexpr double kLabelLine = 14;
// A generous width of one character of the sans-serif font, per pixel of
// font size, so that estimated text widths do not fall short.
constexpr double kCharWidth = 0.62;

// SVG's y grows downwards, so 0 percent lies at 404, 50 at 254 and 100 at 104. Clamping keeps a
// spread such as 95 + 8 inside the plot.
double Y(double percent) {
  return kPlotBottom - std::clamp(percent, 0.0, 100.0) / 100.0 * kPlotHeight;
}

std::string Number(double x) { return Format("%.1f", x); }

// A five-pointed star centred on (x, y).
std::string Star(double x, double y, double radius) {
  std::string points;
  for (int i = 0; i < 10; ++i) {
    // Even corners lie on the outer radius, odd ones at 0.45 of it. The angle starts at -90
    // degrees, which points up because y grows downwards, and advances by 36 degrees.
    const double r = i % 2 == 0 ? radius : radius * 0.45;
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    if (i > 0) points += ' ';
    points += Number(x + r * std::cos(angle)) + "," +
              Number(y + r * std::sin(angle));
  }
  return "<polygon points=\"" + points + "\" fill=\"#000000\"/>\n";
}

// `text` is escaped here but `attributes` is inserted as it stands, so callers must pass
// well-formed markup.
std::string Text(double x, double y, const std::string& text,
                 const std::string& attributes) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + Xml(text) +
         "</text>\n";
}

struct Group {
  const Result_file* file = nullptr;
  std::vector<std::string> label;  // one entry a line
  // Points into the row vector of Svg_text, which is not changed after grouping.
  std::vector<const Row*> bars;
  double x = 0;
  double width = 0;
};

// This wording is only for the chart; the grouping key still uses Method_text.
std::string Group_method(const Summary_block& b) {
  if (b.leaving_one_out && b.method == Method::kCrossValidation) {
    return "leaving one out (cross validation)";
  }
  return Method_text(b);
}

std::vector<Group> Groups(const std::vector<Row>& rows, bool several_files) {
  std::vector<Group> groups;
  // The map only finds a group by its key. The order on the chart comes from `groups`, where a
  // group stands at the first appearance of its key, because pointer keys sort by address.
  std::map<std::tuple<const Result_file*, Similarity, Method, std::string>,
           std::size_t>
      index;
  for (const Row& row : rows) {
    const Summary_block& b = *row.block;
    const auto key =
        std::make_tuple(row.file, b.similarity, b.method, Method_text(b));
    auto found = index.find(key);
    if (found == index.end()) {
      Group group;
      group.file = row.file;
      group.label = {Group_method(b), std::string("funkcja ") +
                                          Similarity_label(b.similarity)};
      if (several_files) group.label.push_back(Shortened(*row.file_label, 32));
      // groups.size() is read before the push, so it is the index the new group is about to get.
      found = index.emplace(key, groups.size()).first;
      groups.push_back(std::move(group));
    }
    groups[found->second].bars.push_back(&row);
  }
  return groups;
}

}  // namespace

std::vector<bool> Best_blocks(const Result_file& file) {
  // Starting below every finite accuracy lets the first block take over, even at 0. A file without
  // blocks yields no marks.
  double best = -HUGE_VAL;
  for (const Summary_block& b : file.blocks) best = std::max(best, Accuracy(b));
  std::vector<bool> marks;
  for (const Summary_block& b : file.blocks) {
    // Equal accuracies all count as best: 91.5, 90, 91.5 marks the first and the third. Exact
    // comparison works because the same text parses to the same number.
    marks.push_back(Accuracy(b) == best);
  }
  return marks;
}

std::vector<std::string> File_labels(const std::vector<Result_file>& files,
                                     bool* by_result_file) {
  // Fewer distinct data files than results means that some data file name occurs twice. All labels
  // then switch to result paths: data files a, a, b give three paths, not just two.
  std::set<std::string> data_files;
  for (const Result_file& file : files) data_files.insert(file.data_file);
  *by_result_file = data_files.size() < files.size();
  std::vector<std::string> labels;
  for (const Result_file& file : files) {
    labels.push_back(*by_result_file ? file.path : file.data_file);
  }
  return labels;
}

std::string Table_text(const std::vector<Result_file>& files) {
  bool by_result_file = false;
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  // A single file needs no column naming it; header, alignment and cells must all gain that column
  // together.
  const bool several = files.size() > 1;
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header = {"Algorytm",   "Podobienstwo",
                                     "Metoda testowania", "Przypadki",
                                     "Srednio w CD", "Dokladnosc",
                                     "Odchylenie", "Najlepsza"};
  // One entry per header column; the numeric columns are aligned right.
  std::vector<bool> right = {false, false, false, true,
                             true,  true,  true,  false};
  if (several) {
    header.insert(header.begin(),
                  by_result_file ? "Plik wynikowy" : "Plik danych");
    right.insert(right.begin(), false);
  }
  lines.push_back(header);
  for (const Row& row : Rows(files, labels)) {
    const Summary_block& b = *row.block;
    std::vector<std::string> cells = {
        Learner_name(b.learner),
        Similarity_label(b.similarity),
        Method_text(b),
        b.examples,
        b.cd_mean,
        b.accuracy,
        b.deviation.empty() ? "-" : b.deviation,
        row.best ? "*" : ""};
    if (several) cells.insert(cells.begin(), *row.file_label);
    lines.push_back(std::move(cells));
  }
  return Aligned(lines, right);
}

std::string Csv_text(const std::vector<Result_file>& files) {
  bool by_result_file = false;
  // The labels only serve the call to Rows, since both the result path and the data file have
  // columns of their own.
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  std::string text =
      "plik_wynikowy,plik_danych,algorytm,podobienstwo,metoda,podzialy,"
      "procent_uczacych,przypadki,przypadki_uczace,srednio_w_cd,dokladnosc,"
      "odchylenie,najlepsza\n";
  for (const Row& row : Rows(files, labels)) {
    const Summary_block& b = *row.block;
    // The order must match the 13 names in the heading above. The percentage is left empty unless
    // the method is random splits.
    const std::string fields[] = {
        row.file->path,
        row.file->data_file,
        Learner_name(b.learner),
        Similarity_label(b.similarity),
        Csv_method(b.method),
        b.count,
        b.method == Method::kRandomSplits ? b.percent : "",
        b.examples,
        b.training,
        b.cd_mean,
        b.accuracy,
        b.deviation,
        row.best ? "1" : "0"};
    bool first = true;
    for (const std::string& field : fields) {
      if (!first) text += ',';
      text += Csv_field(field);
      first = false;
    }
    text += '\n';
  }
  return text;
}

std::string Svg_text(const std::vector<Result_file>& files) {
  bool by_result_file = false;
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  // Must live until the chart is finished, as the groups point to its elements.
  const std::vector<Row> rows = Rows(files, labels);
  std::vector<Group> groups = Groups(rows, files.size() > 1);

  // The groups side by side, each as wide as its bars or its label.
  double x = kLeft;
  // Two lines are reserved even without groups, so an empty chart keeps its label area.
  std::size_t label_lines = 2;
  for (Group& group : groups) {
    std::size_t longest = 0;
    for (const std::string& line : group.label) {
      longest = std::max(longest, Width(line));
    }
    label_lines = std::max(label_lines, group.label.size());
    const double bars = static_cast<double>(group.bars.size());
    // Four bars need 4 * 36 + 3 * 6 = 162; a label of 34 characters needs about 34 * 11 * 0.62 =
    // 231.9 and wins, giving 259.9 with the padding.
    group.width = std::max(bars * kBarWidth + (bars - 1) * kBarGap,
                           static_cast<double>(longest) * kLabelFont *
                               kCharWidth) +
                  2 * kGroupPadding;
    group.x = x;
    x += group.width;
  }
  // x - kLeft is the total width of the groups. A single group 190 wide gets a plot of 300 and
  // moves right by 55; from 300 on the shift is 0.
  const double plot_width = std::max(x - kLeft, 300.0);
  // A chart of few bars keeps its minimum width with the groups centred.
  for (Group& group : groups) group.x += (plot_width - (x - kLeft)) / 2;

  std::set<std::string> names;
  std::string title;
  for (const Result_file& file : files) {
    // insert reports whether the name is new, so a data file behind several results is named once.
    if (names.insert(file.data_file).second) {
      title += (title.empty() ? "" : ", ") + file.data_file;
    }
  }
  title = Shortened(title, 90);
  bool present[4] = {false, false, false, false};
  // A learner number outside 1 to 4 would index past the array.
  for (const Row& row : rows) present[row.block->learner - 1] = true;
  // 72 is the step of legend_x below and 200 the room for the star and its text: two learners need
  // 344.
  const double legend_width =
      static_cast<double>(std::count(present, present + 4, true)) * 72 + 200;
  // The canvas takes the widest of plot, title and legend, so none of them is cut off; the title
  // is measured at its font size of 16.
  const double width = std::ceil(std::max(
      {kLeft + plot_width + kRight, static_cast<double>(Width(title)) * 16 *
                                        kCharWidth + 2 * kRight,
       kLeft + legend_width}));
  // Two label lines put the axis title at 404 + 18 + 28 + 8 = 458, and the height becomes 474.
  const double axis_label_y =
      kPlotBottom + 18 + static_cast<double>(label_lines) * kLabelLine + 8;
  const double height = std::ceil(axis_label_y + 16);

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
         Number(width) + " " + Number(height) +
         "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + Xml(title) + "</title>\n";
  // SVG paints in document order, so the background has to come before everything visible.
  svg += "<rect x=\"0\" y=\"0\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" fill=\"#ffffff\"/>\n";
  svg += Text(width / 2, 28, title,
              "text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\"");

  // The legend: the learners present, then the marker of the best bars.
  double legend_x = kLeft;
  for (int learner = 1; learner <= 4; ++learner) {
    if (!present[learner - 1]) continue;
    svg += "<rect x=\"" + Number(legend_x) + "\" y=\"48\" width=\"12\" "
           "height=\"12\" fill=\"" + kLearnerColour[learner - 1] + "\"/>\n";
    svg += Text(legend_x + 17, 58.5, Learner_name(learner),
                "font-size=\"12\"");
    legend_x += 72;
  }
  // Without bars there is no best one to explain, so the star is left out.
  if (!rows.empty()) {
    svg += Star(legend_x + 6, 54, 7);
    svg += Text(legend_x + 17, 58.5,
                files.size() > 1 ? "najlepsza dokladnosc w pliku"
                                 : "najlepsza dokladnosc",
                "font-size=\"12\"");
  }

  // The y axis with its grid.
  const double plot_right = kLeft + plot_width;
  for (int tick = 0; tick <= 100; tick += 10) {
    // The grid is drawn before the bars so that they cover it.
    const double y = Y(tick);
    svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y) + "\" x2=\"" +
           Number(plot_right) + "\" y2=\"" + Number(y) + "\" stroke=\"" +
           (tick == 0 ? "#000000" : "#dddddd") + "\" stroke-width=\"1\"/>\n";
    svg += "<line x1=\"" + Number(kLeft - 5) + "\" y1=\"" + Number(y) +
           "\" x2=\"" + Number(kLeft) + "\" y2=\"" + Number(y) +
           "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    // Text is placed by its baseline; 4 units lower centres the number on its tick.
    svg += Text(kLeft - 8, y + 4, std::to_string(tick), "text-anchor=\"end\"");
  }
  svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(kPlotTop) +
         "\" x2=\"" + Number(kLeft) + "\" y2=\"" + Number(kPlotBottom) +
         "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  const double middle = (kPlotTop + kPlotBottom) / 2;
  // The turn is made about the text's own anchor (22, 254), so it stays centred beside the axis
  // and reads upwards.
  svg += Text(22, middle, "Dokladnosc klasyfikowania [%]",
              "text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 "
              "22 " + Number(middle) + ")\"");
  svg += Text(kLeft + plot_width / 2, axis_label_y, "Metoda testowania",
              "text-anchor=\"middle\" font-size=\"13\"");
  // With no blocks the axes are still drawn and this note fills the plot.
  if (rows.empty()) {
    svg += Text(kLeft + plot_width / 2, middle, "brak blokow WYNIK",
                "text-anchor=\"middle\" font-size=\"13\" fill=\"#555555\"");
  }

  // The bars, their spread, their values and the group labels.
  for (const Group& group : groups) {
    const double bars = static_cast<double>(group.bars.size());
    // Centres the bars when the label made the group wider than they are.
    double bar_x = group.x + (group.width - (bars * kBarWidth +
                                             (bars - 1) * kBarGap)) / 2;
    for (const Row* row : group.bars) {
      const Summary_block& b = *row->block;
      const double mean = Accuracy(b);
      // A rectangle is placed by its upper edge: accuracy 80 gives top 164 and height 240.
      const double top = Y(mean);
      const double centre = bar_x + kBarWidth / 2;
      svg += "<rect x=\"" + Number(bar_x) + "\" y=\"" + Number(top) +
             "\" width=\"" + Number(kBarWidth) + "\" height=\"" +
             Number(kPlotBottom - top) + "\" fill=\"" +
             kLearnerColour[b.learner - 1] + "\"><title>" +
             Xml(Learner_name(b.learner) + ", " + Group_method(b) +
                 ": " + b.accuracy) +
             "</title></rect>\n";
      // Tracks the highest point drawn so far, which is the smallest y, so the value clears both
      // the bar and its spread.
      double above = top;
      if (!b.deviation.empty()) {
        const double spread = Text_to_number(b.deviation);
        const double high = Y(mean + spread);
        const double low = Y(mean - spread);
        above = std::min(above, high);
        // One stroke from low to high, then a 12-unit cap at each end centred on the bar. Y has
        // already limited both ends to the plot.
        svg += "<path d=\"M" + Number(centre) + " " + Number(low) + "V" +
               Number(high) + "M" + Number(centre - 6) + " " + Number(high) +
               "h12M" + Number(centre - 6) + " " + Number(low) +
               "h12\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n";
      }
      svg += Text(centre, above - 5, b.accuracy,
                  std::string("text-anchor=\"middle\" font-size=\"10\"") +
                      (row->best ? " font-weight=\"bold\"" : ""));
      // Placed 18 units above the baseline of the value so that the two do not overlap.
      if (row->best) svg += Star(centre, above - 23, 6);
      bar_x += kBarWidth + kBarGap;
    }
    double label_y = kPlotBottom + 18;
    // Successive lines step down by kLabelLine, the same amount reserved for them in axis_label_y.
    for (const std::string& line : group.label) {
      svg += Text(group.x + group.width / 2, label_y, line,
                  "text-anchor=\"middle\"");
      label_y += kLabelLine;
    }
  }
  // Ticks between the groups; a dashed line from the top of the plot down
  // through the labels between the groups of two files.
  for (std::size_t g = 1; g < groups.size(); ++g) {
    // Rows come file by file, so the groups of one file are neighbours and each change of file
    // shows up once. groups[g].x is the left edge of a group and thus the border with the one
    // before.
    const bool new_file = groups[g].file != groups[g - 1].file;
    svg += "<line x1=\"" + Number(groups[g].x) + "\" y1=\"" +
           Number(new_file ? kPlotTop : kPlotBottom) + "\" x2=\"" +
           Number(groups[g].x) + "\" y2=\"" +
           Number(new_file ? axis_label_y - 16 : kPlotBottom + 8) +
           "\" stroke=\"" + (new_file ? "#777777" : "#000000") +
           "\" stroke-width=\"1\"" +
           (new_file ? " stroke-dasharray=\"4 3\"" : "") + "/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace qen
