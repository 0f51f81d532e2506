#include "report_page.h"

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

// Two data files evaluated by QEN1 and QEN2 with 3-fold cross validation
// and the detail lines on; the report page over both.
class ReportPageTest : public qen_test::Run_fixture {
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
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian: apt-get install "
                    "chromium); the page was not checked in a browser";
  }
  // A fresh profile; the sandbox cannot run as root.
  const std::string profile = (dir_ / "profile").string();
  const std::string command =
      std::string(
          "timeout 120 chromium --headless --disable-gpu "
          "--disable-quic --no-first-run "
          "--disable-background-networking --disable-component-update "
          "--disable-sync --enable-logging=stderr --v=0 "
          "--user-data-dir='") +
      profile + "' " + (geteuid() == 0 ? "--no-sandbox " : "") +
      "--dump-dom 'file://" + (dir_ / "page.html").string() + "#selftest'";
  const Outcome outcome = Run(command);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string& dom = outcome.out;

  // The page's own check after it clicked the accuracy header twice: two
  // result files of two blocks, a bar each, three splits each, two
  // learners on the rank axis, tied on both files (one group).
  EXPECT_NE(dom.find("<pre id=\"selftest\">wiersze=4 rosnaco=true "
                     "malejaco=true slupki=4 podzialy=12 cd=2 grupy=1</pre>"),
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
    EXPECT_NE(html.find("<h1>Raport QEN: " + c.names + "</h1>"),
              std::string::npos);
    // The bar chart's title, wrapped or not, names the same.
    EXPECT_NE(html.find("<title>" + c.names + "</title>"), std::string::npos);
  }
}

}  // namespace
}  // namespace qen
