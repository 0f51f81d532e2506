#include "report/post_hoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "report/chart.h"
#include "report/report.h"
#include "report_fixtures.h"

namespace qen {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A block of 10-fold cross validation with its mean accuracy and the
// accuracy of each fold.
Summary_block Scored(int learner, const std::string& mean,
                     const std::vector<std::string>& folds = {}) {
  Summary_block b = qen_test::Made(learner, Similarity_function::kStandard,
                                   "10-fold", "1.00", mean, "");
  for (std::size_t i = 0; i < folds.size(); ++i) {
    Split_score s;
    s.number = std::to_string(i + 1);
    s.accuracy = folds[i];
    b.splits.push_back(s);
  }
  return b;
}

// Ten data sets, three learners A, B, C (QEN1 to QEN3); the differences
// A - B are 1, -2, 3, 4, -5, 6, ..., 10, B - C are 9.5, 8.5, 7.5, -3.5,
// 5.5, -4.5, 6.5, 10.5, 1.5, 2.5.
const char* const kValues[10][3] = {
    {"90.00", "89.00", "79.50"}, {"85.50", "87.50", "79.00"},
    {"80.25", "77.25", "69.75"}, {"75.00", "71.00", "74.50"},
    {"70.75", "75.75", "70.25"}, {"88.00", "82.00", "86.50"},
    {"92.50", "85.50", "79.00"}, {"60.00", "52.00", "41.50"},
    {"66.25", "57.25", "55.75"}, {"77.00", "67.00", "64.50"}};

Rank_table Ten_data_sets(std::vector<Result_file>* files) {
  std::vector<std::string> labels;
  for (int f = 0; f < 10; ++f) {
    const std::string name = "d" + std::to_string(f) + ".txt";
    files->push_back(
        qen_test::File("r" + name, name,
                       {Scored(1, kValues[f][0]), Scored(2, kValues[f][1]),
                        Scored(3, kValues[f][2])}));
    labels.push_back(name);
  }
  Rank_table table;
  std::string error;
  EXPECT_TRUE(Rank_learners(*files, labels, &table, &error)) << error;
  return table;
}

// The reference figures are scipy 1.10.1's, with a, b, c the columns
// above: scipy.stats.wilcoxon(a - b) and (b - c) exact (untied), W = 7,
// p = 0.037109375 = 38 / 1024; a - c = 10.5, 6.5, 10.5, 0.5, 0.5, 1.5,
// 13.5, 18.5, 10.5, 12.5 has ties: scipy.stats.wilcoxon(a - c,
// method="approx"), W = 0, p = 0.004920313984442514. Holm by hand: 3 x
// 0.00492 = 0.01476, then 2 x 0.0371 = 0.07422 for both equal values.
TEST(PostHocTest, WilcoxonHolmOverTheDataSetsAgainstScipy) {
  std::vector<Result_file> files;
  Rank_table table = Ten_data_sets(&files);
  const std::vector<Signed_rank_pair> pairs = Wilcoxon_holm_pairs(table);
  ASSERT_EQ(pairs.size(), 3u);
  struct Expected {
    std::size_t first, second;
    double mean, statistic, p, adjusted;
    bool exact;
    const char* verdict;
  };
  const Expected expected[] = {
      {0, 1, 4.1, 7, 0.037109375, 0.07421875, true, "bez istotnej roznicy"},
      {0, 2, 8.5, 0, 0.004920313984442514, 3 * 0.004920313984442514, false,
       "lepszy"},
      {1, 2, 4.4, 7, 0.037109375, 0.07421875, true, "bez istotnej roznicy"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pairs[i].first, expected[i].first);
    EXPECT_EQ(pairs[i].second, expected[i].second);
    EXPECT_NEAR(pairs[i].mean_difference, expected[i].mean, 1e-12);
    EXPECT_EQ(pairs[i].test.statistic, expected[i].statistic);
    EXPECT_EQ(pairs[i].test.exact, expected[i].exact);
    EXPECT_NEAR(pairs[i].test.p, expected[i].p, 1e-12);
    EXPECT_NEAR(pairs[i].adjusted_p, expected[i].adjusted, 1e-12);
    EXPECT_EQ(pairs[i].verdict, expected[i].verdict);
  }

  // Mean ranks 1.2, 2.0, 2.8; only A and C differ: the groups {A, B} and
  // {B, C}, although A is with B and B with C.
  const Post_hoc_tests tests =
      Run_post_hoc(&table, {}, Post_hoc::kWilcoxonHolm, std::nullopt);
  ASSERT_EQ(table.groups.size(), 2u);
  EXPECT_EQ(table.groups[0].first, 0u);
  EXPECT_EQ(table.groups[0].last, 1u);
  EXPECT_EQ(table.groups[1].first, 1u);
  EXPECT_EQ(table.groups[1].last, 2u);
  const std::string text = Ranks_text(table) + Post_hoc_text(table, tests);
  for (const char* line : {
           "Bez istotnej roznicy (Wilcoxon-Holm): QEN1 standardowa, QEN2 "
           "standardowa\n",
           "\nPost hoc, test Wilcoxona parami: 10 plikow danych\nwerdykt: test "
           "Wilcoxona, p skorygowane metoda Holma (par: 3), poziom 0.05\n",
           "QEN1 standardowa  QEN3 standardowa    +8.50  0.0  0.004920 "
           "(norm.)  0.01476  lepszy\n",
           // "p Wilcoxon" as wide as "0.004920 (norm.)": 16 characters.
           "QEN2 standardowa  QEN3 standardowa    +4.40  7.0           0.03711 "
           " 0.07422  bez istotnej roznicy\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // No CD bar in the diagram, and the test that made the groups named.
  const std::string svg = Cd_svg(table);
  EXPECT_EQ(svg.find("cd-mark"), std::string::npos);
  EXPECT_NE(svg.find("grupy z testu Wilcoxona z poprawka Holma"),
            std::string::npos);
  EXPECT_EQ(Count(svg, "class=\"cd-group\""), 2u);
}

// scipy 1.10.1 on the same table, control A (mean rank 1.2): the standard
// error sqrt(3 x 4 / 60); B: z = 0.8 / se = 1.788854381999832, p =
// 2 * scipy.stats.norm.sf(z) = 0.0736382701203026; C: z =
// 3.5777087639996634, p = 0.0003466193511346668; Bonferroni times 2. The
// critical value scipy.stats.norm.isf(0.05 / 4) = 2.241402727604945, the
// difference 1.0023857727756202; for k = 4 norm.isf(0.05 / 6) =
// 2.3939797998185095.
TEST(PostHocTest, BonferroniDunnAgainstTheControlAgainstScipy) {
  std::vector<Result_file> files;
  const Rank_table table = Ten_data_sets(&files);
  const Bonferroni_dunn test = Bonferroni_dunn_test(table, 0);
  EXPECT_NEAR(test.q, 2.241402727604945, 1e-9);
  EXPECT_NEAR(test.cd, 1.0023857727756202, 1e-9);
  EXPECT_NEAR(Bonferroni_dunn_q(4), 2.3939797998185095, 1e-9);
  ASSERT_EQ(test.learners.size(), 2u);
  const Control_comparison& b = test.learners[0];
  const Control_comparison& c = test.learners[1];
  EXPECT_EQ(b.learner, 1u);
  EXPECT_NEAR(b.z, 1.788854381999832, 1e-12);
  EXPECT_NEAR(b.p, 0.0736382701203026, 1e-12);
  EXPECT_NEAR(b.adjusted_p, 2 * 0.0736382701203026, 1e-12);
  EXPECT_EQ(b.verdict, "bez istotnej roznicy");
  EXPECT_EQ(c.learner, 2u);
  EXPECT_NEAR(c.z, 3.5777087639996634, 1e-12);
  EXPECT_NEAR(c.p, 0.0003466193511346668, 1e-14);
  EXPECT_NEAR(c.adjusted_p, 2 * 0.0003466193511346668, 1e-14);
  EXPECT_EQ(c.verdict, "gorszy");

  // Against C the better learners come out better.
  const Bonferroni_dunn against_c = Bonferroni_dunn_test(table, 2);
  EXPECT_EQ(against_c.learners[0].verdict, "lepszy");
  EXPECT_NEAR(against_c.learners[0].z, -3.5777087639996634, 1e-12);
}

// Four data files, QEN1 to QEN3 (the same as a result file shows them).
// d1: QEN1 and QEN3 score 90 in every fold, QEN2 80. d2: QEN2 and QEN3 are
// the ten folds of the comparison tests (the corrected t p = 0.0973, 0.195
// after Holm over 3 pairs), QEN1 is QEN2 less 5 in every fold; QEN1
// against QEN3 differs by -0.27 on average. d3 has no detail lines. d4:
// QEN1 90 and QEN2 80 in every fold in one result file, QEN3 in another.
// A difference equal in every fold is certain (p = 0), none at all p = 1.
TEST(PostHocTest, WinsTiesAndLossesFromTheVerdictsOfEachDataFile) {
  const std::vector<std::string> ninety(10, "90.00");
  const std::vector<std::string> eighty(10, "80.00");
  const std::vector<std::string> chance_a = {
      "93.33", "100.00", "86.67",  "93.33", "100.00",
      "93.33", "86.67",  "100.00", "93.33", "93.33"};
  const std::vector<std::string> chance_b = {
      "86.67",  "93.33", "86.67", "80.00", "93.33",
      "100.00", "80.00", "93.33", "86.67", "93.33"};
  const std::vector<std::string> less_five = {
      "88.33", "95.00", "81.67", "88.33", "95.00",
      "88.33", "81.67", "95.00", "88.33", "88.33"};
  std::vector<Result_file> files = {
      qen_test::File("r1.txt", "d1.txt",
                     {Scored(1, "90.00", ninety), Scored(2, "80.00", eighty),
                      Scored(3, "90.00", ninety)}),
      qen_test::File(
          "r2.txt", "d2.txt",
          {Scored(1, "89.00", less_five), Scored(2, "94.00", chance_a),
           Scored(3, "89.30", chance_b)}),
      qen_test::File(
          "r3.txt", "d3.txt",
          {Scored(1, "70.00"), Scored(2, "60.00"), Scored(3, "50.00")}),
      qen_test::File("r4a.txt", "d4.txt",
                     {Scored(1, "90.00", ninety), Scored(2, "80.00", eighty)}),
      qen_test::File("r4b.txt", "d4.txt", {Scored(3, "90.00", ninety)}),
  };
  for (Result_file& file : files) file.details = !file.blocks[0].splits.empty();
  bool by_result_file = false;
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  Rank_table table;
  std::string error;
  ASSERT_TRUE(Rank_learners(files, labels, &table, &error)) << error;
  ASSERT_EQ(table.data_files,
            (std::vector<std::string>{"r1.txt", "r2.txt", "r3.txt", "d4.txt"}));
  const std::vector<File_comparison> comparisons =
      Compare_learners(files, labels);
  struct Case {
    std::size_t base;
    // Per other learner: wins, ties, losses, untested.
    std::vector<std::vector<int>> rows;
  };
  const Case cases[] = {
      // QEN2 lost d1 and d4 and won d2; QEN3 tied d1 and d2 and has no
      // pair with QEN1 on d4.
      {0, {{1, 0, 2, 1}, {0, 2, 0, 2}}},
      // Against QEN2: QEN1 won d1 and d4, lost d2; QEN3 won d1.
      {1, {{2, 0, 1, 1}, {1, 1, 0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const Win_tie_loss record =
        Win_tie_loss_record(table, comparisons, c.base, c.base == 1);
    EXPECT_EQ(record.test, "test t z poprawka Nadeau-Bengio");
    ASSERT_EQ(record.rows.size(), c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      const Record_row& row = record.rows[r];
      EXPECT_EQ(
          (std::vector<int>{row.wins, row.ties, row.losses, row.untested}),
          c.rows[r])
          << table.learners[row.learner];
    }
  }

  // The comparisons of copies of the files are found by the data file's
  // label and the learners' names: d4's pair lies in a file of another
  // label and is not found so.
  const std::vector<Result_file> copies = files;
  const Win_tie_loss by_name =
      Win_tie_loss_record(table, Compare_learners(copies, labels), 0, false);
  ASSERT_EQ(by_name.rows.size(), 2u);
  EXPECT_EQ(
      (std::vector<int>{by_name.rows[0].wins, by_name.rows[0].ties,
                        by_name.rows[0].losses, by_name.rows[0].untested}),
      (std::vector<int>{1, 0, 1, 2}));

  // Without detail lines nothing is tested, and the header says so.
  const Win_tie_loss none = Win_tie_loss_record(table, {}, 0, false);
  EXPECT_EQ(none.rows[0].untested, 4);
  EXPECT_EQ(Record_basis(none),
            "werdykt na kazdym pliku danych jak w --compare: brak porownan "
            "parami (pliki bez kompletnych wierszy podzialow)");

  const std::string text = Post_hoc_text(
      table, Run_post_hoc(&table, comparisons, Post_hoc::kNemenyi, 1));
  EXPECT_NE(
      text.find("\nWygrane, remisy i przegrane wobec QEN2 standardowa "
                "(kontrola): 4 plikow danych\nwerdykt na kazdym pliku "
                "danych jak w --compare: test t z poprawka "
                "Nadeau-Bengio, p skorygowane metoda Holma w grupie par "
                "pliku, poziom 0.05\nAlgorytm          Wygrane  Remisy  "
                "Przegrane  Bez testu\nQEN1 standardowa        2       "
                "0          1          1\nQEN3 standardowa        1       "
                "1          0          2\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\nBonferroni-Dunn wobec QEN2 standardowa (kontrola)"),
            std::string::npos);
}

}  // namespace
}  // namespace qen
