#include "report/comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/text.h"
#include "report/bayesian_report.h"
#include "report/chart.h"
#include "report_fixtures.h"
#include "run_util.h"

namespace qen {
namespace {

using qen_test::Outcome;

// A block with its split accuracies; `method` as for Made, leave-one-out
// over as many cases as accuracies.
Summary_block Scored(int learner, const std::string& method,
                     const std::vector<std::string>& accuracies,
                     const std::string& mean = "50.00") {
  Summary_block b = qen_test::Made(learner, Similarity_function::kStandard,
                                   method, "1.00", mean, "");
  if (b.leaving_one_out) {
    b.examples = std::to_string(accuracies.size());
    b.count = b.examples;
  }
  for (std::size_t i = 0; i < accuracies.size(); ++i) {
    Split_score s;
    s.number = std::to_string(i + 1);
    s.accuracy = accuracies[i];
    b.splits.push_back(s);
  }
  return b;
}

Result_file File(const std::string& path, const std::string& data,
                 std::vector<Summary_block> blocks) {
  Result_file file = qen_test::File(path, data, std::move(blocks));
  file.details = true;
  return file;
}

// Ten folds of two learners: the figures of significance_test.cc (scipy:
// corrected t p = 0.09731751689773745, Wilcoxon p = 0.061608707987030636).
const std::vector<std::string> kFirst = {"93.33",  "100.00", "86.67", "93.33",
                                         "100.00", "93.33",  "86.67", "100.00",
                                         "93.33",  "93.33"};
const std::vector<std::string> kSecond = {"86.67", "93.33",  "86.67", "80.00",
                                          "93.33", "100.00", "80.00", "93.33",
                                          "86.67", "93.33"};

std::vector<std::string> Outcomes(const std::string& pattern) {
  std::vector<std::string> accuracies;
  for (char c : pattern) accuracies.push_back(c == '1' ? "100.00" : "0.00");
  return accuracies;
}

TEST(ComparisonTest, PairsOnlyBlocksOverTheSameSplits) {
  const std::vector<Result_file> files = {
      File("r.txt", "d.txt",
           {Scored(1, "10-fold", kFirst), Scored(2, "10-fold", kSecond),
            // Leave-one-out over 10 cases: only the first right on 7 of them,
            // only the second on 1; then a clear case, 9 against 0.
            Scored(1, "loo", Outcomes("1111111010")),
            Scored(2, "loo", Outcomes("0000000011")),
            Scored(3, "loo", Outcomes("0000000000"))})};
  const std::vector<File_comparison> all = Compare_learners(files, {"d.txt"});
  ASSERT_EQ(all.size(), 1u);
  const File_comparison& c = all[0];
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[0].method, "10-fold cross validation");
  EXPECT_EQ(c.groups[1].method, "leaving one out");
  ASSERT_EQ(c.groups[0].pairs.size(), 1u);
  ASSERT_EQ(c.groups[1].pairs.size(), 3u);  // 1-2, 1-3, 2-3

  const Pair_comparison& folds = c.groups[0].pairs[0];
  EXPECT_FALSE(folds.mc_nemar);
  EXPECT_NEAR(folds.mean_difference, 4.666, 1e-9);  // 46.66 / 10 by hand
  EXPECT_NEAR(folds.t.p, 0.09731751689773745, 1e-9);
  EXPECT_NEAR(folds.wilcoxon.p, 0.061608707987030636, 1e-12);
  EXPECT_EQ(folds.verdict, "bez istotnej roznicy");

  // By hand: 7 + 1 discordant, p = 2 * (1 + 8) / 2^8; 8 + 0 (cases 1-7
  // and 9 only by QEN1): p = 2 / 2^8; the second against the third: 2 + 0,
  // p = 2 / 4.
  const Pair_comparison& one_two = c.groups[1].pairs[0];
  EXPECT_TRUE(one_two.mc_nemar);
  EXPECT_EQ(one_two.first_only, 7);
  EXPECT_EQ(one_two.second_only, 1);
  EXPECT_NEAR(one_two.mc.p, 0.0703125, 1e-12);
  EXPECT_NEAR(one_two.mean_difference, 60.0, 1e-12);
  EXPECT_EQ(one_two.verdict, "bez istotnej roznicy");
  const Pair_comparison& one_three = c.groups[1].pairs[1];
  EXPECT_EQ(one_three.first_only, 8);
  EXPECT_NEAR(one_three.mc.p, 2.0 / 256, 1e-12);
  EXPECT_EQ(one_three.verdict, "lepszy");
  const Pair_comparison& three_two = c.groups[1].pairs[2];
  EXPECT_NEAR(three_two.mc.p, 0.5, 1e-12);

  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_EQ(c.notes[0],
            "bloki 'leaving one out' i '10-fold cross validation' maja rozne "
            "podzialy: nie sa porownywane parami");

  // Holm over the three McNemar p-values by hand: 3 x 2/256 = 0.0234375,
  // max(that, 2 x 0.0703125) = 0.140625, max(that, 1 x 0.5) = 0.5.
  EXPECT_NEAR(c.groups[0].pairs[0].adjusted_p, 0.09731751689773745, 1e-9);
  EXPECT_NEAR(one_two.adjusted_p, 0.140625, 1e-12);
  EXPECT_NEAR(one_three.adjusted_p, 0.0234375, 1e-12);
  EXPECT_NEAR(three_two.adjusted_p, 0.5, 1e-12);

  const std::string text = Comparison_text(all);
  EXPECT_NE(text.find("(10 podzialow)\nwerdykt: test t z poprawka "
                      "Nadeau-Bengio, p skorygowane metoda Holma (par: 1), "
                      "poziom 0.05\nA  "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("p Wilcoxon   p Holm  A wobec B\n"
                      "QEN1 standardowa  QEN2 standardowa    +4.67    1.850  "
                      "0.09732     0.06161  0.09732  bez istotnej roznicy"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("werdykt: test McNemara, p skorygowane metoda Holma "
                      "(par: 3), poziom 0.05\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("QEN1 standardowa  QEN3 standardowa   +80.00        8  "
                      "      0   0.007813  0.02344  lepszy\n"),
            std::string::npos)
      << text;
}

TEST(ComparisonTest, HolmAdjustedPOfTheChosenTestDecides) {
  // Ten folds, p-values by hand from the exact Wilcoxon distribution of
  // 10 differences without ties: P(T <= 0) = 1/1024, P(T <= 7) = 19/1024
  // (the subsets of 1..10 summing to at most 7).
  // Three learners: QEN1 - QEN2 = 1, ..., 10 (T = 0, p = 2/1024);
  // QEN1 - QEN3 = 1, ..., 6, -7, 8, 9, 10 (T = 7, p = 38/1024 = 0.0371,
  // below 0.05 alone, 0.0742 after Holm); QEN2 - QEN3 one difference
  // -14 (p = 1).
  std::vector<std::string> first, second, third;
  for (int i = 1; i <= 10; ++i) {
    first.push_back(Format("%d.00", 50 + i));
    second.push_back("50.00");
    third.push_back(i == 7 ? "64.00" : "50.00");
  }
  // One pair whose differences 1, ..., 9, 100 are all positive but spread:
  // Wilcoxon p = 2/1024, t = 14.5 / sqrt((1/10 + 1/9) x 909.17) = 1.047,
  // far below t_0.975(9) = 2.262.
  std::vector<std::string> spread_first, spread_second;
  for (int i = 1; i <= 10; ++i) {
    spread_first.push_back(i == 10 ? "100.00" : Format("%d.00", 40 + i));
    spread_second.push_back(i == 10 ? "0.00" : "40.00");
  }
  const std::vector<Result_file> files = {
      File("a.txt", "a.dat",
           {Scored(1, "10-fold", first), Scored(2, "10-fold", second),
            Scored(3, "10-fold", third)}),
      File("b.txt", "b.dat",
           {Scored(1, "10-fold", spread_first),
            Scored(2, "10-fold", spread_second)})};
  struct Case {
    Verdict_test test;
    std::size_t file;
    std::size_t pair;
    double p;         // the deciding test's; < 0: not checked
    double adjusted;  // < 0: not checked
    const char* verdict;
  };
  const Case cases[] = {
      {Verdict_test::kWilcoxon, 0, 0, 2.0 / 1024, 6.0 / 1024, "lepszy"},
      {Verdict_test::kWilcoxon, 0, 1, 38.0 / 1024, 76.0 / 1024,
       "bez istotnej roznicy"},
      {Verdict_test::kWilcoxon, 0, 2, 1.0, 1.0, "bez istotnej roznicy"},
      {Verdict_test::kWilcoxon, 1, 0, 2.0 / 1024, 2.0 / 1024, "lepszy"},
      // The t-test: QEN1 - QEN2 has t = 5.5 / sqrt(0.2111 x 9.167) = 3.95,
      // p about 0.003, times 3 still below 0.05.
      {Verdict_test::kT, 0, 0, -1, -1, "lepszy"},
      {Verdict_test::kT, 1, 0, -1, -1, "bez istotnej roznicy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%s, file %zu, pair %zu",
                        c.test == Verdict_test::kT ? "t" : "wilcoxon", c.file,
                        c.pair));
    const std::vector<File_comparison> all =
        Compare_learners(files, {"a", "b"}, Measure::kAccuracy, c.test);
    ASSERT_EQ(all.size(), 2u);
    const Split_group& group = all[c.file].groups.at(0);
    EXPECT_EQ(group.test, c.test);
    const Pair_comparison& pair = group.pairs.at(c.pair);
    if (c.p >= 0) {
      EXPECT_NEAR(pair.p, c.p, 1e-12);
    }
    if (c.adjusted >= 0) {
      EXPECT_NEAR(pair.adjusted_p, c.adjusted, 1e-12);
    }
    EXPECT_EQ(pair.p, c.test == Verdict_test::kT ? pair.t.p : pair.wilcoxon.p);
    EXPECT_EQ(pair.verdict, c.verdict);
  }
  const double t =
      14.5 / std::sqrt((1.0 / 10 + 1.0 / 9) * (10285 - 10 * 14.5 * 14.5) / 9);
  const std::vector<File_comparison> by_wilcoxon = Compare_learners(
      files, {"a", "b"}, Measure::kAccuracy, Verdict_test::kWilcoxon);
  EXPECT_NEAR(by_wilcoxon[1].groups[0].pairs[0].t.t, t, 1e-9);
  const std::string text = Comparison_text(by_wilcoxon);
  EXPECT_NE(text.find("werdykt: test Wilcoxona, p skorygowane metoda Holma "
                      "(par: 3), poziom 0.05\n"),
            std::string::npos)
      << text;
}

// The Bayesian t-test over the pair's differences with its rho, none for
// leave-one-out; p-values and probabilities that did not converge marked
// and named.
TEST(ComparisonTest, BayesianTestsAndPValuesThatDidNotConverge) {
  std::vector<Result_file> files = {
      File("r.txt", "d.txt",
           {Scored(1, "10-fold", kFirst), Scored(2, "10-fold", kSecond),
            Scored(1, "loo", Outcomes("1111111010")),
            Scored(2, "loo", Outcomes("0000000011"))})};
  std::vector<File_comparison> all = Compare_learners(files, {"d.txt"});
  ASSERT_EQ(all[0].groups.size(), 2u);
  EXPECT_EQ(Correlated_t_text(all[0].groups[0]), "");  // not yet added
  Add_correlated_t(&all, 1.0);
  Pair_comparison& folds = all[0].groups[0].pairs.at(0);
  ASSERT_TRUE(folds.bayes.has_value());
  EXPECT_NEAR(folds.rho, 0.1, 1e-12);  // 15 of 150 tested: 15 / (15 + 135)
  // The figures of bayesian_test.cc for these ten folds (scipy).
  EXPECT_NEAR(folds.bayes->p.a_better, 0.9100011440119009, 1e-10);
  EXPECT_FALSE(all[0].groups[1].pairs.at(0).bayes.has_value());
  std::string text = Comparison_text(all);
  EXPECT_NE(text.find("QEN1 standardowa  QEN2 standardowa    +4.67        "
                      "0.910          0.064        0.026\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("skorelowany bayesowski test t (Corani i Benavoli "
                      "2015): brak dla leaving one out"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Convergence_notes(all, nullptr).empty());

  folds.t.converged = false;
  folds.p_converged = false;
  folds.bayes->p.converged = false;
  text = Comparison_text(all);
  EXPECT_NE(text.find("1.850  ~0.09732     0.06161  ~0.09732  bez istotnej"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("       ~0.910         ~0.064       ~0.026\n"),
            std::string::npos)
      << text;
  Rank_table ranks;
  ranks.friedman.f_converged = false;
  EXPECT_EQ(Convergence_notes(all, &ranks),
            (std::vector<std::string>{
                "d.txt, 10-fold cross validation, QEN1 standardowa wobec QEN2 "
                "standardowa: obliczenie p testu t (niekompletna funkcja beta) "
                "nie osiagnelo zbieznosci w limicie iteracji (10000); wartosc "
                "przyblizona, oznaczona ~",
                "d.txt, 10-fold cross validation, QEN1 standardowa wobec QEN2 "
                "standardowa: obliczenie rozkladu Studenta skorelowanego "
                "bayesowskiego testu t (niekompletna funkcja beta) nie "
                "osiagnelo zbieznosci w limicie iteracji (10000); wartosc "
                "przyblizona, oznaczona ~",
                "rangi: obliczenie p testu Imana-Davenporta (F, niekompletna "
                "funkcja beta) nie osiagnelo zbieznosci w limicie iteracji "
                "(10000); "
                "wartosc przyblizona, oznaczona ~"}));

  EXPECT_EQ(Rope_text(0.5, Measure::kAccuracy),
            "ROPE +-0.5 punktow procentowych");
  EXPECT_EQ(Rope_text(0.05, Measure::kKappa),
            "ROPE +-0.05 punktow miary kappa Cohena");
}

TEST(ComparisonTest, RandomSplitsArePairedByNumberWithANote) {
  const std::vector<Result_file> files = {
      File("r.txt", "d.txt",
           {Scored(1, "3/70", {"80.00", "90.00", "85.00"}),
            Scored(2, "3/70", {"70.00", "80.00", "80.00"}),
            Scored(3, "3/50", {"70.00", "80.00", "80.00"}),
            Scored(4, "1/70", {"70.00"})})};
  const std::vector<File_comparison> all = Compare_learners(files, {"d.txt"});
  ASSERT_EQ(all[0].groups.size(), 3u);
  ASSERT_EQ(all[0].groups[0].pairs.size(), 1u);
  // By hand: differences 10, 10, 5, mean 8.333.., variance 8.333..;
  // test/training = 30/70: t = 8.333 / sqrt((1/3 + 3/7) * 8.333).
  const double t = (25.0 / 3) / std::sqrt((1.0 / 3 + 3.0 / 7) * (25.0 / 3));
  EXPECT_NEAR(all[0].groups[0].pairs[0].t.t, t, 1e-12);
  EXPECT_EQ(all[0].groups[1].note, "jedna ocena: nie ma z czym porownac");
  EXPECT_EQ(all[0].groups[2].note, "jedna ocena: nie ma z czym porownac");
  ASSERT_GE(all[0].notes.size(), 1u);
  EXPECT_NE(all[0].notes[0].find("kazda ocena losuje wlasne podzialy"),
            std::string::npos);
}

TEST(ComparisonTest, RanksFriedmanAndTheCriticalDifference) {
  // Three data sets, three learners; by hand: ranks (1, 2, 3), (1, 2.5,
  // 2.5), (2, 1, 3); mean ranks 4/3, 11/6, 17/6.
  std::vector<Result_file> files;
  const char* rows[3][3] = {{"90.00", "80.00", "70.00"},
                            {"60.00", "50.00", "50.00"},
                            {"75.00", "76.00", "10.00"}};
  for (int f = 0; f < 3; ++f) {
    std::vector<Summary_block> blocks;
    for (int l = 0; l < 3; ++l) {
      blocks.push_back(Scored(l + 1, "10-fold", {}, rows[f][l]));
    }
    files.push_back(File("r" + std::to_string(f) + ".txt",
                         "d" + std::to_string(f) + ".txt", blocks));
  }
  Rank_table table;
  std::string error;
  ASSERT_TRUE(
      Rank_learners(files, {"d0.txt", "d1.txt", "d2.txt"}, &table, &error))
      << error;
  EXPECT_EQ(table.learners,
            (std::vector<std::string>{"QEN1 standardowa", "QEN2 standardowa",
                                      "QEN3 standardowa"}));
  EXPECT_NEAR(table.friedman.mean_rank[0], 4.0 / 3, 1e-12);
  EXPECT_NEAR(table.friedman.mean_rank[1], 11.0 / 6, 1e-12);
  EXPECT_NEAR(table.friedman.mean_rank[2], 17.0 / 6, 1e-12);
  EXPECT_EQ(table.ranks[1][2], 2.5);
  // CD = 2.3437 * sqrt(3 * 4 / 18) = 1.9136: QEN1-QEN2 (0.5) and QEN2-QEN3
  // (1.0) are joined, QEN1-QEN3 (1.5) too: one group of all three.
  EXPECT_NEAR(table.cd, 2.3437 * std::sqrt(12.0 / 18), 1e-3);
  ASSERT_EQ(table.groups.size(), 1u);
  EXPECT_EQ(table.groups[0].first, 0u);
  EXPECT_EQ(table.groups[0].last, 2u);
  const std::string svg = Cd_svg(table);
  auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (auto at = svg.find(part); at != std::string::npos;
         at = svg.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("class=\"cd-group\""), 1u);
  EXPECT_EQ(count("<g class=\"cd-learner\">"), 3u);
  EXPECT_NE(svg.find(">QEN1 standardowa (1.33)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">CD = 1.914</text>"), std::string::npos);
  EXPECT_EQ(count("<text "), count("</text>"));
}

TEST(ComparisonTest, RanksRefuseWhatCannotBeRanked) {
  auto file = [](const std::string& name, std::vector<Summary_block> blocks) {
    return File(name + "-result.txt", name + ".txt", std::move(blocks));
  };
  const Summary_block q1 = Scored(1, "10-fold", {});
  const Summary_block q2 = Scored(2, "10-fold", {});
  struct Case {
    std::vector<Result_file> files;
    const char* message;
  };
  const Case cases[] = {
      {{file("a", {q1, q2})},
       "rangi wymagaja co najmniej 2 plikow danych, jest 1"},
      {{file("a", {q1}), file("b", {q1})},
       "rangi wymagaja co najmniej 2 algorytmow ocenionych na kazdym pliku "
       "danych, jest 1"},
      {{file("a", {q1, q2}), file("b", {q1})},
       "rangi wymagaja co najmniej 2 algorytmow ocenionych na kazdym pliku "
       "danych, jest 1"},
      {{file("a", {q1, q2}), file("b", {q1, Scored(2, "loo", {})})},
       "rozne metody testowania: a-result.txt ma '10-fold cross validation', "
       "b-result.txt ma 'leaving one out'; rangi licza sie dla jednej "
       "metody"},
      {{file("a", {q1, q2}), File("c.txt", "a.txt", {q1, q2})},
       "rangi wymagaja co najmniej 2 plikow danych, jest 1 (2 plikow "
       "wynikowych)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    for (const Result_file& f : c.files) labels.push_back(f.data_file);
    Rank_table table;
    std::string error;
    EXPECT_FALSE(Rank_learners(c.files, labels, &table, &error));
    EXPECT_EQ(error, c.message);
  }
}

// Each configuration of a data file is a learner of its own; one learner
// and similarity of two configurations is told apart by the configuration,
// else by the result file.
TEST(ComparisonTest, RanksTakeEachConfigurationAsALearner) {
  const auto block = [](int learner, Similarity_function fs,
                        const std::string& accuracy) {
    return qen_test::Made(learner, fs, "10-fold", "1.00", accuracy, "");
  };
  const auto run = [](const std::string& path, const std::string& data,
                      const std::string& config,
                      std::vector<Summary_block> blocks) {
    Result_file file = File(path, data, std::move(blocks));
    file.config = config;
    return file;
  };
  constexpr auto kStd = Similarity_function::kStandard;
  constexpr auto kNN = Similarity_function::kNN;
  struct Case {
    std::vector<Result_file> files;
    std::vector<std::string> learners;
    std::vector<std::vector<double>> ranks;
  };
  const Case cases[] = {
      // The standard and the NN run of a.txt, both in one file of b.txt.
      {{run("a-std.txt", "a.txt", "std.cfg",
            {block(1, kStd, "90.00"), block(2, kStd, "80.00")}),
        run("a-nn.txt", "a.txt", "nn.cfg", {block(1, kNN, "70.00")}),
        run("b.txt", "b.txt", "",
            {block(1, kStd, "60.00"), block(2, kStd, "70.00"),
             block(1, kNN, "80.00")})},
       {"QEN1 standardowa", "QEN2 standardowa", "QEN1 NN"},
       {{1, 2, 3}, {3, 2, 1}}},
      // Two standard configurations on both data files.
      {{run("a-x.txt", "a.txt", "cfg/x.cfg", {block(1, kStd, "90.00")}),
        run("a-y.txt", "a.txt", "cfg/y.cfg", {block(1, kStd, "80.00")}),
        run("b-y.txt", "b.txt", "y.cfg", {block(1, kStd, "60.00")}),
        run("b-x.txt", "b.txt", "x.cfg", {block(1, kStd, "70.00")})},
       {"QEN1 standardowa [x.cfg]", "QEN1 standardowa [y.cfg]"},
       {{1, 2}, {1, 2}}},
      // Without configurations: by the result file's name.
      {{run("a/r.txt", "a.txt", "", {block(1, kStd, "90.00")}),
        run("a/r2.txt", "a.txt", "", {block(1, kStd, "80.00")}),
        run("b/r.txt", "b.txt", "", {block(1, kStd, "60.00")}),
        run("b/r2.txt", "b.txt", "", {block(1, kStd, "70.00")})},
       {"QEN1 standardowa [r.txt]", "QEN1 standardowa [r2.txt]"},
       {{1, 2}, {2, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    for (const Result_file& f : c.files) labels.push_back(f.path);
    Rank_table table;
    std::string error;
    ASSERT_TRUE(Rank_learners(c.files, labels, &table, &error)) << error;
    EXPECT_EQ(table.learners, c.learners);
    EXPECT_EQ(table.data_files, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(table.ranks, c.ranks);
    EXPECT_TRUE(table.notes.empty()) << table.notes.front();
  }
}

// A result file written by hand: two learners, 2-fold cross validation
// over 4 examples, with the detail lines that matter here (without them
// when `details` is false): the accuracies of folds 2 and 1 of each
// learner, their mean the block's.
std::string Hand_folds(const std::string& data,
                       const std::vector<std::vector<std::string>>& folds,
                       bool details = true) {
  std::string text = qen_test::Head(data, "r.txt");
  for (int learner = 1; learner <= 2; ++learner) {
    const auto& s = folds[static_cast<std::size_t>(learner - 1)];
    if (details) {
      text +=
          "\n\nPodzial: 2\nPozycja:1 - Ilosc:2\nLiczba przypadkow w CD : 2\n"
          "\nDokladnosc klasyfikowania : " +
          s[0] +
          "\n\n\nPodzial: 1\nPozycja:3 - Ilosc:2\nLiczba przypadkow w CD : "
          "2\n\nDokladnosc klasyfikowania : " +
          s[1] + "\n";
    }
    text += "\n" + std::string(kSummaryRule) + "\nWYNIK\nAlgorytm : QEN" +
            std::to_string(learner) +
            "\nMetoda testowania : 2-fold cross validation\nIlosc atrybutow : "
            "2\nIlosc przypadkow w bazie : 4\nIlosc przypadkow uczacych : 2\n"
            "Srednia ilosc przypadkow w CD : 2.00\nDokladnosc klasyfikowania "
            ": " +
            Format("%.2f", (std::stod(s[0]) + std::stod(s[1])) / 2) +
            "\nOdchylenie standardowe : 28.28\n" + std::string(kSummaryRule) +
            "\n";
  }
  return text;
}

std::string Hand_result(const std::string& data, const std::string& first,
                        const std::string& second) {
  return Hand_folds(data, {{first, second}, {second, first}});
}

class ComparisonRunTest : public qen_test::Run_fixture {
 protected:
  Outcome Report(const std::string& arguments) const {
    return Run(std::string("'") + QEN_REPORT_BINARY + "' " + arguments);
  }
};

// Ten folds of 180 test examples where A gets 5, 5, 1, 2, 3, 4, 6, 7, 8
// and 9 more right than B: the two differences of 5/180 print as 2.77 and
// 2.78 but are one difference, so the Wilcoxon test sees a tie (scipy
// 1.10: wilcoxon(d, mode='approx') p = 0.005033508200606249; the
// exact p of untied differences would be 2/1024 = 0.001953). The counts
// of A come from the test trace of fold 1 and from the fold sizes of the
// others, those of B from the fold sizes. The corrected t: mean 25/9,
// t = 4.214636152117623, p = 0.002257276233117912 (scipy's t with 9
// degrees).
TEST_F(ComparisonRunTest, SplitAccuraciesComeFromTheCounts) {
  const long first[] = {150, 151, 160, 160, 160, 160, 160, 160, 160, 160};
  const long second[] = {145, 146, 159, 158, 157, 156, 154, 153, 152, 151};
  const auto block = [](int learner, const long* correct, bool trace) {
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) {
      texts.push_back(Format("%.2f", 100.0 * correct[i] / 180.0));
    }
    Summary_block b = Scored(learner, "10-fold", texts);
    b.examples = "1800";
    for (int i = 0; i < 10; ++i) {
      Split_score& split = b.splits[static_cast<std::size_t>(i)];
      if (trace && i == 0) {
        for (long e = 0; e < 180; ++e)
          split.trace.Add_verdict("a", e < correct[i]);
      } else {
        split.test_examples = "180";
      }
    }
    return b;
  };
  const Summary_block a = block(1, first, true);
  ASSERT_EQ(a.splits[0].accuracy, "83.33");
  ASSERT_EQ(a.splits[1].accuracy, "83.89");
  std::vector<Result_file> files = {
      File("r.txt", "d.txt", {a, block(2, second, false)})};
  std::vector<File_comparison> comparisons = Compare_learners(files, {"d.txt"});
  ASSERT_EQ(comparisons.size(), 1u);
  ASSERT_EQ(comparisons[0].groups.at(0).pairs.size(), 1u);
  const Pair_comparison pair = comparisons[0].groups[0].pairs[0];
  EXPECT_FALSE(pair.wilcoxon.exact);
  EXPECT_NEAR(pair.wilcoxon.p, 0.005033508200606249, 1e-12);
  EXPECT_NEAR(pair.mean_difference, 25.0 / 9.0, 1e-12);
  EXPECT_NEAR(pair.t.t, 4.214636152117623, 1e-9);
  EXPECT_NEAR(pair.t.p, 0.002257276233117912, 1e-12);

  // Without counts (no fold sizes, no trace) the texts are all there is.
  for (Summary_block& b : files[0].blocks) {
    for (Split_score& split : b.splits) {
      split.test_examples.clear();
      split.trace = {};
    }
  }
  comparisons = Compare_learners(files, {"d.txt"});
  const Pair_comparison& texts = comparisons[0].groups[0].pairs[0];
  EXPECT_TRUE(texts.wilcoxon.exact);
  EXPECT_NEAR(texts.wilcoxon.p, 2.0 / 1024.0, 1e-15);

  // scipy itself, where it is installed.
  const char* chosen = std::getenv("QEN_PYTHON");
  const std::string python =
      chosen != nullptr && *chosen != '\0' ? chosen : "/usr/bin/python3";
  if (Run("'" + python + "' -c 'import scipy'").status != 0) {
    GTEST_SKIP() << "python3 with scipy is not installed (Debian: apt-get "
                    "install python3-scipy)";
  }
  Put("check.py",
      "from scipy import stats\n"
      "d = [100 * x / 180 for x in (5, 5, 1, 2, 3, 4, 6, 7, 8, 9)]\n"
      "try:\n"
      "    r = stats.wilcoxon(d, method='approx')\n"
      "except TypeError:\n"
      "    r = stats.wilcoxon(d, mode='approx')\n"
      "print(repr(r.pvalue))\n");
  const Outcome scipy = Run("'" + python + "' check.py");
  ASSERT_EQ(scipy.status, 0) << scipy.err;
  EXPECT_NEAR(pair.wilcoxon.p, std::stod(scipy.out), 1e-12);
}

TEST_F(ComparisonRunTest, SplitsCsvHoldsTheTextsOfEverySplit) {
  Put("r.txt", Hand_result("d.txt", "100.00", "50.00"));
  const Outcome outcome = Report("--splits s.csv r.txt");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Get("s.csv"),
            "plik_wynikowy,plik_danych,algorytm,podobienstwo,metoda,podzial,"
            "przypadki_testowe,przypadki_w_cd,dokladnosc,klasa_wiekszosciowa,"
            "zbalansowana_dokladnosc,makro_f1,kappa,nierozstrzygniete\n"
            "r.txt,d.txt,QEN1,?,2-fold cross validation,2,2,2,100.00,,,,,\n"
            "r.txt,d.txt,QEN1,?,2-fold cross validation,1,2,2,50.00,,,,,\n"
            "r.txt,d.txt,QEN2,?,2-fold cross validation,2,2,2,50.00,,,,,\n"
            "r.txt,d.txt,QEN2,?,2-fold cross validation,1,2,2,100.00,,,,,\n");
}

// The comparisons' CSV beside --csv and the Bayesian sections of the text.
// On "=d.txt" the two learners differ by +50 and -50 on the two folds:
// mean 0, s^2 = 5000, rho = 2 / (2 + 2), scale sqrt((1/2 + 1) 5000); one
// degree is the Cauchy distribution, so by hand P(A better) = P(B
// better) = 1/2 - atan(1 / sqrt(7500)) / pi = 0.49632. On e.txt both
// score 50 on each fold: a point mass at 0, equivalent. Both tie on both
// data files (75.00): every difference over the data sets is 0.
TEST_F(ComparisonRunTest, BayesianComparisonsInTextAndCsv) {
  Put("r.txt", Hand_result("=d.txt", "100.00", "50.00"));
  Put("r2.txt", Hand_result("e.txt", "50.00", "50.00"));
  const Outcome outcome = Report("--compare --ranks --csv t.csv r.txt r2.txt");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Get("t.csv.porownania.csv"),
            "plik_danych,metoda,a,b,roznica,p,p_holm,werdykt,p_a_lepszy,"
            "p_rownowazne,p_b_lepszy,rope\n"
            "'=d.txt,2-fold cross validation,QEN1,QEN2,0.0000,1,1,bez "
            "istotnej roznicy,0.4963,0.0074,0.4963,1\n"
            "e.txt,2-fold cross validation,QEN1,QEN2,0.0000,1,1,bez istotnej "
            "roznicy,0.0000,1.0000,0.0000,1\n"
            ",2-fold cross validation,QEN1,QEN2,0.0000,1,1,bez istotnej "
            "roznicy,0.0000,1.0000,0.0000,1\n");
  EXPECT_NE(outcome.out.find(
                "\nskorelowany bayesowski test t (Corani i Benavoli 2015), "
                "ROPE +-1 punktow procentowych, rho = n_test / (n_test + "
                "n_train) = 0.5000\n"
                "A     B     Roznica  P(A lepszy)  P(rownowazne)  P(B lepszy)\n"
                "QEN1  QEN2    +0.00        0.496          0.007        "
                "0.496\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find(
                "\nBayesowski test znakowanych rang (Benavoli i in. 2017): 2 "
                "plikow danych, proces Dirichleta s = 0.5 z pseudoobserwacja "
                "w 0, ROPE +-1 punktow procentowych, 1000000 losowan Monte "
                "Carlo, ziarno 20170101\n"
                "A     B     Roznica  P(A lepszy)  P(rownowazne)  P(B lepszy)\n"
                "QEN1  QEN2    +0.00        0.000          1.000        "
                "0.000\n"),
            std::string::npos)
      << outcome.out;

  // The rope as given; only --ranks: its rows alone; without --compare
  // and --ranks no such file.
  Outcome ranks = Report("--ranks --rope 60 --csv u.csv r.txt r2.txt");
  ASSERT_EQ(ranks.status, 0) << ranks.err;
  EXPECT_EQ(Get("u.csv.porownania.csv"),
            "plik_danych,metoda,a,b,roznica,p,p_holm,werdykt,p_a_lepszy,"
            "p_rownowazne,p_b_lepszy,rope\n"
            ",2-fold cross validation,QEN1,QEN2,0.0000,1,1,bez istotnej "
            "roznicy,0.0000,1.0000,0.0000,60\n");
  ASSERT_EQ(Report("--csv v.csv r.txt r2.txt").status, 0);
  EXPECT_FALSE(Exists("v.csv.porownania.csv"));
}

TEST_F(ComparisonRunTest, PairsAndRanksOfTwoDataFiles) {
  Put("r.txt", Hand_result("d.txt", "100.00", "50.00"));
  // Ranks over two data files, with the diagram; the pairs on each.
  Put("r2.txt", Hand_result("e.txt", "50.00", "50.00"));
  const Outcome outcome = Report("--compare --ranks --cd cd.svg r.txt r2.txt");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Porownanie parami: d.txt, 2-fold cross "
                             "validation (2 podzialow)\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("Rangi: 2 plikow danych, 2 algorytmow, 2-fold "
                             "cross validation\n"),
            std::string::npos);
  EXPECT_EQ(Get("cd.svg").substr(0, 5), "<?xml");
}

// The tests under the ranks over hand-made result files, the pairs
// compared without --compare: on d.txt QEN1 beats QEN2 in both folds (a
// certain difference), on e.txt the folds cancel (p = 1), f.txt has no
// detail lines.
TEST_F(ComparisonRunTest, TestsUnderTheRanksOverResultFiles) {
  Put("r.txt", Hand_folds("d.txt", {{"100.00", "100.00"}, {"50.00", "50.00"}}));
  Put("r2.txt", Hand_result("e.txt", "100.00", "50.00"));
  Put("r3.txt",
      Hand_folds("f.txt", {{"50.00", "50.00"}, {"100.00", "100.00"}}, false));
  const std::string files = " r.txt r2.txt r3.txt";
  Outcome outcome = Report(
      "--ranks --post-hoc wilcoxon-holm --control QEN2 --cd cd.svg --html "
      "p.html" +
      files);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.find("Porownanie parami"), std::string::npos);
  for (const char* part : {
           "\nPost hoc, test Wilcoxona parami: 3 plikow danych\nwerdykt: test "
           "Wilcoxona, p skorygowane metoda Holma (par: 1), poziom 0.05; "
           "przy 3 plikach danych najmniejsze osiagalne p Wilcoxona po "
           "korekcie Holma to 0.2500: zaden werdykt nie wskaze roznicy "
           "(potrzeba co najmniej 6)\n",
           "\nBonferroni-Dunn wobec QEN2 (kontrola): 3 plikow danych\n",
           "\nWygrane, remisy i przegrane wobec QEN2 (kontrola): 3 plikow "
           "danych\nwerdykt na kazdym pliku danych jak w --compare: test t z "
           "poprawka Nadeau-Bengio, p skorygowane metoda Holma w grupie par "
           "pliku, poziom 0.05\nAlgorytm  Wygrane  Remisy  Przegrane  Bez "
           "testu\nQEN1            1       1          0          1\n",
           "Bez istotnej roznicy (Wilcoxon-Holm): QEN1, QEN2\n",
       }) {
    EXPECT_NE(outcome.out.find(part), std::string::npos) << part << outcome.out;
  }
  const std::string page = Get("p.html");
  for (const char* id :
       {"id=\"wilcoxon-holm\"", "id=\"bonferroni-dunn\"", "id=\"win-tie-loss\"",
        "grupy z testu Wilcoxona z poprawka Holma"}) {
    EXPECT_NE(page.find(id), std::string::npos) << id;
  }
  EXPECT_EQ(Get("cd.svg").find("cd-mark"), std::string::npos);
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    const Outcome parsed = Run("xmllint --noout cd.svg");
    EXPECT_EQ(parsed.status, 0) << parsed.err;
  }

  // The base without --control is the first learner; Nemenyi's groups.
  outcome = Report("--ranks" + files);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("\nWygrane, remisy i przegrane wobec QEN1 "
                             "(pierwszy algorytm rang): 3 plikow danych\n"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("\nQEN2            0       1          1     "
                             "     1\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("Bonferroni-Dunn"), std::string::npos);
  EXPECT_EQ(outcome.out.find("(Wilcoxon-Holm)"), std::string::npos);

  // A control that the ranks do not have: an error naming those they
  // have, and no output written.
  outcome = Report("--ranks --control 'QEN1 standardowa' --cd bad.svg" + files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("BLAD - --control QEN1 standardowa: nie ma "
                             "takiego algorytmu w rangach; algorytmy rang: "
                             "'QEN1', 'QEN2'\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(Exists("bad.svg"));
}

}  // namespace
}  // namespace qen
