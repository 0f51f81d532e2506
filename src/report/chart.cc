/*
 * Builds two SVG pictures as strings: mean ranks on one axis with bars over the learners that do
 * not differ, and split accuracies as rows of dots. Both functions first estimate label widths to
 * fix the layout, then map values to pixels through a local x_of, and append elements in drawing
 * order, so later ones cover earlier ones. The helpers print coordinates with one decimal and
 * escape text content, while attribute strings pass through as given. Cd_svg expects a Rank_table
 * whose order, groups and mean ranks are filled; Strip_svg reads the blocks of the result files
 * directly.
 */
#include "report/chart.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "report/report.h"

namespace qen {
namespace {

// The blank border in pixels at the left and right edge of both charts.
constexpr double kMargin = 24;
// A generous width of one character per pixel of font size.
constexpr double kCharWidth = 0.62;

std::string Number(double x) { return Format("%.1f", x); }

double Text_length(const std::string& text, double font) {
  return static_cast<double>(Text_width(text)) * font * kCharWidth;
}

// Only `text` is escaped. `attributes` goes into the tag unchanged, so callers pass complete,
// well-formed attribute text.
std::string Text(double x, double y, const std::string& text,
                 const std::string& attributes) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" +
         Xml_escaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2,
                 const std::string& attributes) {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" +
         Number(x2) + "\" y2=\"" + Number(y2) + "\" " + attributes + "/>\n";
}

// Leaves the svg element open, so each caller ends its string with the closing tag. The white
// rectangle comes first and therefore lies behind all that is drawn later.
std::string Head(double width, double height, const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
         Number(width) + " " + Number(height) +
         "\" font-family=\"sans-serif\" font-size=\"11\">\n<title>" +
         Xml_escaped(title) + "</title>\n<rect x=\"0\" y=\"0\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) +
         "\" fill=\"#ffffff\"/>\n";
}

}  // namespace

// Needs at least one learner, since k - 1 is unsigned. The vertical layout runs from the title
// through the critical difference, the axis at 92 and the group bars down to the rows of names.
std::string Cd_svg(const Rank_table& table) {
  const std::size_t k = table.learners.size();
  const std::vector<double>& mean = table.friedman.mean_rank;
  // With an odd number the extra learner goes to the left: 5 learners give 3 names on the left and
  // 2 on the right.
  const std::size_t left_count = (k + 1) / 2;
  auto label = [&](std::size_t position) {
    const std::size_t j = table.order[position];
    return table.learners[j] + Format(" (%.2f)", mean[j]);
  };
  double left_labels = 0;
  double right_labels = 0;
  for (std::size_t p = 0; p < k; ++p) {
    (p < left_count ? left_labels : right_labels) = std::max(
        p < left_count ? left_labels : right_labels, Text_length(label(p), 12));
  }
  const double axis_left = kMargin + left_labels + 24;
  // At least 360 pixels, and 90 for each step between whole ranks once that is more: 5 learners
  // give 360, 6 give 450.
  const double axis_length = std::max(360.0, 90.0 * static_cast<double>(k - 1));
  const double axis_right = axis_left + axis_length;
  const double width = std::ceil(axis_right + 24 + right_labels + kMargin);
  // Kept at 2 or more, because x_of divides by last - 1.
  const double last = static_cast<double>(std::max<std::size_t>(k, 2));
  // Rank 1 falls on the left end and `last` on the right; ranks beyond are held at the ends. With
  // 5 learners and 360 pixels, rank 2.5 lies 1.5 / 4 * 360 = 135 pixels from the left end.
  auto x_of = [&](double rank) {
    return axis_left +
           (std::clamp(rank, 1.0, last) - 1) / (last - 1) * axis_length;
  };
  const bool wilcoxon = table.post_hoc == Post_hoc::kWilcoxonHolm;
  std::string title =
      Format("Srednie rangi (%zu plikow danych), ", table.data_files.size()) +
      (wilcoxon ? "grupy z testu Wilcoxona z poprawka Holma 0.05"
                : "roznica krytyczna Nemenyi 0.05");
  if (table.measure != Measure::kAccuracy) {
    title += std::string(", miara: ") + Measure_label(table.measure);
  }
  const double axis_y = 92;
  const double groups_y = axis_y + 16;
  // Each group bar takes 10 pixels, so the names start below the last bar: two groups give 108 +
  // 20 + 18 = 146.
  const double labels_y =
      groups_y + 10 * static_cast<double>(table.groups.size()) + 18;
  const double rows = static_cast<double>(std::max(left_count, k - left_count));
  const double height = std::ceil(labels_y + 20 * rows + 12);

  std::string svg = Head(width, height, title);
  svg += Text(width / 2, 22, title,
              "text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\"");
  if (wilcoxon) {
    // No critical difference: the groups come from the tests of pairs.
    svg += Text(width / 2, 46,
                "bez CD: w grupie zadne dwa nie roznia sie istotnie (Wilcoxon, "
                "p Holm)",
                "class=\"post-hoc\" text-anchor=\"middle\" font-size=\"11\"");
  } else {
    // The critical difference above the axis, from rank 1.
    const double cd_end = x_of(1 + table.cd);
    // x_of stops the bar at the end of the axis, so the text has to say when the true length is
    // greater: with 3 learners and a CD of 2.5 the bar would reach 3.5 but ends at 3.
    const std::string cd_text =
        Format("CD = %.3f", table.cd) +
        (1 + table.cd > last ? " (dluzsza niz os)" : "");
    svg += "<g class=\"cd-mark\">\n";
    svg +=
        Line(x_of(1), 50, cd_end, 50, "stroke=\"#c00000\" stroke-width=\"2\"");
    svg +=
        Line(x_of(1), 45, x_of(1), 55, "stroke=\"#c00000\" stroke-width=\"2\"");
    svg +=
        Line(cd_end, 45, cd_end, 55, "stroke=\"#c00000\" stroke-width=\"2\"");
    svg += Text((x_of(1) + cd_end) / 2, 42, cd_text,
                "text-anchor=\"middle\" font-size=\"12\" fill=\"#c00000\"");
    svg += "</g>\n";
  }
  // The rank axis with a tick at every whole and half rank.
  svg += Line(axis_left, axis_y, axis_right, axis_y,
              "stroke=\"#000000\" stroke-width=\"1.5\"");
  // Counts in half ranks to keep the loop in whole numbers: tick 2 is rank 1, tick 5 is rank 2.5.
  // An even tick is a whole rank and gets the longer mark and a number.
  for (std::size_t tick = 2; tick <= 2 * static_cast<std::size_t>(last);
       ++tick) {
    const double rank = static_cast<double>(tick) / 2;
    const bool whole = tick % 2 == 0;
    svg += Line(x_of(rank), axis_y, x_of(rank), axis_y - (whole ? 8 : 4),
                "stroke=\"#000000\" stroke-width=\"1\"");
    if (whole) {
      svg += Text(x_of(rank), axis_y - 12, Format("%zu", tick / 2),
                  "text-anchor=\"middle\" font-size=\"12\"");
    }
  }
  // The groups without a significant difference.
  for (std::size_t g = 0; g < table.groups.size(); ++g) {
    // `first` and `last` are positions in the sorted order, not columns, so the mean rank is
    // looked up through `order`. The 4 extra pixels at each end keep the bar visible when the two
    // means coincide.
    const Rank_group& group = table.groups[g];
    const double y = groups_y + 10 * static_cast<double>(g);
    svg += Line(x_of(mean[table.order[group.first]]) - 4, y,
                x_of(mean[table.order[group.last]]) + 4, y,
                "class=\"cd-group\" stroke=\"#000000\" stroke-width=\"4\" "
                "stroke-linecap=\"round\"");
  }
  // The learners: the better half named on the left, the rest on the
  // right, each joined to its rank by a line.
  for (std::size_t p = 0; p < k; ++p) {
    const std::size_t j = table.order[p];
    // Rows on the right count from the worst learner upwards: of 5 learners, position 4 gets row 0
    // and position 3 gets row 1. The outermost learner on each side thus has the shortest drop,
    // and the joining lines do not cross.
    const bool left = p < left_count;
    const double row =
        left ? static_cast<double>(p) : static_cast<double>(k - 1 - p);
    const double y = labels_y + 20 * row;
    const double x = x_of(mean[j]);
    const double end = left ? axis_left - 12 : axis_right + 12;
    svg += "<g class=\"cd-learner\">\n";
    svg += "<path d=\"M" + Number(x) + " " + Number(axis_y) + "V" + Number(y) +
           "H" + Number(end) +
           "\" stroke=\"#444444\" stroke-width=\"1\" fill=\"none\"/>\n";
    svg += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(axis_y) +
           "\" r=\"3.5\" fill=\"#000000\"/>\n";
    svg += Text(left ? end - 4 : end + 4, y + 4, label(p),
                std::string("font-size=\"12\" text-anchor=\"") +
                    (left ? "end" : "start") + "\"");
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

// A strip points at its block inside `files` instead of copying it. `labels` must have an entry
// for each file when there are several, as the label then starts with the file's name.
std::string Strip_svg(const std::vector<Result_file>& files,
                      const std::vector<std::string>& labels) {
  struct Strip {
    std::string label;
    const Summary_block* block;
  };
  std::vector<Strip> strips;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const Summary_block& b : files[f].blocks) {
      if (b.splits.empty()) continue;
      std::string label = Learner_name(b.learner) + " " +
                          Similarity_label(b.similarity) + ", " +
                          Method_text(b);
      if (files.size() > 1) label = labels[f] + ": " + label;
      strips.push_back({label, &b});
    }
  }
  double label_width = 120;
  for (const Strip& strip : strips) {
    label_width = std::max(label_width, Text_length(strip.label, 11));
  }
  // The label column is 120 to 520 pixels wide, so one very long label cannot push the plot away.
  const double plot_left = kMargin + std::min(label_width, 520.0) + 12;
  const double plot_width = 500;
  const double top = 44;
  const double row_height = 22;
  const double plot_bottom =
      top + row_height * static_cast<double>(strips.size());
  const double width = std::ceil(plot_left + plot_width + kMargin);
  const double height = std::ceil(plot_bottom + 44);
  auto x_of = [&](double percent) {
    return plot_left + std::clamp(percent, 0.0, 100.0) / 100.0 * plot_width;
  };
  const std::string title = "Dokladnosc poszczegolnych podzialow";
  std::string svg = Head(width, height, title);
  svg += Text(width / 2, 22, title,
              "text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\"");
  for (int tick = 0; tick <= 100; tick += 10) {
    svg += Line(x_of(tick), top, x_of(tick), plot_bottom,
                std::string("stroke=\"") + (tick == 0 ? "#000000" : "#dddddd") +
                    "\" stroke-width=\"1\"");
    svg += Text(x_of(tick), plot_bottom + 16, std::to_string(tick),
                "text-anchor=\"middle\"");
  }
  svg += Line(plot_left, plot_bottom, plot_left + plot_width, plot_bottom,
              "stroke=\"#000000\" stroke-width=\"1\"");
  svg += Text(plot_left + plot_width / 2, plot_bottom + 34,
              "Dokladnosc klasyfikowania [%]",
              "text-anchor=\"middle\" font-size=\"12\"");
  for (std::size_t s = 0; s < strips.size(); ++s) {
    const Summary_block& b = *strips[s].block;
    const double y = top + row_height * (static_cast<double>(s) + 0.5);
    // Cuts the label to what fits in the 520 pixels allowed above: 520 / (11 * 0.62) gives 76
    // characters.
    const std::string label = Shortened_text(
        strips[s].label, static_cast<std::size_t>(520 / (11 * kCharWidth)));
    svg += "<g class=\"strip\">\n";
    svg += Text(plot_left - 12, y + 4, label, "text-anchor=\"end\"");
    // The vertical offset depends on the index alone and repeats every five splits: -4, -2, 0, 2,
    // 4 pixels. The cast to int comes before the subtraction because i is unsigned.
    for (std::size_t i = 0; i < b.splits.size(); ++i) {
      // Equal accuracies are spread a little up and down.
      const double offset =
          static_cast<double>(static_cast<int>(i % 5) - 2) * 2;
      // The title inside the circle is what a browser shows as a tooltip, here the split's number
      // and its accuracy as written.
      svg += "<circle class=\"split\" cx=\"" +
             Number(x_of(Text_to_number(b.splits[i].accuracy))) + "\" cy=\"" +
             Number(y + offset) + "\" r=\"3.5\" fill=\"" +
             Learner_colour(b.learner) + "\" fill-opacity=\"0.6\"><title>" +
             Xml_escaped("podzial " + b.splits[i].number + ": " +
                         b.splits[i].accuracy) +
             "</title></circle>\n";
    }
    // Placed at the accuracy the block itself states, not at an average worked out from the dots,
    // and drawn after them so that they do not hide it.
    const double mean = x_of(Text_to_number(b.accuracy));
    svg +=
        Line(mean, y - 8, mean, y + 8, "stroke=\"#000000\" stroke-width=\"2\"");
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace qen
