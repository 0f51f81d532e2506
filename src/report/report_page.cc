// Over 700 lines: the sections of the page (tables, comparisons, ranks,
// the Bayesian bars, the measures) share the cells, shades and escapes of
// this file.
#include "report/report_page.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"
#include "report/chart.h"
#include "report/repetitions.h"
#include "report/report.h"

namespace qen {
namespace {

// Text of the page: escaped, its line feeds kept (a <pre> shows them).
std::string H(std::string_view text) { return Html_escaped(text); }

// An SVG document as an element of the page.
std::string Inline(const std::string& svg, const char* id) {
  // Works on a copy because the XML declaration has to go: it may stand only at the very start of
  // an XML document, not inside a page. rfind at position 0 is a test for the beginning. Without a
  // line feed, npos + 1 wraps to 0 and nothing is erased.
  std::string element = svg;
  if (element.rfind("<?xml", 0) == 0) element.erase(0, element.find('\n') + 1);
  return std::string("<div class=\"chart\" id=\"") + id + "\">\n" + element +
         "</div>\n";
}

// `label` (one of `labels`) by its name in `shown`; as it is when it is
// none of them.
std::string Shown(const std::string& label,
                  const std::vector<std::string>& labels,
                  const std::vector<std::string>& shown) {
  // The two lists are parallel, so the position found in one is the index into the other. For
  // equal labels the first position counts.
  const auto at = std::find(labels.begin(), labels.end(), label);
  return at == labels.end()
             ? label
             : shown[static_cast<std::size_t>(at - labels.begin())];
}

// The footnote that gives the path of every file shown by a shorter name.
std::string Paths_note(const std::vector<std::string>& labels,
                       const std::vector<std::string>& shown) {
  std::string items;
  // Labels already listed. Several result files can carry the same label, and each path is to
  // appear once.
  std::vector<std::string> done;
  for (std::size_t f = 0; f < labels.size(); ++f) {
    // A label that was not shortened needs no explanation, so with no short names at all the note
    // is left out completely.
    if (labels[f] == shown[f] ||
        std::find(done.begin(), done.end(), labels[f]) != done.end()) {
      continue;
    }
    done.push_back(labels[f]);
    items += "<li><b>" + Xml_escaped(shown[f]) + "</b>: <code>" +
             Xml_escaped(labels[f]) + "</code></li>\n";
  }
  return items.empty() ? ""
                       : "<p class=\"note\" id=\"paths\">Pliki pod swoimi "
                         "nazwami; ich sciezki, jak je podano:</p>\n<ul "
                         "class=\"note\">\n" +
                             items + "</ul>\n";
}

// A heading that does not own its text: the string behind `name` must live until Table returns.
// `numeric` decides both the alignment and how the script sorts.
struct Column {
  const char* name;
  bool numeric;
};

// Takes plain text and escapes it itself, so callers must not pass markup or text already escaped.
// A row may have fewer cells than `columns` but not more, since the cell's index also picks its
// column. An empty `id` leaves the attribute out.
std::string Table(const char* id, const std::vector<Column>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
  std::string html = std::string("<table class=\"sortable\"") +
                     (id[0] != '\0' ? std::string(" id=\"") + id + "\"" : "") +
                     ">\n<thead><tr>";
  for (const Column& column : columns) {
    // The script reads data-type at each click: "num" compares by parseFloat, anything else as
    // text.
    html += std::string("<th data-type=\"") +
            (column.numeric ? "num" : "text") +
            "\" title=\"kliknij, aby sortowac\">" + H(column.name) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) {
      html += std::string("<td") +
              (columns[c].numeric ? " class=\"num\"" : "") + ">" + H(row[c]) +
              "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// A raw string, so the "\25B2" of the sort arrows reaches the browser as a CSS escape. The :empty
// rules hide the two message blocks only while there is nothing between their tags, not even a
// line feed.
constexpr char kStyle[] = R"(<style>
body { font-family: sans-serif; margin: 1.5em; color: #111; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; }
th { background: #eee; cursor: pointer; user-select: none; }
th[data-dir="asc"]::after { content: " \25B2"; }
th[data-dir="desc"]::after { content: " \25BC"; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.chart { overflow-x: auto; } .chart svg { max-width: none; }
pre { white-space: pre-wrap; } p.note { white-space: pre-line; }
.note { color: #444; } #errors:empty, #selftest:empty { display: none; }
#errors { color: #b00; }
</style>
)";

// Sorting by a click on a header; the self-check of "#selftest".
constexpr char kScript[] = R"(<script>
(function () {
  "use strict";
  var errors = document.getElementById("errors");
  window.addEventListener("error", function (event) {
    errors.textContent += "blad skryptu: " + event.message + "\n";
  });
  function value(row, column, numeric) {
    var text = row.cells[column].textContent.trim();
    if (!numeric) return text;
    var number = parseFloat(text);
    return isNaN(number) ? -Infinity : number;
  }
  function sort(table, column) {
    var header = table.tHead.rows[0].cells[column];
    var numeric = header.getAttribute("data-type") === "num";
    var direction = header.getAttribute("data-dir") === "asc" ? "desc" : "asc";
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell) {
      cell.removeAttribute("data-dir");
    });
    header.setAttribute("data-dir", direction);
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.forEach(function (row, index) { row.setAttribute("data-index", index); });
    rows.sort(function (a, b) {
      var x = value(a, column, numeric), y = value(b, column, numeric);
      var order = x < y ? -1 : x > y ? 1 :
          a.getAttribute("data-index") - b.getAttribute("data-index");
      return direction === "asc" ? order : -order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  }
  Array.prototype.forEach.call(document.querySelectorAll("table.sortable"),
    function (table) {
      Array.prototype.forEach.call(table.tHead.rows[0].cells,
        function (header, column) {
          header.addEventListener("click", function () { sort(table, column); });
        });
    });
  if (window.location.hash !== "#selftest") return;
  var table = document.getElementById("summary");
  var headers = table.tHead.rows[0].cells;
  var column = -1;
  for (var i = 0; i < headers.length; ++i) {
    if (headers[i].textContent === "Dokladnosc") column = i;
  }
  function accuracies() {
    return Array.prototype.map.call(table.tBodies[0].rows, function (row) {
      return parseFloat(row.cells[column].textContent);
    });
  }
  function ordered(list, rising) {
    for (var k = 1; k < list.length; ++k) {
      if (rising ? list[k] < list[k - 1] : list[k] > list[k - 1]) return false;
    }
    return true;
  }
  headers[column].click();
  var rising = ordered(accuracies(), true);
  headers[column].click();
  var falling = ordered(accuracies(), false);
  function count(selector) { return document.querySelectorAll(selector).length; }
  // The figures under the ranks as rendered: their lines, none of them
  // with a '?' for a lost line break, and the block within the page.
  function ranks() {
    var block = document.getElementById("ranks-text");
    if (!block) return "";
    var lines = block.textContent.split("\n").filter(function (line) {
      return line.trim() !== "";
    });
    return " linie_rang=" + lines.length +
      " bez_pytajnikow=" + (block.textContent.indexOf("?") < 0) +
      " rangi_w_szerokosci=" +
      (block.getBoundingClientRect().right <=
       document.documentElement.clientWidth);
  }
  document.getElementById("selftest").textContent =
    "wiersze=" + table.tBodies[0].rows.length +
    " rosnaco=" + rising + " malejaco=" + falling +
    " slupki=" + count("#chart rect.bar") +
    " podzialy=" + count("#splits circle.split") +
    " cd=" + count("#cd g.cd-learner") +
    " grupy=" + count("#cd line.cd-group") + ranks();
})();
</script>
)";

// The table of the result blocks, one row each. The self-check in the script finds it by the id
// "summary" and its accuracy column by the heading "Dokladnosc", so renaming either breaks that
// check.
std::string Summary_table(const std::vector<Result_file>& files,
                          const std::vector<std::string>& labels,
                          bool by_result_file) {
  // The order here must match the order of the cells pushed below. The first heading changes with
  // `by_result_file`, which File_labels sets along with the labels.
  std::vector<Column> columns = {
      {by_result_file ? "Plik wynikowy" : "Plik danych", false},
      {"Algorytm", false},
      {"Podobienstwo", false},
      {"Metoda testowania", false},
      {"Przypadki", true},
      {"Srednio w CD", true},
      {"Dokladnosc", true},
      {"Odchylenie", true},
      {"Najlepsza", false}};
  std::vector<std::vector<std::string>> rows;
  // Indexed like the data: marks[f][k] belongs to block k of file f.
  const std::vector<std::vector<bool>> marks = Best_blocks(files);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<bool>& best = marks[f];
    for (std::size_t k = 0; k < files[f].blocks.size(); ++k) {
      const Summary_block& b = files[f].blocks[k];
      // The figures are the texts from the file, not numbers formatted again. An empty deviation
      // is shown as "-", which parseFloat cannot read; the script then uses -Infinity, so such
      // rows sort below the others.
      rows.push_back(
          {labels[f], Learner_name(b.learner), Similarity_label(b.similarity),
           Method_text(b), b.examples, b.cd_mean, b.accuracy,
           b.deviation.empty() ? "-" : b.deviation, best[k] ? "*" : ""});
    }
  }
  return Table("summary", columns, rows);
}

// ---- the Bayesian comparisons

constexpr char kBayesStyle[] = R"(<style>
table.bayes td { vertical-align: middle; }
table.bayes th { cursor: default; }
svg.bayes-bar { vertical-align: middle; margin-right: 0.5em; }
.bayes-key, .bayes-value { white-space: nowrap; margin-right: 0.8em; }
.bayes-swatch { display: inline-block; width: 0.8em; height: 0.8em;
  margin-right: 0.3em; vertical-align: baseline; }
</style>
)";

// What the page's self-check adds about the bars of the probabilities:
// their count, their parts and whether every one lies within the page.
constexpr char kBayesScript[] = R"(<script>
(function () {
  "use strict";
  if (window.location.hash !== "#selftest") return;
  var bars = document.querySelectorAll("svg.bayes-bar");
  if (bars.length === 0) return;
  var width = document.documentElement.clientWidth;
  var inside = Array.prototype.every.call(bars, function (bar) {
    var box = bar.getBoundingClientRect();
    return box.width > 0 && box.right <= width;
  });
  document.getElementById("selftest").textContent +=
    " paski_bayes=" + bars.length +
    " czesci_bayes=" + document.querySelectorAll("svg.bayes-bar rect").length +
    " paski_w_szerokosci=" + inside;
})();
</script>
)";

// Index 0, 1 and 2 mean A better, equivalent and B better. The names below and the values in
// Bayes_cell use the same order, so the three lists must change together.
constexpr const char* kBayesColour[3] = {"#0072B2", "#BBBBBB", "#D55E00"};
constexpr const char* kBayesName[3] = {"P(A lepszy)", "P(rownowazne)",
                                       "P(B lepszy)"};

// The three probabilities as one bar of three parts, A better from the
// left, B better from the right, each part titled with its value; the
// values beside it as text, each after its colour.
std::string Bayes_cell(const Bayes_probabilities& p) {
  // Must equal the width and the viewBox written in the svg tag below, or the parts would not fill
  // the bar.
  constexpr double kWidth = 240;
  const double values[3] = {p.a_better, p.equivalent, p.b_better};
  std::string html =
      "<svg class=\"bayes-bar\" xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"240\" height=\"14\" viewBox=\"0 0 240 14\">";
  // The left edge of the next part. For 0.70, 0.20 and 0.10 the parts are 168, 48 and 24 wide and
  // begin at 0, 168 and 216.
  double x = 0;
  std::string texts;
  for (int i = 0; i < 3; ++i) {
    // The "~" marks a value whose computation did not converge; it appears in the tooltip and in
    // the text beside the bar.
    const std::string value =
        (p.converged ? "" : "~") + Format("%.3f", values[i]);
    // Only the drawing is clamped, so a value slightly outside 0 to 1 cannot give a negative
    // width. The text shows the value as it came.
    const double width = std::clamp(values[i], 0.0, 1.0) * kWidth;
    html += "<rect x=\"" + Format("%.2f", x) + "\" y=\"0\" width=\"" +
            Format("%.2f", width) + "\" height=\"14\" fill=\"" +
            kBayesColour[i] + "\"><title>" + kBayesName[i] + " = " + value +
            "</title></rect>";
    x += width;
    texts += std::string(
                 "<span class=\"bayes-value\"><span "
                 "class=\"bayes-swatch\" style=\"background:") +
             kBayesColour[i] + "\"></span>" + value + "</span>";
  }
  return html + "</svg>" + texts;
}

// One line of Bayes_table. The three strings are plain text and are escaped when the table is
// built.
struct Bayes_row {
  std::string a, b, difference;
  Bayes_probabilities p;
};

// A table of the bars under its header line, with the key of the colours.
std::string Bayes_table(const std::string& header,
                        const std::vector<Bayes_row>& rows) {
  // The key is written once above the table, so that the bars need no labels of their own. The
  // table lacks the class "sortable", as its last column is a picture, and so the script attaches
  // no clicks to it.
  std::string html = "<p>" + H(header) + "</p>\n<p class=\"note\">";
  for (int i = 0; i < 3; ++i) {
    html += std::string(
                "<span class=\"bayes-key\"><span "
                "class=\"bayes-swatch\" style=\"background:") +
            kBayesColour[i] + "\"></span>" + kBayesName[i] + "</span>";
  }
  html +=
      "</p>\n<table class=\"bayes\">\n<thead><tr><th>A</th><th>B</th>"
      "<th>Roznica</th><th>P(A lepszy), P(rownowazne), P(B "
      "lepszy)</th></tr></thead>\n<tbody>\n";
  for (const Bayes_row& row : rows) {
    html += "<tr><td>" + H(row.a) + "</td><td>" + H(row.b) +
            "</td><td class=\"num\">" + H(row.difference) + "</td><td>" +
            Bayes_cell(row.p) + "</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// The correlated Bayesian t-test of a group, or why it has none.
std::string Group_bayes(const Split_group& group) {
  const std::string header = Correlated_t_header(group);
  // An empty header means that there is nothing to say about this group, not even a reason.
  if (header.empty()) return "";
  // The first pair speaks for the group: without a result there, the header holds the reason and
  // is shown as a note. front() needs at least one pair, and Comparisons leaves groups without
  // pairs before calling this.
  if (!group.pairs.front().bayes) {
    return "<p class=\"note\">" + H(header) + "</p>\n";
  }
  std::vector<Bayes_row> rows;
  for (const Pair_comparison& pair : group.pairs) {
    // A single pair may still lack a result; it is left out while the others are shown.
    if (!pair.bayes) continue;
    rows.push_back({Treatment_name(*pair.first), Treatment_name(*pair.second),
                    Format("%+.2f", pair.mean_difference), pair.bayes->p});
  }
  return Bayes_table(header, rows);
}

// The Bayesian signed-rank test under the ranks.
std::string Ranks_bayes(const Rank_table& table, const Bayes_ranks& bayes) {
  std::vector<Bayes_row> rows;
  for (const Bayes_rank_pair& pair : bayes.pairs) {
    // The pairs hold column numbers of the rank table, so `bayes` must have been computed from
    // this same `table`.
    rows.push_back({table.learners[pair.first], table.learners[pair.second],
                    Format(bayes.measure == Measure::kKappa ? "%+.4f" : "%+.2f",
                           pair.mean_difference),
                    pair.p});
  }
  return Bayes_table(Bayesian_ranks_header(table, bayes), rows) +
         "<p class=\"note\">" + H(kSignedRankNote) + "</p>\n";
}

// Builds a heading, the basis of the verdicts, a table and the Bayesian part for every group of
// evaluations tested on the same splits. `labels` are the names stored in the comparisons, `shown`
// the short ones for the page.
std::string Comparisons(const std::vector<File_comparison>& comparisons,
                        const std::vector<std::string>& labels,
                        const std::vector<std::string>& shown) {
  std::string html;
  for (const File_comparison& compared : comparisons) {
    // A copy, so that the label can be replaced by its short form while the caller's data stays as
    // it is.
    File_comparison comparison = compared;
    comparison.label = Shown(compared.label, labels, shown);
    for (const Split_group& group : comparison.groups) {
      // The count is taken from the first block, which stands for the group since its evaluations
      // share their splits.
      html += "<h3>" + H(comparison.label + ", " + group.method) +
              Format(" (%zu podzialow)", group.blocks.front()->splits.size()) +
              "</h3>\n";
      // Nothing to compare: the note gives the reason. Leaving here also keeps the calls of
      // front() on `pairs` below away from an empty list.
      if (group.pairs.empty()) {
        html += "<p class=\"note\">" + H(group.note) + "</p>\n";
        continue;
      }
      html += "<p>" + H(Verdict_basis(group)) + "</p>\n";
      std::vector<std::vector<std::string>> rows;
      // The first pair decides the columns for the whole group, so McNemar and t-test pairs are
      // not expected in one group.
      const bool mc = group.pairs.front().mc_nemar;
      for (const Pair_comparison& pair : group.pairs) {
        std::vector<std::string> row = {Treatment_name(*pair.first),
                                        Treatment_name(*pair.second),
                                        Format("%+.2f", pair.mean_difference)};
        // Both branches add three cells to the three before them, and two more follow, which gives
        // the eight columns defined below in either case.
        if (mc) {
          row.insert(row.end(), {std::to_string(pair.first_only),
                                 std::to_string(pair.second_only),
                                 Marked_p(pair.mc.p, pair.mc.converged)});
        } else {
          // The t-test and the Wilcoxon test are both shown, whichever of them gave the verdict;
          // Verdict_basis above the table is there to name it.
          row.insert(row.end(), {Format("%.3f", pair.t.t),
                                 Marked_p(pair.t.p, pair.t.converged),
                                 P_value(pair.wilcoxon.p)});
        }
        // The adjusted value has its own mark of convergence, separate from that of the single
        // tests.
        row.push_back(Marked_p(pair.adjusted_p, pair.p_converged));
        row.push_back(pair.verdict);
        rows.push_back(std::move(row));
      }
      const std::vector<Column> columns =
          mc ? std::vector<Column>{{"A", false},      {"B", false},
                                   {"Roznica", true}, {"Tylko A", true},
                                   {"Tylko B", true}, {"p McNemar", true},
                                   {"p Holm", true},  {"A wobec B", false}}
             : std::vector<Column>{{"A", false},      {"B", false},
                                   {"Roznica", true}, {"t popr.", true},
                                   {"p t", true},     {"p Wilcoxon", true},
                                   {"p Holm", true},  {"A wobec B", false}};
      // No id, because the page can hold many of these tables and an id must be unique in a
      // document.
      html += Table("", columns, rows);
      html += Group_bayes(group);
    }
    for (const std::string& note : comparison.notes) {
      html +=
          "<p class=\"note\">" + H(comparison.label + ": " + note) + "</p>\n";
    }
  }
  return html;
}

// The tests under the ranks, each a heading, the line that names its
// test and a table.
std::string Post_hoc_tables(const Rank_table& table,
                            const Post_hoc_tests& tests) {
  // Shared by the tests below. The first of `lines` is the heading row, so `lines` must not be
  // empty, and `numeric` needs a flag for each of its cells.
  const auto section = [](const std::string& heading, const std::string& basis,
                          const char* id,
                          const std::vector<std::vector<std::string>>& lines,
                          const std::vector<bool>& numeric) {
    std::vector<Column> columns;
    for (std::size_t c = 0; c < lines.front().size(); ++c) {
      // Borrows the text of the heading row. `lines` outlives the call of Table, so the pointers
      // stay valid.
      columns.push_back({lines.front()[c].c_str(), numeric[c]});
    }
    std::string paragraphs;
    // Escaped first and split afterwards, so that the tags put in for each line feed remain tags.
    // "a\nb" becomes two paragraphs, a and b.
    for (char c : H(basis)) {
      paragraphs += c == '\n' ? std::string("</p>\n<p>") : std::string(1, c);
    }
    const std::vector<std::vector<std::string>> rows(lines.begin() + 1,
                                                     lines.end());
    return "<h3>" + H(heading) + "</h3>\n<p>" + paragraphs + "</p>\n" +
           Table(id, columns, rows);
  };
  std::string html =
      section(Wilcoxon_holm_heading(table), Wilcoxon_holm_basis(table),
              "wilcoxon-holm", Wilcoxon_holm_lines(table, tests.wilcoxon),
              {false, false, true, true, true, true, false});
  // Present only when --control named an algorithm of the ranks.
  if (tests.control) {
    html +=
        section(Bonferroni_dunn_heading(table, *tests.control),
                Bonferroni_dunn_basis(table) + "\n" +
                    Bonferroni_dunn_cd_line(table, *tests.control),
                "bonferroni-dunn", Bonferroni_dunn_lines(table, *tests.control),
                {false, true, true, true, true, false});
  }
  html +=
      section(Record_heading(table, tests.record), Record_basis(tests.record),
              "win-tie-loss", Record_lines(table, tests.record),
              {false, true, true, true, true});
  return html +
         "<p class=\"note\">Wygrana i przegrana tylko z werdyktu porownania "
         "parami na pliku danych; bez testu: para bez takiego porownania "
         "(brak wierszy podzialow lub oceny w roznych plikach "
         "wynikowych).</p>\n";
}

// Puts everything about the ranks under one heading: the table, the figures as text, the diagram
// and the tests. As in Comparisons, `labels` translates the stored names into the short ones of
// `shown`.
std::string Ranks(const Rank_table& table, const Post_hoc_tests& tests,
                  const std::vector<std::string>& labels,
                  const std::vector<std::string>& shown) {
  std::vector<Column> columns = {{"Plik danych", false}};
  for (const std::string& learner : table.learners) {
    // Points into `table.learners`, which the caller keeps alive for the whole call.
    columns.push_back({learner.c_str(), true});
  }
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < table.data_files.size(); ++i) {
    std::vector<std::string> row = {Shown(table.data_files[i], labels, shown)};
    for (std::size_t j = 0; j < table.learners.size(); ++j) {
      // A cell reads like "85.20 (1.5)". The column still sorts as a number, because parseFloat
      // stops at the blank and takes 85.2. %g drops useless zeros, so a rank of 1 is shown as "1".
      row.push_back(table.accuracies[i][j] +
                    Format(" (%g)", table.ranks[i][j]));
    }
    rows.push_back(std::move(row));
  }
  std::string html = "<p>" + H(table.method) +
                     "; w nawiasach ranga (1: "
                     "najlepsza dokladnosc).</p>\n" +
                     Table("ranks", columns, rows);
  std::string text = Ranks_text(table);
  // The figures below the table as the console shows them.
  const std::size_t from = text.find("Friedman:");
  html += "<pre id=\"ranks-text\">" +
          H(text.substr(from == std::string::npos ? 0 : from)) + "</pre>\n";
  // The id "cd" is what the self-check uses to count the algorithms and the groups in the diagram.
  return html + Inline(Cd_svg(table), "cd") + Post_hoc_tables(table, tests);
}

// ---- the measures of the evaluations

// The style of the measures, added only to a page that has them.
constexpr char kMeasuresStyle[] = R"(<style>
.measures { margin: 0.5em 0 1.5em; }
.measures p { margin: 0.3em 0; }
.matrix-box { overflow: auto; max-width: 100%; max-height: 36em; }
table.matrix { margin: 0.3em 0; }
table.matrix th { cursor: default; }
table.matrix td, table.matrix thead th { white-space: nowrap; }
table.matrix thead th { position: sticky; top: 0; z-index: 1; }
table.matrix tbody th { position: sticky; left: 0; text-align: left;
  max-width: 20em; overflow-wrap: anywhere; }
table.matrix td.hit { font-weight: bold; }
table.matrix td.gap { border-left: 2px solid #666; }
</style>
)";

// What the page's self-check adds about the measures.
constexpr char kMeasuresScript[] = R"(<script>
(function () {
  "use strict";
  if (window.location.hash !== "#selftest") return;
  function count(selector) { return document.querySelectorAll(selector).length; }
  // Every matrix within the width of the page, a wide one scrolled.
  var width = document.documentElement.clientWidth;
  var inside = Array.prototype.every.call(
    document.querySelectorAll(".matrix-box"), function (box) {
      return box.getBoundingClientRect().right <= width;
    });
  document.getElementById("selftest").textContent +=
    " macierze=" + count("table.matrix") +
    " komorki=" + count("table.matrix td.cm") +
    " bazowe=" + count("#chart g.baseline") +
    " w_szerokosci=" + inside;
})();
</script>
)";

// One block with measures is enough. The answer decides on the section, its style and its
// self-check together, so none of them appears without the others.
bool Has_measures(const std::vector<Result_file>& files) {
  for (const Result_file& file : files) {
    for (const Summary_block& b : file.blocks) {
      if (b.measures) return true;
    }
  }
  return false;
}

// The element `i` of `values`, 0 past its end (the records are filled by
// other code: a short vector must not be read past its end).
template <typename T>
T At(const std::vector<T>& values, std::size_t i) {
  return i < values.size() ? values[i] : T{};
}

// The number of cases of class `t` predicted as `p`, 0 when the row or the cell does not exist.
// `p` equal to the number of classes addresses the extra column of undecided cases.
long Count_at(const Classification_measures& m, std::size_t t, std::size_t p) {
  return t < m.confusion.size() ? At(m.confusion[t], p) : 0;
}

// Expects a value already in percent and only formats it; a share between 0 and 1 has to be
// multiplied first.
std::string Percent(double value) { return Format("%.2f", value); }

// The background of a matrix cell: white for none of its row, up to a
// middle tone for all of it (blue on the diagonal, orange off it, grey for
// the undecided), light enough for black digits to stay readable.
std::string Shade(double share, const char* kind) {
  // Full tones for hit, miss and undecided, in this order.
  static constexpr int kFull[3][3] = {
      {74, 144, 200}, {230, 159, 0}, {150, 150, 150}};
  // Only the first letter of `kind` is looked at: 'h', 'm' or anything else. The words come from
  // Matrix, where they are CSS classes as well.
  const int* full = kFull[kind[0] == 'h' ? 0 : kind[0] == 'm' ? 1 : 2];
  const double x = std::clamp(share, 0.0, 1.0);
  std::string colour = "#";
  for (int c = 0; c < 3; ++c) {
    // Moves from 255 towards the full tone by the share; the 0.5 rounds, as the cast cuts off.
    // Half of a row on the diagonal gives 165, 200 and 228, thus "#a5c8e4".
    colour += Format("%02x", static_cast<int>(255 - (255 - full[c]) * x + 0.5));
  }
  return colour;
}

// The text is escaped but `classes` is not, so that argument is meant for literals such as "num
// gap".
std::string Cell(const std::string& text, const char* classes = "num") {
  return std::string("<td class=\"") + classes + "\">" + H(text) + "</td>";
}

// The longest class name that heads a column of the matrix.
constexpr std::size_t kColumnName = 12;

// The confusion matrix with each class's support, recall, precision and
// F1 beside its row.
std::string Matrix(const Classification_measures& m) {
  // The rows are the actual classes and the columns the predicted ones, both in the order of
  // `m.classes`. Column k, one past the last class, holds the undecided cases.
  const std::size_t k = m.classes.size();
  std::string html =
      "<div class=\"matrix-box\">\n<table class=\"matrix\">\n<thead><tr>"
      "<th title=\"wiersze: klasa rzeczywista, kolumny: klasa "
      "przewidziana\">klasa \\ przewidziana</th>";
  // Long names would squeeze the columns to slivers: the columns are then
  // keyed by the number that each row names.
  const bool keyed = std::any_of(
      m.classes.begin(), m.classes.end(),
      [](const std::string& name) { return Text_width(name) > kColumnName; });
  for (std::size_t p = 0; p < k; ++p) {
    // Counted from 1 like the row headings below, and the two must agree. The full name stays
    // within reach as the tooltip.
    html += keyed ? "<th title=\"" + H(m.classes[p]) + "\">" +
                        std::to_string(p + 1) + "</th>"
                  : "<th>" + H(m.classes[p]) + "</th>";
  }
  html +=
      "<th title=\"zadna klasa nie ma scislej wiekszosci glosujacych\">brak "
      "rozstrzygniecia</th><th>przypadki</th><th>czulosc</th>"
      "<th>precyzja</th><th>F1</th></tr></thead>\n<tbody>\n";
  // How often each class was predicted, the sum of its column. The undecided column is left out,
  // since it is no prediction. It is needed below to tell a precision of 0 from one that does not
  // exist.
  std::vector<long> given(k, 0);
  for (std::size_t t = 0; t < k; ++t) {
    for (std::size_t p = 0; p < k; ++p) given[p] += Count_at(m, t, p);
  }
  for (std::size_t t = 0; t < k; ++t) {
    const long support = At(m.support, t);
    html += "<tr><th>" +
            H((keyed ? std::to_string(t + 1) + ": " : "") + m.classes[t]) +
            "</th>";
    // Runs to k inclusive: the last pass writes the undecided column.
    for (std::size_t p = 0; p <= k; ++p) {
      const long n = Count_at(m, t, p);
      // The share of the row, not of all cases, so the shades of small and large classes can be
      // compared. A class without test cases gets 0 and no division.
      const double share =
          support > 0 ? static_cast<double>(n) / static_cast<double>(support)
                      : 0;
      const char* kind = p == k ? "undecided" : p == t ? "hit" : "miss";
      // For p == k there is no class name, and m.classes[k] would lie past the end of the list.
      const std::string to =
          p == k ? "brak rozstrzygniecia" : "przewidziana " + m.classes[p];
      // The class "cm" is for the self-check, which counts these cells; "gap" draws the line that
      // separates the undecided column. A cell with 8 of 10 cases has the tooltip ending "8 z 10
      // (80.0 %)".
      html +=
          std::string("<td class=\"num cm ") + kind + (p == k ? " gap" : "") +
          "\" style=\"background-color:" + Shade(share, kind) + "\" title=\"" +
          H("klasa " + m.classes[t] + ", " + to + ": " + std::to_string(n) +
            " z " + std::to_string(support) +
            Format(" (%.1f %%)", 100 * share)) +
          "\">" + std::to_string(n) + "</td>";
    }
    // A "-" marks a figure without a denominator: recall when the class has no cases, precision
    // when it was never predicted, F1 when both hold. A class with 5 cases that was never
    // predicted thus shows recall and F1, but "-" for precision.
    html += Cell(std::to_string(support), "num gap") +
            Cell(support > 0 ? Percent(At(m.recall, t)) : "-") +
            Cell(given[t] > 0 ? Percent(At(m.precision, t)) : "-") +
            Cell(support > 0 || given[t] > 0 ? Percent(At(m.f1, t)) : "-") +
            "</tr>\n";
  }
  return html + "</tbody>\n</table>\n</div>\n";
}

// Without the predicted classes: the recall of each class only.
std::string Recalls(const Classification_measures& m) {
  // The table has the class "recall" and not "matrix", so neither the sticky headings nor the
  // count of matrices in the self-check apply to it. The box around it is the same and scrolls
  // when too wide.
  std::string html =
      "<div class=\"matrix-box\">\n<table class=\"recall\">\n<thead><tr>"
      "<th>klasa</th><th>przypadki</th><th>czulosc</th></tr></thead>\n"
      "<tbody>\n";
  for (std::size_t t = 0; t < m.classes.size(); ++t) {
    const long support = At(m.support, t);
    html += "<tr><th>" + H(m.classes[t]) + "</th>" +
            Cell(std::to_string(support)) +
            Cell(support > 0 ? Percent(At(m.recall, t)) : "-") + "</tr>\n";
  }
  return html + "</tbody>\n</table>\n</div>\n";
}

// One section for each block that has measures. `labels` must be parallel to `files`.
std::string Measures(const std::vector<Result_file>& files,
                     const std::vector<std::string>& labels) {
  std::string html;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const Summary_block& b : files[f].blocks) {
      if (!b.measures) continue;
      const Evaluation_measures& e = *b.measures;
      const Classification_measures& m = e.pooled;
      std::string name = Learner_name(b.learner) + " " +
                         Similarity_label(b.similarity) + ", " + Method_text(b);
      // With a single file the heading of the page already names the data, so the label would only
      // repeat it.
      if (files.size() > 1) name = labels[f] + ": " + name;
      std::string figures;
      // The majority class is optional even when other measures exist, so the sentence has to read
      // well without it.
      if (e.baseline) {
        figures += "klasa wiekszosciowa " + Percent(*e.baseline) + " %, ";
      }
      // The accuracy is the text from the result file, while the balanced accuracy is computed and
      // formatted here; this keeps the first equal to the figure in the table.
      figures += "dokladnosc " + b.accuracy + " %, dokladnosc zrownowazona " +
                 Percent(m.balanced_accuracy) + " %";
      // These figures need the predicted classes, which the detail lines alone do not give.
      if (m.predictions) {
        figures +=
            ", makro F1 " + Percent(m.macro_f1) + " %, kappa Cohena " +
            Format("%.3f", m.kappa) + ", brak rozstrzygniecia " +
            std::to_string(m.undecided) + " z " + std::to_string(m.tested) +
            Format(" przypadkow testowych (%.2f %%)",
                   m.tested > 0 ? 100.0 * static_cast<double>(m.undecided) /
                                      static_cast<double>(m.tested)
                                : 0.0);
      }
      html += "<div class=\"measures\">\n<h3>" + H(name) + "</h3>\n<p>" +
              H(figures) + "</p>\n";
      // The full matrix where predictions are known, otherwise the recall of each class with a
      // note saying why there is no more.
      if (m.predictions) {
        html += Matrix(m);
      } else {
        html +=
            "<p class=\"note\">Bez pliku przewidywan: z wierszy szczegolowych "
            "tylko czulosc klas i dokladnosc zrownowazona.</p>\n" +
            Recalls(m);
      }
      html += "</div>\n";
    }
  }
  return html;
}

}  // namespace

// Puts the page together from top to bottom as one string with styles and scripts inside, so it
// needs no other file. `content.files` must not be null. Sections appear only where there is data;
// where comparisons or ranks are absent, a note may take their place.
std::string Html_text(const Page_content& content) {
  const std::vector<Result_file>& files = *content.files;
  // The data files by their names, their paths in the heading's tooltip
  // and in a footnote under the table.
  std::string names;
  std::string paths;
  const std::vector<std::string> data_files = Data_file_names(files);
  // Parallel to `data_files`: the name at i shortens the path at i.
  const std::vector<std::string> data_names = Short_names(data_files);
  for (std::size_t i = 0; i < data_files.size(); ++i) {
    names += (names.empty() ? "" : ", ") + data_names[i];
    paths += (paths.empty() ? "" : ", ") + data_files[i];
  }
  bool by_result_file = false;
  // `full` holds the labels as Run_report passed them to the comparisons and the ranks; `labels`
  // holds their short forms. Comparisons and Ranks look up a stored name in the first to print the
  // second, so both lists go to them together.
  const std::vector<std::string> full = File_labels(files, &by_result_file);
  const std::vector<std::string> labels = Short_names(full);
  // One block with splits is enough for the strip chart; it also decides whether the note about
  // absent detail lines appears further down.
  bool splits = false;
  for (const Result_file& file : files) {
    for (const Summary_block& b : file.blocks)
      splits = splits || !b.splits.empty();
  }
  const bool measures = Has_measures(files);
  // The style and the check of the Bayesian bars, where the page has any.
  bool bayes = content.bayes_ranks.has_value();
  for (const File_comparison& comparison : content.comparisons) {
    for (const Split_group& group : comparison.groups) {
      // A group with a rope had the Bayesian test added, so its bars need their style even when
      // the page has no ranks.
      bayes = bayes || group.rope.has_value();
    }
  }
  // The names appear in the title and the main heading; the tooltip with the paths is added only
  // when the paths differ from the names. The two empty blocks stand ahead of the scripts, which
  // look them up by id.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Raport QEN: " +
      H(names) + "</title>\n" + kStyle + (measures ? kMeasuresStyle : "") +
      (bayes ? kBayesStyle : "") + "</head>\n<body>\n<h1" +
      (paths == names ? "" : " title=\"" + H(paths) + "\"") +
      ">Raport QEN: " + H(names) +
      "</h1>\n"
      "<pre id=\"errors\"></pre>\n<pre id=\"selftest\"></pre>\n"
      "<h2>Bloki WYNIK</h2>\n<p class=\"note\">Liczby jak w plikach "
      "wynikowych; '*' przy najlepszej dokladnosci pliku danych i metody "
      "testowania. Kliknij naglowek kolumny, aby sortowac.</p>\n" +
      Summary_table(files, labels, by_result_file) + Paths_note(full, labels);
  // The repetitions merged into data sets, as under the text table.
  if (const std::string repeated = Repetitions_text(files, full);
      !repeated.empty()) {
    // Cuts the first and the last character, where the text table has its line feeds. The text is
    // known not to be empty here, so position 1 is within range for substr. The line feeds inside
    // stay and are shown through the style of p.note.
    html += "<p class=\"note\" id=\"repetitions\">" +
            H(repeated.substr(1, repeated.size() - 2)) + "</p>\n";
  }
  // The self-check counts the bars under the id "chart", and those of the strip chart's points
  // under "splits".
  html += "<h2>Wykres dokladnosci</h2>\n" + Inline(Svg_text(files), "chart");
  if (splits) {
    html += "<h2>Dokladnosc podzialow</h2>\n" +
            Inline(Strip_svg(files, labels), "splits");
  }
  if (measures) {
    html +=
        "<h2>Miary klasyfikacji</h2>\n<p class=\"note\">Macierz pomylek "
        "ze wszystkich podzialow razem: wiersze to klasa rzeczywista, "
        "kolumny klasa przewidziana i przypadki bez rozstrzygniecia (zadna "
        "klasa nie ma scislej wiekszosci glosujacych, te licza sie jako "
        "bledne); tlo komorki rosnie z jej udzialem w wierszu. Czulosc, "
        "precyzja i F1 w procentach. Klasa wiekszosciowa: najczestsza klasa "
        "czesci uczacej kazdego podzialu, oceniona na jego czesci testowej; "
        "na wykresie dokladnosci linia przerywana.</p>\n" +
        Measures(files, labels);
  }
  if (!content.comparisons.empty()) {
    // Looks for one group made of merged repetitions, so that the note names the Bouckaert-Franka
    // correction only when it concerns something on the page.
    bool repeated = false;
    for (const File_comparison& comparison : content.comparisons) {
      for (const Split_group& group : comparison.groups) {
        repeated = repeated || group.blocks.front()->repetitions > 0;
      }
    }
    html +=
        "<h2>Porownania parami</h2>\n<p class=\"note\">Roznica: srednia "
        "roznica dokladnosci podzialow A - B w punktach procentowych; "
        "t popr.: test t z poprawka Nadeau-Bengio" +
        std::string(repeated ? " (dla powtorzen Bouckaerta-Franka)" : "") +
        "; McNemar dla leaving one "
        "out; p Holm: p testu werdyktu skorygowane metoda Holma w grupie; "
        "werdykt z p Holm przy poziomie 0.05.</p>\n" +
        Comparisons(content.comparisons, full, labels);
  } else if (!splits) {
    // Shown only when no block has splits at all. With splits but without comparisons the page
    // says nothing here, as this reason would not be true.
    html +=
        "<h2>Porownania parami</h2>\n<p class=\"note\">Pliki wynikowe nie "
        "zawieraja wierszy szczegolowych podzialow (pole 'szczegoly "
        "podzialow' w qen.cfg).</p>\n";
  }
  if (content.ranked) {
    html += "<h2>Rangi</h2>\n" +
            Ranks(content.ranks, content.post_hoc, full, labels);
    // The Bayesian ranks are a separate optional, so the ranks can be shown without them.
    if (content.bayes_ranks) {
      html += Ranks_bayes(content.ranks, *content.bayes_ranks);
    }
  } else if (files.size() > 1) {
    // The reason is given only for several files; with one file nobody expects ranks, and the
    // section is left out.
    html +=
        "<h2>Rangi</h2>\n<p class=\"note\">" + H(content.no_ranks) + "</p>\n";
  }
  // The scripts stand at the end of the body so that the tables and charts exist when they run.
  // kScript must be first: its self-check sets the text of "selftest", and the other two append to
  // it, so in another order their parts would be overwritten.
  return html + kScript + (measures ? kMeasuresScript : "") +
         (bayes ? kBayesScript : "") + "</body>\n</html>\n";
}

}  // namespace qen
