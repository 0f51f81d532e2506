#include "report/report_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "run_util.h"

namespace qen {
namespace {

using qen_test::Outcome;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Pages of the scratch directory opened in headless chromium.
class Browser_fixture : public qen_test::Run_fixture {
 protected:
  static bool Have_chromium() {
    return std::system("command -v chromium >/dev/null 2>&1") == 0;
  }

  // Runs chromium on the page `name` (with `fragment`) and `what` to do:
  // "--dump-dom" or "--screenshot=FILE --window-size=W,H".
  Outcome Browser(const std::string& what, const std::string& name,
                  const std::string& fragment) const {
    // A fresh profile; the sandbox cannot run as root.
    const std::string profile = (dir_ / "profile").string();
    return Run(std::string("timeout 120 chromium --headless --disable-gpu "
                           "--disable-quic --no-first-run "
                           "--disable-background-networking "
                           "--disable-component-update "
                           "--disable-sync --enable-logging=stderr --v=0 "
                           "--user-data-dir='") +
               profile + "' " + (geteuid() == 0 ? "--no-sandbox " : "") + what +
               " 'file://" + (dir_ / name).string() + fragment + "'");
  }
};

// Two data files evaluated by QEN1 and QEN2 with 3-fold cross validation
// and the detail lines on; the report page over both.
class ReportPageTest : public Browser_fixture {
 protected:
  void SetUp() override {
    Run_fixture::SetUp();
    const std::string cfg = qen_test::Config(
        {{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}});
    Put("qen.cfg", cfg);
    Put("noisy.txt",
        "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x, y]\n"
        "**EXAMPLES\na, x\nb, y\na, x\nb, x\na, y\nb, y\na, x\nb, y\nb, x\n"
        "a, x\n");
    Put("clean.txt", qen_test::Numbered_data(9));
    ASSERT_EQ(Qen("noisy.txt noisy-result.txt").status, 0);
    ASSERT_EQ(Qen("clean.txt clean-result.txt").status, 0);
    const Outcome outcome =
        Run(std::string("'") + QEN_REPORT_BINARY +
            "' --html page.html --config qen.cfg noisy-result.txt --config "
            "qen.cfg clean-result.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    page_ = Get("page.html");
  }

  std::string page_;
};

TEST_F(ReportPageTest, PageIsSelfContained) {
  for (const char* outside :
       {"src=", "href=", "@import", "url(", "https:", "<link", "@font-face"}) {
    EXPECT_EQ(page_.find(outside), std::string::npos) << outside;
  }
  // The only address is the name of the SVG namespace.
  std::string rest = page_;
  for (std::size_t at;
       (at = rest.find("http://www.w3.org/2000/svg")) != std::string::npos;) {
    rest.erase(at, 26);
  }
  EXPECT_EQ(rest.find("http:"), std::string::npos);
  EXPECT_EQ(page_.find("<?xml"), std::string::npos);  // charts inlined
}

TEST_F(ReportPageTest, RenderedInAHeadlessBrowser) {
  if (!Have_chromium()) {
    GTEST_SKIP() << "chromium is not installed (Debian: apt-get install "
                    "chromium); the page was not checked in a browser";
  }
  const Outcome outcome = Browser("--dump-dom", "page.html", "#selftest");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string& dom = outcome.out;

  // The page's own check after it clicked the accuracy header twice: two
  // result files of two blocks, a bar each, three splits each, two
  // learners on the rank axis, tied on both files (one group); the test
  // traces give every bar its majority baseline but no predicted classes,
  // so no confusion matrix; the clean file's panel has its axis cut, so
  // its two baselines below the cut are left out. The figures under the
  // ranks show as five lines (Friedman, Iman-Davenport, the critical
  // difference, the order, the group), none with a '?' for a lost line
  // break, within the width of the page. A bar of the three Bayesian
  // probabilities (three parts) for the one pair of each file and the
  // one pair of the ranks, each within the page.
  EXPECT_NE(dom.find("<pre id=\"selftest\">wiersze=4 rosnaco=true "
                     "malejaco=true slupki=4 podzialy=12 cd=2 grupy=1 "
                     "linie_rang=5 bez_pytajnikow=true "
                     "rangi_w_szerokosci=true "
                     "macierze=0 komorki=0 bazowe=2 w_szerokosci=true "
                     "paski_bayes=3 czesci_bayes=9 "
                     "paski_w_szerokosci=true</pre>"),
            std::string::npos)
      << dom.substr(0, 2000);
  EXPECT_NE(dom.find("<pre id=\"errors\"></pre>"), std::string::npos);
  EXPECT_EQ(outcome.err.find("CONSOLE"), std::string::npos) << outcome.err;

  // Independently of that check: the summary table as rendered has one row
  // per block, sorted by accuracy (the seventh column), falling.
  const std::size_t begin = dom.find("id=\"summary\"");
  ASSERT_NE(begin, std::string::npos);
  const std::string table =
      dom.substr(begin, dom.find("</table>", begin) - begin);
  const std::regex row(
      "<tr[^>]*>(<td[^>]*>[^<]*</td>){6}<td[^>]*>([0-9.]+)</td>");
  std::vector<double> accuracies;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
       it != std::sregex_iterator(); ++it) {
    accuracies.push_back(std::stod((*it)[2]));
  }
  ASSERT_EQ(accuracies.size(), 4u);
  EXPECT_TRUE(std::is_sorted(accuracies.rbegin(), accuracies.rend()));
  EXPECT_NE(table.find("data-dir=\"desc\""), std::string::npos);
  EXPECT_LT(accuracies.back(), accuracies.front());  // not all equal
}

// Three classes, one named with markup and one with a Latin-1 byte, and
// two undecided examples; the figures worked out by hand:
//   a:   5 1 0 | 1   support 7, recall 5/7, precision 5/7, F1 5/7
//   b:   2 6 0 | 0   support 8, recall 6/8, precision 6/8, F1 6/8
//   e:   0 1 3 | 1   support 5, recall 3/5, precision 3/3, F1 6/8
Evaluation_measures Three_classes() {
  Evaluation_measures e;
  Classification_measures& m = e.pooled;
  m.predictions = true;
  m.classes = {"a", "b<&\"c", "\xe9t\xc3\xa9"};
  m.confusion = {{5, 1, 0, 1}, {2, 6, 0, 0}, {0, 1, 3, 1}};
  m.support = {7, 8, 5};
  m.tested = 20;
  m.correct = 14;
  m.undecided = 2;
  m.recall = {500.0 / 7, 75, 60};
  m.precision = {500.0 / 7, 75, 100};
  m.f1 = {500.0 / 7, 75, 75};
  m.balanced_accuracy = (500.0 / 7 + 75 + 60) / 3;
  m.macro_f1 = (500.0 / 7 + 75 + 75) / 3;
  m.kappa = 0.512;
  e.baseline = 40;
  return e;
}

// The recall of each class only, as the detail lines tell it.
Evaluation_measures Recalls_only() {
  Evaluation_measures e;
  Classification_measures& m = e.pooled;
  m.classes = {"x", "y"};
  m.support = {6, 0};
  m.tested = 6;
  m.correct = 3;
  m.recall = {50, 0};
  m.balanced_accuracy = 50;
  return e;
}

// `classes` classes with long names, every example right.
Evaluation_measures Many_classes(std::size_t classes) {
  Evaluation_measures e;
  Classification_measures& m = e.pooled;
  m.predictions = true;
  for (std::size_t c = 0; c < classes; ++c) {
    m.classes.push_back("klasa_o_bardzo_dlugiej_nazwie_numer_" +
                        std::to_string(c));
    m.confusion.emplace_back(classes + 1, 0);
    m.confusion.back()[c] = 3;
    m.support.push_back(3);
    m.recall.push_back(100);
    m.precision.push_back(100);
    m.f1.push_back(100);
  }
  m.tested = m.correct = 3 * static_cast<long>(classes);
  m.balanced_accuracy = m.macro_f1 = 100;
  m.kappa = 1;
  return e;
}

// One file of three evaluations: three classes with a baseline, the
// recalls only, and none; a second of many classes with a baseline.
std::vector<Result_file> Measured_files() {
  std::vector<Summary_block> blocks = {
      qen_test::Made(1, Similarity_function::kStandard, "10-fold", "9.00",
                     "70.00", "5.00"),
      qen_test::Made(2, Similarity_function::kStandard, "10-fold", "9.00",
                     "50.00", "5.00"),
      qen_test::Made(3, Similarity_function::kStandard, "10-fold", "9.00",
                     "65.00", "5.00")};
  blocks[0].measures = Three_classes();
  blocks[1].measures = Recalls_only();
  Summary_block many = qen_test::Made(1, Similarity_function::kNN, "loo",
                                      "149.00", "100.00", "");
  many.measures = Many_classes(40);
  many.measures->baseline = 2.5;
  return {qen_test::File("r.txt", "d.txt", std::move(blocks)),
          qen_test::File("many.txt", "many-classes.txt", {many})};
}

// The rows of the first table of class `table_class` after `from`: the
// header cell and the texts of the data cells of each row.
std::vector<std::vector<std::string>> Table_rows(const std::string& html,
                                                 const std::string& table_class,
                                                 std::size_t from = 0) {
  const std::size_t begin = html.find("<table class=\"" + table_class, from);
  if (begin == std::string::npos) return {};
  const std::string table =
      html.substr(begin, html.find("</table>", begin) - begin);
  const std::size_t body = table.find("<tbody>");
  std::vector<std::vector<std::string>> rows;
  const std::regex row("<tr>(.*?)</tr>");
  const std::regex cell("<t[hd][^>]*>([^<]*)</t[hd]>");
  for (auto r = std::sregex_iterator(table.begin() + body, table.end(), row);
       r != std::sregex_iterator(); ++r) {
    const std::string cells = (*r)[1];
    std::vector<std::string> texts;
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
         c != std::sregex_iterator(); ++c) {
      texts.push_back((*c)[1]);
    }
    rows.push_back(std::move(texts));
  }
  return rows;
}

TEST(ReportPageContentTest, MeasuresShowAConfusionMatrixPerEvaluation) {
  const std::vector<Result_file> files = Measured_files();
  Page_content page;
  page.files = &files;
  const std::string html = Html_text(page);
  const std::string r = "\xef\xbf\xbd";
  const std::string b = "b&lt;&amp;&quot;c";
  const std::string e = r + "t\xc3\xa9";
  EXPECT_EQ(html.find("b<&"), std::string::npos);
  EXPECT_EQ(html.find('\xe9'), std::string::npos);
  // Rows: the true class, its counts by predicted class and undecided,
  // then support, recall, precision and F1.
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Table_rows(html, "matrix"),
            (Rows{{"a", "5", "1", "0", "1", "7", "71.43", "71.43", "71.43"},
                  {b, "2", "6", "0", "0", "8", "75.00", "75.00", "75.00"},
                  {e, "0", "1", "3", "1", "5", "60.00", "100.00", "75.00"}}));
  const std::size_t head = html.find("<table class=\"matrix\"");
  EXPECT_NE(html.find("<th>a</th><th>" + b + "</th><th>" + e +
                          "</th><th title=\"zadna klasa nie ma scislej "
                          "wiekszosci glosujacych\">brak rozstrzygniecia</th>",
                      head),
            std::string::npos);
  EXPECT_NE(html.find("<h3>d.txt: QEN1 standardowa, 10-fold cross "
                      "validation</h3>\n<p>klasa wiekszosciowa 40.00 %, "
                      "dokladnosc 70.00 %, dokladnosc zrownowazona 68.81 %, "
                      "makro F1 73.81 %, kappa Cohena 0.512, brak "
                      "rozstrzygniecia 2 z 20 przypadkow testowych (10.00 "
                      "%)</p>"),
            std::string::npos);
  // Cells shaded by their share of the row: b's diagonal, 6 of 8, is three
  // quarters of the way from white to (74, 144, 200); an empty cell white;
  // e's undecided one, 1 of 5, a fifth of the way to grey (150).
  EXPECT_NE(html.find("<td class=\"num cm hit\" "
                      "style=\"background-color:#77acd6\" title=\"klasa " +
                      b + ", przewidziana " + b + ": 6 z 8 (75.0 %)\">6</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"num cm miss\" "
                      "style=\"background-color:#ffffff\" title=\"klasa a, "
                      "przewidziana " +
                      e + ": 0 z 7 (0.0 %)\">0</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"num cm undecided gap\" "
                      "style=\"background-color:#eaeaea\" title=\"klasa " +
                      e + ", brak rozstrzygniecia: 1 z 5 (20.0 %)\">1</td>"),
            std::string::npos);
  // Only the recalls where the predicted classes are not known; a class
  // without support has none.
  EXPECT_EQ(Table_rows(html, "recall"),
            (Rows{{"x", "6", "50.00"}, {"y", "0", "-"}}));
  EXPECT_NE(html.find("<h3>d.txt: QEN2 standardowa, 10-fold cross "
                      "validation</h3>\n<p>dokladnosc 50.00 %, dokladnosc "
                      "zrownowazona 50.00 %</p>"),
            std::string::npos);
  EXPECT_EQ(html.find("QEN3 standardowa, 10-fold"), std::string::npos);
  // Both files' matrices, the second one of 40 rows of 41 counts.
  const std::size_t second = html.find("<table class=\"matrix\"", head + 1);
  ASSERT_NE(second, std::string::npos);
  // Long names head their rows with a number that keys the columns.
  const auto many = Table_rows(html, "matrix", second);
  ASSERT_EQ(many.size(), 40u);
  EXPECT_EQ(many[11].front(), "12: klasa_o_bardzo_dlugiej_nazwie_numer_11");
  EXPECT_NE(html.find("<th title=\"klasa_o_bardzo_dlugiej_nazwie_numer_0\">1"
                      "</th><th title=\"klasa_o_bardzo_dlugiej_nazwie_numer_"
                      "1\">2</th>",
                      second),
            std::string::npos);
  // The baseline marks of the bar chart: QEN1 of d.txt; the NN one of
  // 2.5 % lies below the cut axis of its panel, left out with a note.
  const std::size_t chart = html.find("id=\"chart\"");
  const std::string svg =
      html.substr(chart, html.find("</svg>", chart) - chart);
  EXPECT_EQ(Count(svg, "<g class=\"baseline\">"), 1u);
  EXPECT_EQ(Count(svg, "<g class=\"axis-break\">"), 1u);
  EXPECT_NE(svg.find(">Klasa wiekszosciowa ponizej poczatku osi: jej linia "
                     "pominieta.</text>"),
            std::string::npos);
}

TEST(ReportPageContentTest,
     MeasuresInconsistentInSizeAreShownWithoutReadingPastThem) {
  std::vector<Result_file> files = Measured_files();
  Classification_measures& m = files[0].blocks[0].measures->pooled;
  m.confusion.pop_back();
  m.confusion[0].pop_back();
  m.recall.clear();
  m.support.resize(1);
  Page_content page;
  page.files = &files;
  const std::string html = Html_text(page);
  EXPECT_EQ(Table_rows(html, "matrix").size(), 3u);
}

TEST(ReportPageContentTest, WithoutMeasuresThePageHasNoneOfTheirParts) {
  std::vector<Result_file> files = Measured_files();
  for (Result_file& file : files) {
    for (Summary_block& block : file.blocks) block.measures.reset();
  }
  Page_content page;
  page.files = &files;
  const std::string html = Html_text(page);
  for (const char* part :
       {"Miary klasyfikacji", "matrix", "baseline", "wiekszosciowa",
        "<style>\n.measures", "macierze="}) {
    EXPECT_EQ(html.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(Count(html, "<style>"), 1u);
  EXPECT_EQ(Count(html, "<script>"), 1u);
}

TEST(ReportPageContentTest, WithoutDetailLinesThePageSaysWhatIsMissing) {
  const std::vector<Result_file> files = {
      qen_test::File("r.txt", "d.txt",
                     {qen_test::Made(1, Similarity_function::kStandard,
                                     "10-fold", "9.00", "90.00", "1.00"),
                      qen_test::Made(2, Similarity_function::kStandard,
                                     "10-fold", "9.00", "80.00", "1.00")})};
  Page_content page;
  page.files = &files;
  page.comparisons = Compare_learners(files, {"d.txt"});
  EXPECT_TRUE(page.comparisons.empty());
  const std::string html = Html_text(page);
  EXPECT_NE(html.find("Pliki wynikowe nie zawieraja wierszy szczegolowych "
                      "podzialow"),
            std::string::npos);
  EXPECT_EQ(html.find("id=\"splits\""), std::string::npos);
  EXPECT_EQ(html.find("<h2>Rangi</h2>"), std::string::npos);  // one file
  EXPECT_NE(html.find("id=\"chart\""), std::string::npos);
}

TEST(ReportPageContentTest, LineBreaksOfANoteAreKept) {
  std::vector<Result_file> files;
  for (const char* data_file : {"a.txt", "b.txt"}) {
    files.push_back(
        qen_test::File(std::string("r-") + data_file, data_file,
                       {qen_test::Made(1, Similarity_function::kStandard,
                                       "10-fold", "9.00", "90.00", "1.00")}));
  }
  Page_content page;
  page.files = &files;
  page.no_ranks = "pierwszy wiersz\ndrugi wiersz <b>";
  const std::string html = Html_text(page);
  EXPECT_NE(html.find("<p class=\"note\">pierwszy wiersz\ndrugi wiersz "
                      "&lt;b&gt;</p>"),
            std::string::npos);
  EXPECT_NE(html.find("p.note { white-space: pre-line; }"), std::string::npos);
}

TEST(ReportPageContentTest, TitleNamesEveryDataFileOnce) {
  struct Case {
    std::vector<std::string> data_files;
    std::string names;
  };
  const Case cases[] = {
      // A name that is part of an earlier one is a name of its own.
      {{"data.txt", "a.txt"}, "data.txt, a.txt"},
      {{"a.txt, b.txt", "b.txt"}, "a.txt, b.txt, b.txt"},
      {{"a.txt", "data.txt", "a.txt"}, "a.txt, data.txt"},
      {{"x&y.txt"}, "x&amp;y.txt"},
      // Paths by their names; as much of the path as tells two apart.
      {{"../../sets/cats-s.txt", "../dogs.txt"}, "cats-s.txt, dogs.txt"},
      {{"../../a/cats.txt", "b/cats.txt"}, "a/cats.txt, b/cats.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    std::vector<Result_file> files;
    for (const std::string& data_file : c.data_files) {
      files.push_back(
          qen_test::File("r" + std::to_string(files.size()) + ".txt", data_file,
                         {qen_test::Made(1, Similarity_function::kStandard,
                                         "10-fold", "9.00", "90.00", "1.00")}));
    }
    Page_content page;
    page.files = &files;
    const std::string html = Html_text(page);
    EXPECT_NE(html.find("<title>Raport QEN: " + c.names + "</title>"),
              std::string::npos);
    EXPECT_NE(html.find(">Raport QEN: " + c.names + "</h1>"),
              std::string::npos);
    // Each path as given in the footnote where its name is shorter.
    for (const std::string& path : c.data_files) {
      EXPECT_EQ(path.rfind("../", 0) == 0,
                html.find("<code>" + path + "</code>") != std::string::npos)
          << path;
    }
    // The bar chart's title (one line here) names the same.
    EXPECT_NE(html.find("font-weight=\"bold\">" + c.names + "</text>"),
              std::string::npos);
  }
}

// The page of Measured_files as a browser renders it.
class ReportPageMeasuresTest : public Browser_fixture {};

TEST_F(ReportPageMeasuresTest, MatricesAndBaselineMarksRenderedInABrowser) {
  if (!Have_chromium()) {
    GTEST_SKIP() << "chromium is not installed (Debian: apt-get install "
                    "chromium); the page was not checked in a browser";
  }
  const std::vector<Result_file> files = Measured_files();
  Page_content page;
  page.files = &files;
  Put("page.html", Html_text(page));
  const Outcome outcome = Browser("--dump-dom", "page.html", "#selftest");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string& dom = outcome.out;
  // Both matrices (3 x 4 and 40 x 41 counts), the two baseline marks,
  // and the matrix of 41 columns of long names within the window's width.
  EXPECT_NE(
      dom.find("<pre id=\"selftest\">wiersze=4 rosnaco=true "
               "malejaco=true slupki=4 podzialy=0 cd=0 grupy=0 "
               "macierze=2 komorki=1652 bazowe=1 w_szerokosci=true</pre>"),
      std::string::npos)
      << dom.substr(0, 2000);
  EXPECT_NE(dom.find("<pre id=\"errors\"></pre>"), std::string::npos);
  EXPECT_EQ(outcome.err.find("CONSOLE"), std::string::npos) << outcome.err;
  // The counts as the browser holds them, escaped names decoded and
  // serialised again.
  using Rows = std::vector<std::vector<std::string>>;
  const std::string r = "\xef\xbf\xbd";
  EXPECT_EQ(Table_rows(dom, "matrix"),
            (Rows{{"a", "5", "1", "0", "1", "7", "71.43", "71.43", "71.43"},
                  {"b&lt;&amp;\"c", "2", "6", "0", "0", "8", "75.00", "75.00",
                   "75.00"},
                  {r + "t\xc3\xa9", "0", "1", "3", "1", "5", "60.00", "100.00",
                   "75.00"}}));
  // Each mark across its bar at the baseline's height: 40 % of the 240
  // pixels of QEN1's bar above its foot (the NN one's 2.5 % lies below
  // the cut axis of its panel and is left out).
  const std::regex bar(
      "<rect class=\"bar\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" "
      "width=\"36.0\" height=\"([0-9.]+)\"");
  const std::regex mark(
      "^<g class=\"baseline\"><title>klasa wiekszosciowa: "
      "([0-9.]+) %</title><line x1=\"([0-9.]+)\" "
      "y1=\"([0-9.]+)\" x2=\"([0-9.]+)\"");
  const std::string open = "<g class=\"baseline\">";
  std::vector<double> baselines;
  for (std::size_t at = dom.find(open); at != std::string::npos;
       at = dom.find(open, at + 1)) {
    // The mark and the last bar before it.
    const std::size_t rect = dom.rfind("<rect class=\"bar\"", at);
    ASSERT_NE(rect, std::string::npos);
    const std::string bar_text = dom.substr(rect, 120);
    const std::string mark_text = dom.substr(at, 200);
    std::smatch b;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bar_text, b, bar)) << bar_text;
    ASSERT_TRUE(std::regex_search(mark_text, m, mark)) << mark_text;
    const double x = std::stod(b[1]);
    const double foot = std::stod(b[2]) + std::stod(b[3]);
    const double baseline = std::stod(m[1]);
    baselines.push_back(baseline);
    EXPECT_NEAR(std::stod(m[3]), foot - baseline / 100 * 240, 0.11);
    EXPECT_NEAR(std::stod(m[2]), x - 3, 0.11);
    EXPECT_NEAR(std::stod(m[4]), x + 39, 0.11);
  }
  EXPECT_EQ(baselines, (std::vector<double>{40}));

  // A picture of the page, for a person to look at; here only that there
  // is one.
  const Outcome shot =
      Browser("--hide-scrollbars --window-size=1280,2400 --screenshot='" +
                  (dir_ / "page.png").string() + "'",
              "page.html", "");
  ASSERT_EQ(shot.status, 0) << shot.err;
  EXPECT_EQ(Get("page.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace qen
