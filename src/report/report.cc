// Over 1000 lines: the table, its CSV and the bar chart (its layout and
// its emission) share the rows, the text measures and the escapes of this
// file.
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "core/text.h"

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
  const Result_file* file;
  const std::string* file_label;
  const Summary_block* block;
  bool best;
};

std::vector<Row> Rows(const std::vector<Result_file>& files,
                      const std::vector<std::string>& labels) {
  std::vector<Row> rows;
  const std::vector<std::vector<bool>> marks = Best_blocks(files);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<bool>& best = marks[f];
    for (std::size_t k = 0; k < files[f].blocks.size(); ++k) {
      rows.push_back({&files[f], &labels[f], &files[f].blocks[k], best[k]});
    }
  }
  return rows;
}

}  // namespace

std::string Aligned_text(const std::vector<std::vector<std::string>>& lines,
                         const std::vector<bool>& right) {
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
      const std::string pad(width[c] - Width(cells[c]), ' ');
      line += right[c] ? pad + cells[c] : cells[c] + pad;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + '\n';
  }
  return text;
}

namespace {

// A number as the blocks write them: an optional sign, digits and an
// optional fraction.
bool Plain_number(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    text.remove_prefix(1);
  }
  const std::size_t point = std::min(text.find('.'), text.size());
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
  };
  return digits(text.substr(0, point)) &&
         (point == text.size() || digits(text.substr(point + 1)));
}

// Whether a spreadsheet would read `text` as a formula: it begins with "=",
// "+", "-" or "@" (or a tab or carriage return, which some of them skip
// before one) and is no plain number.
bool Formula_like(std::string_view text) {
  return !text.empty() &&
         std::string_view("=+-@\t\r").find(text.front()) !=
             std::string_view::npos &&
         !Plain_number(text);
}

// A field of the CSV: one that a spreadsheet would read as a formula gets
// a leading "'", and fields with a separator, a quote or a line end are
// quoted (RFC 4180).
std::string Csv_field(const std::string& text) {
  const std::string value = Formula_like(text) ? "'" + text : text;
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

template <std::size_t N>
std::string Csv_line(const std::string (&fields)[N]) {
  std::string line;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) line += ',';
    line += Csv_field(fields[i]);
  }
  return line + '\n';
}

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

// The measures' fields of the CSV; empty where unknown.
struct Measure_fields {
  std::string baseline, balanced, macro_f1, kappa, undecided;
};

Measure_fields Fields_of(const Classification_measures& m,
                         std::optional<double> baseline) {
  Measure_fields fields;
  if (baseline) fields.baseline = Format("%.2f", *baseline);
  const auto value = [&](Measure measure) {
    const std::optional<double> x = Measure_value(m, measure);
    return x ? Measure_text(*x, measure) : std::string();
  };
  fields.balanced = value(Measure::kBalanced);
  fields.macro_f1 = value(Measure::kMacroF1);
  fields.kappa = value(Measure::kKappa);
  if (m.predictions) fields.undecided = std::to_string(m.undecided);
  return fields;
}

// ---- the chart

// The bytes of the UTF-8 character at the start of `text` (not empty).
// Where they are no character of XML 1.0 (malformed UTF-8, U+FFFE,
// U+FFFF), minus the count of bytes that one U+FFFD replaces: the longest
// start of a sequence that could still have become a character, at least
// one byte, as browsers decode a page.
int Character_length(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // at most U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    if (at >= text.size() || byte(at) < low || byte(at) > high) return -i;
    low = 0x80;
    high = 0xBF;
  }
  if (lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return -3;
  return length;
}

// `lines`: line feeds kept (text of an HTML page, where a <pre> shows
// them); otherwise they are control characters like the rest.
std::string Xml(std::string_view text, bool lines = false) {
  std::string escaped;
  while (!text.empty()) {
    const int length = Character_length(text);
    if (length < 0) {
      escaped += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      text.remove_prefix(static_cast<std::size_t>(-length));
      continue;
    }
    if (length > 1) {
      escaped += text.substr(0, static_cast<std::size_t>(length));
      text.remove_prefix(static_cast<std::size_t>(length));
      continue;
    }
    const char c = text.front();
    text.remove_prefix(1);
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML 1.0.
        escaped += static_cast<unsigned char>(c) < 0x20 && c != '\t' &&
                           !(lines && c == '\n')
                       ? '?'
                       : c;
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
    if (starts && ++count > limit - 3) break;
    cut += c;
  }
  return cut + "...";
}

// At most `limit` characters, the middle cut out with "...", so that names
// that differ only at their end stay apart.
std::string Middle_cut(const std::string& text, std::size_t limit) {
  const std::size_t width = Width(text);
  if (width <= limit) return text;
  const std::size_t head = (limit - 3) / 2;
  const std::size_t tail_from = width - (limit - 3 - head);
  std::string cut;
  std::size_t count = 0;
  for (char c : text) {
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts) ++count;
    if (count <= head) cut += c;
    if (starts && count == head + 1) cut += "...";
    if (count > tail_from) cut += c;
  }
  return cut;
}

constexpr const char* kLearnerColour[4] = {"#0072B2", "#E69F00", "#009E73",
                                           "#CC79A7"};
constexpr double kBarWidth = 36;
constexpr double kBarGap = 6;
constexpr double kGroupPadding = 14;
constexpr double kMargin = 24;      // around the chart
constexpr double kAxisTitle = 30;   // the rotated axis title left of a row
constexpr double kTickLabels = 34;  // the tick numbers left of a panel's plot
constexpr double kPanelGap = 18;
constexpr double kHeadroom = 36;  // above 100 %: values and stars
constexpr double kPlotHeight = 240;
constexpr double kLabelFont = 11;
constexpr double kLabelLine = 14;
// Panels are wrapped into rows of at most this width, unless one is wider.
constexpr double kRowWidth = 1100;
// A generous width of one character of the sans-serif font, per pixel of
// font size, so that estimated text widths do not fall short.
constexpr double kCharWidth = 0.62;

std::string Number(double x) { return Format("%.1f", x); }

// A five-pointed star centred on (x, y).
std::string Star(double x, double y, double radius) {
  std::string points;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? radius : radius * 0.45;
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    if (i > 0) points += ' ';
    points +=
        Number(x + r * std::cos(angle)) + "," + Number(y + r * std::sin(angle));
  }
  return "<polygon points=\"" + points + "\" fill=\"#000000\"/>\n";
}

std::string Text(double x, double y, const std::string& text,
                 const std::string& attributes) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + Xml(text) +
         "</text>\n";
}

// The majority-class baseline of a block, where its measures tell it.
std::optional<double> Baseline(const Summary_block& b) {
  if (!b.measures || !b.measures->baseline ||
      !std::isfinite(*b.measures->baseline)) {
    return std::nullopt;
  }
  return b.measures->baseline;
}

// Room in the legend for the entry of the baseline mark.
constexpr double kBaselineLegend = 210;

// The baseline mark from x1 to x2 at height y: a dark dashed line on a
// white one, so that it shows on every bar colour and on the white
// ground; `title` (when not empty) names its value.
std::string Baseline_mark(double x1, double x2, double y, const char* kind,
                          const std::string& title) {
  const std::string ends = "x1=\"" + Number(x1) + "\" y1=\"" + Number(y) +
                           "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y) +
                           "\"";
  return std::string("<g class=\"") + kind + "\">" +
         (title.empty() ? "" : "<title>" + Xml(title) + "</title>") + "<line " +
         ends + " stroke=\"#ffffff\" stroke-width=\"4\"/><line " + ends +
         " stroke=\"#222222\" stroke-width=\"2\" "
         "stroke-dasharray=\"5 3\"/></g>\n";
}

using Group = Chart_layout::Group;

std::string Group_method(const Summary_block& b) {
  if (b.leaving_one_out && b.method == Method::kCrossValidation) {
    return "leaving one out (cross validation)";
  }
  return Method_text(b);
}

// The groups of the bars of `file` among `rows`: by similarity function
// and method, in order of first appearance.
std::vector<Group> Groups(const std::vector<Row>& rows,
                          const Result_file& file) {
  std::vector<Group> groups;
  std::map<std::tuple<Similarity_function, Method, std::string>, std::size_t>
      index;
  for (const Row& row : rows) {
    if (row.file != &file) continue;
    const Summary_block& b = *row.block;
    const auto key = std::make_tuple(b.similarity, b.method, Method_text(b));
    auto found = index.find(key);
    if (found == index.end()) {
      Group group;
      group.label = {Group_method(b),
                     std::string("funkcja ") + Similarity_label(b.similarity)};
      found = index.emplace(key, groups.size()).first;
      groups.push_back(std::move(group));
    }
    groups[found->second].bars.push_back({row.block, row.best, std::nullopt});
  }
  return groups;
}

}  // namespace

namespace {

// The marks of the blocks of `files`, one vector per file.
std::vector<std::vector<bool>> Best_marks(
    const std::vector<const Result_file*>& files) {
  std::map<std::pair<std::string, std::string>, double> best;
  for (const Result_file* file : files) {
    for (const Summary_block& b : file->blocks) {
      const auto key = std::make_pair(file->data_file, Method_text(b));
      const auto [at, fresh] = best.emplace(key, Accuracy(b));
      if (!fresh) at->second = std::max(at->second, Accuracy(b));
    }
  }
  std::vector<std::vector<bool>> marks;
  for (const Result_file* file : files) {
    std::vector<bool> own;
    for (const Summary_block& b : file->blocks) {
      own.push_back(Accuracy(b) ==
                    best[std::make_pair(file->data_file, Method_text(b))]);
    }
    marks.push_back(std::move(own));
  }
  return marks;
}

}  // namespace

std::vector<std::vector<bool>> Best_blocks(
    const std::vector<Result_file>& files) {
  std::vector<const Result_file*> all;
  for (const Result_file& file : files) all.push_back(&file);
  return Best_marks(all);
}

std::vector<bool> Best_blocks(const Result_file& file) {
  return Best_marks({&file}).front();
}

std::vector<std::string> File_labels(const std::vector<Result_file>& files,
                                     bool* by_result_file) {
  std::set<std::string> data_files;
  for (const Result_file& file : files) data_files.insert(file.data_file);
  *by_result_file = data_files.size() < files.size();
  std::vector<std::string> labels;
  for (const Result_file& file : files) {
    labels.push_back(Printable(*by_result_file ? file.path : file.data_file));
  }
  return labels;
}

std::vector<std::string> Data_file_names(
    const std::vector<Result_file>& files) {
  std::vector<std::string> names;
  for (const Result_file& file : files) {
    if (std::find(names.begin(), names.end(), file.data_file) == names.end()) {
      names.push_back(file.data_file);
    }
  }
  return names;
}

std::string Table_text(const std::vector<Result_file>& files) {
  bool by_result_file = false;
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  const bool several = files.size() > 1;
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header = {
      "Algorytm",     "Podobienstwo", "Metoda testowania", "Przypadki",
      "Srednio w CD", "Dokladnosc",   "Odchylenie",        "Najlepsza"};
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
    std::vector<std::string> cells = {Learner_name(b.learner),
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
  return Aligned_text(lines, right);
}

std::string Csv_text(const std::vector<Result_file>& files) {
  bool by_result_file = false;
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  std::string text =
      "plik_wynikowy,plik_danych,algorytm,podobienstwo,metoda,podzialy,"
      "procent_uczacych,przypadki,przypadki_uczace,srednio_w_cd,dokladnosc,"
      "odchylenie,najlepsza,klasa_wiekszosciowa,zbalansowana_dokladnosc,"
      "makro_f1,kappa,nierozstrzygniete\n";
  for (const Row& row : Rows(files, labels)) {
    const Summary_block& b = *row.block;
    const Measure_fields measures =
        b.measures ? Fields_of(b.measures->pooled, b.measures->baseline)
                   : Measure_fields{};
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
        row.best ? "1" : "0",
        measures.baseline,
        measures.balanced,
        measures.macro_f1,
        measures.kappa,
        measures.undecided};
    text += Csv_line(fields);
  }
  return text;
}

namespace {

// The accuracy axis of a panel: from 0, or, when every bar stands at 80 %
// or above, cut to start at the multiple of 5 below its lowest bar minus
// that bar's spread (at least 5 below the lowest bar), so that bars near
// 100 % can be told apart.
struct Axis {
  double from = 0;
  int step = 10;  // between ticks
};

constexpr double kCutFrom = 80;

Axis Axis_of(const std::vector<Group>& groups) {
  double lowest_bar = 100;
  double lowest = 100;
  bool any = false;
  for (const Group& group : groups) {
    for (const Chart_layout::Bar& bar : group.bars) {
      const Summary_block& b = *bar.block;
      const double mean = Accuracy(b);
      if (!std::isfinite(mean)) return {};
      const double spread =
          b.deviation.empty() ? 0 : Text_to_number(b.deviation);
      any = true;
      lowest_bar = std::min(lowest_bar, mean);
      lowest = std::min(
          lowest, mean - (std::isfinite(spread) ? std::max(spread, 0.0) : 0));
    }
  }
  if (!any || lowest_bar < kCutFrom) return {};
  const double from = std::floor(std::min(lowest, lowest_bar - 5) / 5) * 5;
  if (from <= 0) return {};
  const double range = 100 - from;
  return {from, range > 40 && std::fmod(from, 10) == 0 ? 10
                : range > 10                           ? 5
                                                       : 1};
}

// One panel per file with rows, its groups side by side, each as wide as
// its bars or its label; the panel's axis, and the baselines drawn on it
// (none below a cut axis).
std::vector<Chart_layout::Panel> Panels(const std::vector<Result_file>& files,
                                        const std::vector<Row>& rows,
                                        bool several) {
  std::vector<Chart_layout::Panel> panels;
  for (const Result_file& file : files) {
    Chart_layout::Panel panel;
    const auto own =
        std::find_if(rows.begin(), rows.end(),
                     [&](const Row& row) { return row.file == &file; });
    if (own == rows.end() && several) continue;
    if (several) panel.title = Middle_cut(*own->file_label, 60);
    double x = 0;
    panel.groups = Groups(rows, file);
    for (Group& group : panel.groups) {
      std::size_t longest = 0;
      for (const std::string& line : group.label) {
        longest = std::max(longest, Width(line));
      }
      panel.label_lines = std::max(panel.label_lines, group.label.size());
      const double bars = static_cast<double>(group.bars.size());
      group.width =
          std::max(bars * kBarWidth + (bars - 1) * kBarGap,
                   static_cast<double>(longest) * kLabelFont * kCharWidth) +
          2 * kGroupPadding;
      group.x = x;
      x += group.width;
    }
    const double title_width =
        static_cast<double>(Width(panel.title)) * 12 * kCharWidth;
    const double plot_width = std::max({x, 240.0, title_width - kTickLabels});
    // A panel of few bars keeps its minimum width with the groups centred.
    for (Group& group : panel.groups) group.x += (plot_width - x) / 2;
    panel.width = plot_width;
    const Axis axis = Axis_of(panel.groups);
    panel.axis_from = axis.from;
    panel.axis_step = axis.step;
    for (Group& group : panel.groups) {
      for (Chart_layout::Bar& bar : group.bars) {
        const std::optional<double> baseline = Baseline(*bar.block);
        if (baseline && *baseline >= axis.from) {
          bar.baseline = baseline;
        } else if (baseline && axis.from > 0) {
          panel.hidden_baseline = true;
        }
      }
    }
    panels.push_back(std::move(panel));
  }
  return panels;
}

// The notes under the legend: of the cut axes, and of the baselines left
// out below them.
std::vector<std::string> Axis_notes(
    const std::vector<Chart_layout::Panel>& panels) {
  bool cut = false;
  bool hidden = false;
  for (const Chart_layout::Panel& panel : panels) {
    cut = cut || panel.axis_from > 0;
    hidden = hidden || panel.hidden_baseline;
  }
  std::vector<std::string> notes;
  if (cut) {
    notes.push_back(
        "Os dokladnosci przerwana (znak na osi): zaczyna sie od najnizszej "
        "podzialki, nie od 0 %.");
  }
  if (hidden) {
    notes.push_back(
        "Klasa wiekszosciowa ponizej poczatku osi: jej linia pominieta.");
  }
  return notes;
}

// The panels wrapped into rows of at most kRowWidth (or the widest panel):
// the indices of each row's panels.
std::vector<std::vector<std::size_t>> Panel_rows(
    const std::vector<Chart_layout::Panel>& panels) {
  double widest_panel = 0;
  for (const Chart_layout::Panel& panel : panels) {
    widest_panel = std::max(widest_panel, kTickLabels + panel.width);
  }
  const double row_limit = std::max(kRowWidth, widest_panel);
  std::vector<std::vector<std::size_t>> panel_rows;
  double used = 0;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const double need = kTickLabels + panels[p].width;
    if (panel_rows.empty() || used + kPanelGap + need > row_limit) {
      panel_rows.push_back({});
      used = -kPanelGap;
    }
    panel_rows.back().push_back(p);
    used += kPanelGap + need;
  }
  return panel_rows;
}

// The title's lines: the data files' names, wrapped at their commas to
// `per_line` characters.
std::vector<std::string> Title_lines(const std::vector<std::string>& names,
                                     std::size_t per_line) {
  std::vector<std::string> title_lines;
  for (const std::string& name : Short_names(names)) {
    const std::string piece = Shortened(name, per_line);
    if (title_lines.empty() ||
        Width(title_lines.back()) + 2 + Width(piece) > per_line) {
      title_lines.push_back(piece);
    } else {
      title_lines.back() += ", " + piece;
    }
  }
  if (title_lines.size() > 1) {
    for (std::size_t i = 0; i + 1 < title_lines.size(); ++i) {
      title_lines[i] += ",";
    }
  }
  return title_lines;
}

// The width of the chart: of its rows of panels, its legend, its notes and
// its title (at most a row's width).
double Chart_width(const Chart_layout& chart, double title_width) {
  double content_width = 0;
  for (const auto& row : chart.rows) {
    double w = -kPanelGap;
    for (std::size_t p : row) {
      w += kPanelGap + kTickLabels + chart.panels[p].width;
    }
    content_width = std::max(content_width, w);
  }
  const double legend_width = static_cast<double>(std::count(
                                  chart.learners, chart.learners + 4, true)) *
                                  72 +
                              200 + (chart.baselines ? kBaselineLegend : 0);
  double notes_width = 0;
  for (const std::string& note : chart.notes) {
    notes_width = std::max(notes_width,
                           static_cast<double>(Width(note)) * 11 * kCharWidth);
  }
  return std::ceil(std::max({kMargin + kAxisTitle + content_width + kMargin,
                             kMargin + legend_width,
                             kMargin + kAxisTitle + notes_width + kMargin,
                             std::min(title_width, kRowWidth) + 2 * kMargin}));
}

// Places the rows of panels under the legend and its notes; returns the
// height of the chart.
double Place_rows(Chart_layout& chart) {
  double y = chart.legend_y + 30 + 16 * static_cast<double>(chart.notes.size());
  for (const auto& row : chart.rows) {
    std::size_t lines = 2;
    for (std::size_t p : row) {
      lines = std::max(lines, chart.panels[p].label_lines);
    }
    double x = kMargin + kAxisTitle;
    chart.row_top.push_back(y);
    for (std::size_t p : row) {
      Chart_layout::Panel& panel = chart.panels[p];
      panel.x = x + kTickLabels;
      panel.top = y;
      panel.label_lines = lines;
      x += kTickLabels + panel.width + kPanelGap;
    }
    y += (chart.several ? 20 : 0) + kHeadroom + kPlotHeight + 18 +
         static_cast<double>(lines) * kLabelLine + kPanelGap;
  }
  return std::ceil(std::max(y, chart.legend_y + 60) + 8);
}

// The legend: the learners present, then the marker of the best bars (the
// best of one data file and one test method, over every file), then the
// baseline mark; the notes under it.
std::string Legend_svg(const Chart_layout& chart) {
  std::string svg;
  const double legend_y = chart.legend_y;
  double legend_x = kMargin + kAxisTitle;
  for (int learner = 1; learner <= 4; ++learner) {
    if (!chart.learners[learner - 1]) continue;
    svg += "<rect x=\"" + Number(legend_x) + "\" y=\"" + Number(legend_y - 6) +
           "\" width=\"12\" height=\"12\" fill=\"" +
           kLearnerColour[learner - 1] + "\"/>\n";
    svg += Text(legend_x + 17, legend_y + 4.5, Learner_name(learner),
                "font-size=\"12\"");
    legend_x += 72;
  }
  const std::string best_text = "najlepsza dokladnosc";
  if (chart.any_bar) {
    svg += Star(legend_x + 6, legend_y, 7);
    svg += Text(legend_x + 17, legend_y + 4.5, best_text, "font-size=\"12\"");
  }
  if (chart.baselines) {
    const double x = legend_x + 17 +
                     static_cast<double>(Width(best_text)) * 12 * kCharWidth +
                     16;
    svg += Baseline_mark(x, x + 20, legend_y, "baseline-key", "");
    svg +=
        Text(x + 26, legend_y + 4.5, "klasa wiekszosciowa", "font-size=\"12\"");
  }
  for (std::size_t i = 0; i < chart.notes.size(); ++i) {
    svg +=
        Text(kMargin + kAxisTitle, legend_y + 26 + 16 * static_cast<double>(i),
             chart.notes[i], "class=\"axis-note\" fill=\"#444444\"");
  }
  return svg;
}

// The y axis of a panel with its grid, and its break mark when it is cut.
std::string Axis_svg(const Chart_layout::Panel& panel, double plot_top,
                     double plot_bottom,
                     const std::function<double(double)>& y_of) {
  std::string svg;
  const double left = panel.x;
  const double right = panel.x + panel.width;
  for (int tick = static_cast<int>(panel.axis_from); tick <= 100;
       tick += panel.axis_step) {
    const double ty = y_of(tick);
    svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(ty) + "\" x2=\"" +
           Number(right) + "\" y2=\"" + Number(ty) + "\" stroke=\"" +
           (tick == panel.axis_from ? "#000000" : "#dddddd") +
           "\" stroke-width=\"1\"/>\n";
    svg += "<line x1=\"" + Number(left - 5) + "\" y1=\"" + Number(ty) +
           "\" x2=\"" + Number(left) + "\" y2=\"" + Number(ty) +
           "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    svg += Text(left - 8, ty + 4, std::to_string(tick), "text-anchor=\"end\"");
  }
  svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(plot_top) +
         "\" x2=\"" + Number(left) + "\" y2=\"" + Number(plot_bottom) +
         "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  if (panel.axis_from > 0) {
    // The break mark: two slanted strokes across the axis above its foot
    // on a white gap, so that the cut axis is not read as one from 0.
    const double y = plot_bottom - 9;
    svg += "<g class=\"axis-break\"><title>" +
           Xml(Format("os przerwana: od %.0f %%", panel.axis_from)) +
           "</title><rect x=\"" + Number(left - 7) + "\" y=\"" + Number(y - 3) +
           "\" width=\"14\" height=\"6\" "
           "fill=\"#ffffff\"/><path d=\"M" +
           Number(left - 7) + " " + Number(y - 1) + "l14 -4M" +
           Number(left - 7) + " " + Number(y + 4) +
           "l14 -4\" stroke=\"#000000\" "
           "stroke-width=\"1.2\" fill=\"none\"/></g>\n";
  }
  return svg;
}

// One bar from `bar_x` with its spread, its value, its star and its
// baseline.
std::string Bar_svg(const Chart_layout::Bar& bar, double bar_x,
                    double plot_bottom,
                    const std::function<double(double)>& y_of) {
  std::string svg;
  const Summary_block& b = *bar.block;
  const double mean = Accuracy(b);
  const double top = y_of(mean);
  const double centre = bar_x + kBarWidth / 2;
  svg += "<rect class=\"bar\" x=\"" + Number(bar_x) + "\" y=\"" + Number(top) +
         "\" width=\"" + Number(kBarWidth) + "\" height=\"" +
         Number(plot_bottom - top) + "\" fill=\"" +
         kLearnerColour[b.learner - 1] + "\"><title>" +
         Xml(Learner_name(b.learner) + ", " + Group_method(b) + ": " +
             b.accuracy) +
         "</title></rect>\n";
  double above = top;
  if (bar.baseline) above = std::min(above, y_of(*bar.baseline) - 3);
  if (!b.deviation.empty()) {
    const double spread = Text_to_number(b.deviation);
    const double high = y_of(mean + spread);
    const double low = y_of(mean - spread);
    above = std::min(above, high);
    svg += "<path d=\"M" + Number(centre) + " " + Number(low) + "V" +
           Number(high) + "M" + Number(centre - 6) + " " + Number(high) +
           "h12M" + Number(centre - 6) + " " + Number(low) +
           "h12\" stroke=\"#222222\" stroke-width=\"1.5\" "
           "fill=\"none\"/>\n";
  }
  svg += Text(centre, above - 5, b.accuracy,
              std::string("text-anchor=\"middle\" font-size=\"10\"") +
                  (bar.best ? " font-weight=\"bold\"" : ""));
  if (bar.best) svg += Star(centre, above - 23, 6);
  if (bar.baseline) {
    svg += Baseline_mark(
        bar_x - 3, bar_x + kBarWidth + 3, y_of(*bar.baseline), "baseline",
        "klasa wiekszosciowa: " + Format("%.2f", *bar.baseline) + " %");
  }
  return svg;
}

// One panel: its title, its axis, its bars and the labels of its groups.
std::string Panel_svg(const Chart_layout::Panel& panel, bool several) {
  std::string svg;
  const double plot_top = panel.top + (several ? 20 : 0) + kHeadroom;
  const double plot_bottom = plot_top + kPlotHeight;
  const double from = panel.axis_from;
  const std::function<double(double)> y_of = [&](double percent) {
    return plot_bottom - (std::clamp(percent, from, 100.0) - from) /
                             (100.0 - from) * kPlotHeight;
  };
  const double left = panel.x;
  svg += "<g class=\"panel\">\n";
  if (several) {
    svg += Text(left + panel.width / 2, panel.top + 12, panel.title,
                "text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\"");
  }
  svg += Axis_svg(panel, plot_top, plot_bottom, y_of);
  if (panel.groups.empty()) {
    svg += Text(left + panel.width / 2, (plot_top + plot_bottom) / 2,
                "brak blokow WYNIK",
                "text-anchor=\"middle\" font-size=\"13\" fill=\"#555555\"");
  }
  for (std::size_t g = 0; g < panel.groups.size(); ++g) {
    const Group& group = panel.groups[g];
    const double group_x = left + group.x;
    const double bars = static_cast<double>(group.bars.size());
    double bar_x =
        group_x + (group.width - (bars * kBarWidth + (bars - 1) * kBarGap)) / 2;
    for (const Chart_layout::Bar& bar : group.bars) {
      svg += Bar_svg(bar, bar_x, plot_bottom, y_of);
      bar_x += kBarWidth + kBarGap;
    }
    double label_y = plot_bottom + 18;
    for (const std::string& line : group.label) {
      svg += Text(group_x + group.width / 2, label_y, line,
                  "text-anchor=\"middle\"");
      label_y += kLabelLine;
    }
    // A tick between two groups.
    if (g > 0) {
      svg += "<line x1=\"" + Number(group_x) + "\" y1=\"" +
             Number(plot_bottom) + "\" x2=\"" + Number(group_x) + "\" y2=\"" +
             Number(plot_bottom + 8) +
             "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    }
  }
  svg += "</g>\n";
  return svg;
}

}  // namespace

Chart_layout Bar_chart_layout(const std::vector<Result_file>& files) {
  Chart_layout chart;
  bool by_result_file = false;
  // The files by their names; the paths as given in the SVG's title.
  const std::vector<std::string> labels =
      Short_names(File_labels(files, &by_result_file));
  const std::vector<Row> rows = Rows(files, labels);
  chart.several = files.size() > 1;
  chart.panels = Panels(files, rows, chart.several);

  const std::vector<std::string> names = Data_file_names(files);
  for (const std::string& name : names) {
    chart.title += (chart.title.empty() ? "" : ", ") + name;
  }
  for (const Row& row : rows) chart.learners[row.block->learner - 1] = true;
  chart.any_bar = !rows.empty();
  // The legend's baseline entry where a mark is drawn: not for baselines
  // all below cut axes.
  for (const Chart_layout::Panel& panel : chart.panels) {
    for (const Group& group : panel.groups) {
      for (const Chart_layout::Bar& bar : group.bars) {
        chart.baselines = chart.baselines || bar.baseline.has_value();
      }
    }
  }
  chart.notes = Axis_notes(chart.panels);
  chart.rows = Panel_rows(chart.panels);
  chart.width = Chart_width(
      chart, static_cast<double>(Width(chart.title)) * 16 * kCharWidth);
  const std::size_t per_line = static_cast<std::size_t>(
      std::max(10.0, (chart.width - 2 * kMargin) / (16 * kCharWidth)));
  chart.title_lines = Title_lines(names, per_line);
  chart.legend_y = 28 + 20 * static_cast<double>(chart.title_lines.size());
  chart.height = Place_rows(chart);
  return chart;
}

std::string Svg_text(const std::vector<Result_file>& files) {
  const Chart_layout chart = Bar_chart_layout(files);
  const double width = chart.width;
  const double height = chart.height;
  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
         Number(width) + " " + Number(height) +
         "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + Xml(chart.title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" fill=\"#ffffff\"/>\n";
  for (std::size_t i = 0; i < chart.title_lines.size(); ++i) {
    svg +=
        Text(width / 2, 28 + 20 * static_cast<double>(i), chart.title_lines[i],
             "text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\"");
  }
  svg += Legend_svg(chart);
  for (const double top : chart.row_top) {
    const double plot_top = top + (chart.several ? 20 : 0) + kHeadroom;
    const double middle = plot_top + kPlotHeight / 2;
    const double axis_x = kMargin + 10;
    svg +=
        Text(axis_x, middle, "Dokladnosc klasyfikowania [%]",
             "text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 " +
                 Number(axis_x) + " " + Number(middle) + ")\"");
  }
  for (const Chart_layout::Panel& panel : chart.panels) {
    svg += Panel_svg(panel, chart.several);
  }
  svg += "</svg>\n";
  return svg;
}

std::size_t Text_width(std::string_view text) { return Width(text); }

std::string Xml_escaped(std::string_view text) { return Xml(text); }

std::string Html_escaped(std::string_view text) { return Xml(text, true); }

std::vector<std::string> Short_names(const std::vector<std::string>& paths) {
  // The start of each trailing part of `path` after a '/' (or a '\'),
  // the last part first; the whole path last.
  const auto starts = [](const std::string& path) {
    std::vector<std::size_t> at;
    std::size_t end = path.size();
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    for (std::size_t i = end; i > 0; --i) {
      if ((path[i - 1] == '/' || path[i - 1] == '\\') && i < end) {
        at.push_back(i);
      }
    }
    at.push_back(0);
    return at;
  };
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    std::string name = path;
    for (std::size_t from : starts(path)) {
      const std::string tail = path.substr(from);
      // Unique when no other path ends in it after a separator.
      const bool unique = std::none_of(
          paths.begin(), paths.end(), [&](const std::string& other) {
            if (other == path || other.size() < tail.size()) return false;
            const std::size_t cut = other.size() - tail.size();
            return other.compare(cut, std::string::npos, tail) == 0 &&
                   (cut == 0 || other[cut - 1] == '/' ||
                    other[cut - 1] == '\\');
          });
      if (unique && !tail.empty()) {
        name = tail;
        break;
      }
    }
    names.push_back(name);
  }
  return names;
}

std::string Shortened_text(const std::string& text, std::size_t limit) {
  return Shortened(text, limit);
}

const char* Learner_colour(int learner) {
  return kLearnerColour[std::clamp(learner, 1, 4) - 1];
}

std::string Splits_csv_text(const std::vector<Result_file>& files) {
  std::string text =
      "plik_wynikowy,plik_danych,algorytm,podobienstwo,metoda,podzial,"
      "przypadki_testowe,przypadki_w_cd,dokladnosc,klasa_wiekszosciowa,"
      "zbalansowana_dokladnosc,makro_f1,kappa,nierozstrzygniete\n";
  for (const Result_file& file : files) {
    for (const Summary_block& b : file.blocks) {
      for (std::size_t s = 0; s < b.splits.size(); ++s) {
        const Split_score& split = b.splits[s];
        Measure_fields measures;
        if (b.measures && s < b.measures->splits.size()) {
          measures = Fields_of(
              b.measures->splits[s],
              s < b.measures->split_baselines.size()
                  ? std::optional<double>(b.measures->split_baselines[s])
                  : std::nullopt);
        }
        const std::string fields[] = {file.path,
                                      file.data_file,
                                      Learner_name(b.learner),
                                      Similarity_label(b.similarity),
                                      Method_text(b),
                                      split.number,
                                      split.test_examples,
                                      split.cd_size,
                                      split.accuracy,
                                      measures.baseline,
                                      measures.balanced,
                                      measures.macro_f1,
                                      measures.kappa,
                                      measures.undecided};
        text += Csv_line(fields);
      }
    }
  }
  return text;
}

std::string Csv_row(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += Csv_field(fields[i]);
  }
  return line + '\n';
}

}  // namespace qen
