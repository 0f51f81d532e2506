// Repetitions of a cross validation (--repetition-of): the result files of
// one data file and configuration are one data set in the table, the
// pairs and the ranks; repetitions that do not match are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "report/repetitions.h"
#include "report/result_summary.h"
#include "report_fixtures.h"
#include "run_util.h"

namespace qen {
namespace {

using qen_test::Outcome;

// Split accuracies of QEN1..QEN3, [learner][repetition][fold], 3 folds of
// 10 examples each (30 examples, so every text is exact).
using Scores = std::vector<std::vector<std::vector<int>>>;

const Scores kD1 = {{{80, 90, 70}, {90, 90, 60}},
                    {{70, 80, 60}, {80, 70, 70}},
                    {{90, 90, 80}, {70, 80, 80}}};
const Scores kD2 = {{{60, 70, 80}, {70, 70, 70}},
                    {{80, 80, 90}, {90, 80, 70}},
                    {{70, 80, 70}, {80, 70, 60}}};

// The result file of repetition `r` on the stratified file `data`, with
// the detail lines that the report reads.
std::string Repetition(const std::string& data, const Scores& scores,
                       std::size_t r) {
  std::string text = qen_test::Head(data, "result.txt");
  for (std::size_t l = 0; l < scores.size(); ++l) {
    const std::vector<int>& folds = scores[l][r];
    int sum = 0;
    for (std::size_t k = 0; k < folds.size(); ++k) {
      sum += folds[k];
      text += Format(
          "\n\nPodzial: %zu\nPozycja:%zu - Ilosc:10\nLiczba przypadkow w CD "
          ": 5\n\nDokladnosc klasyfikowania : %d.00\n",
          folds.size() - k, 10 * k + 1, folds[k]);
    }
    text += "\n" + std::string(kSummaryRule) + "\nWYNIK\nAlgorytm : QEN" +
            std::to_string(l + 1) +
            "\nMetoda testowania : 3-fold cross validation\nIlosc atrybutow : "
            "2\nIlosc przypadkow w bazie : 30\nIlosc przypadkow uczacych : "
            "20\nSrednia ilosc przypadkow w CD : 5.00\n" +
            Format("Dokladnosc klasyfikowania : %.2f\n", sum / 3.0) +
            "Odchylenie standardowe : 10.00\n" + std::string(kSummaryRule) +
            "\n";
  }
  return text;
}

class RepetitionsTest : public qen_test::Run_fixture {
 protected:
  void SetUp() override {
    Run_fixture::SetUp();
    Put("cv3.cfg", qen_test::Config({{1, "+"},
                                     {2, "+"},
                                     {3, "+"},
                                     {5, "+"},
                                     {9, "1"},
                                     {17, "+"},
                                     {18, "3"}}));
    for (std::size_t r = 0; r < 2; ++r) {
      Put(Format("d1-s%zu.txt", r + 1),
          Repetition(Format(".qen-repeat/d1-s%zu.txt", r + 1), kD1, r));
      Put(Format("d2-s%zu.txt", r + 1),
          Repetition(Format(".qen-repeat/d2-s%zu.txt", r + 1), kD2, r));
    }
  }

  Outcome Report(const std::string& arguments) const {
    return Run(std::string("'") + QEN_REPORT_BINARY + "' " + arguments);
  }

  static std::string Repetitions() {
    std::string words;
    for (const char* data : {"d1", "d2"}) {
      for (int r = 1; r <= 2; ++r) {
        words +=
            Format(" --config cv3.cfg --repetition-of data/%s.txt %s-s%d.txt",
                   data, data, r);
      }
    }
    return words;
  }
};

// By hand, d1 (QEN1, QEN2, QEN3): the repetition means 80 and 80, 70 and
// 73.33, 86.67 and 76.67, so the means over the 6 splits 80.00, 71.67,
// 81.67 and the sample deviations of the two means |a - b| / sqrt(2):
// 0.00, 2.36, 7.07. d2: 70 and 70, 83.33 and 80, 73.33 and 70: 70.00,
// 81.67, 71.67 with 0.00, 2.36, 2.36. Ranks from the merged means: d1
// QEN3 1, QEN1 2, QEN2 3; d2 QEN2 1, QEN3 2, QEN1 3; mean ranks 2.5, 2,
// 1.5.
//
// d1, QEN1 - QEN2, split by split: 10, 10, 10 | 10, 20, -10, mean 25/3,
// sample variance 290/3; Bouckaert and Frank: variance x (1/6 + 1/(3-1)) =
// 580/9, t = (25/3) / sqrt(580/9) = 25 / sqrt(580) = 1.0380684981717498
// with 5 degrees of freedom (scipy: p = 0.3468086564604256). QEN1 - QEN3:
// mean -5/3, t = -0.1386750490563073, p = 0.8951191251863218; QEN2 - QEN3:
// mean -10, t = -1.118033988749895, p = 0.3143726376470169. Holm over the
// three: 3 x 0.31437 = 0.9431 for all.
TEST_F(RepetitionsTest, RepetitionsOfADataFileAreOneDataSet) {
  const Outcome outcome =
      Report("--compare --ranks --csv t.csv --html p.html --splits s.csv" +
             Repetitions());
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find("BLAD"), std::string::npos) << outcome.err;
  const std::string table =
      "Plik danych  Algorytm  Podobienstwo  Metoda testowania        "
      "Przypadki  Srednio w CD  Dokladnosc  Odchylenie  Najlepsza\n"
      "data/d1.txt  QEN1      standardowa   3-fold cross validation         "
      "30          5.00       80.00        0.00\n"
      "data/d1.txt  QEN2      standardowa   3-fold cross validation         "
      "30          5.00       71.67        2.36\n"
      "data/d1.txt  QEN3      standardowa   3-fold cross validation         "
      "30          5.00       81.67        7.07  *\n"
      "data/d2.txt  QEN1      standardowa   3-fold cross validation         "
      "30          5.00       70.00        0.00\n"
      "data/d2.txt  QEN2      standardowa   3-fold cross validation         "
      "30          5.00       81.67        2.36  *\n"
      "data/d2.txt  QEN3      standardowa   3-fold cross validation         "
      "30          5.00       71.67        2.36\n"
      "\nPowtorzenia walidacji krzyzowej: dokladnosc to srednia ze "
      "wszystkich podzialow wszystkich powtorzen, odchylenie to odchylenie "
      "standardowe z proby (n - 1) srednich powtorzen\n"
      "data/d1.txt: 2 x 3-fold cross validation (powtorzen: 2, podzialow: "
      "6); pliki: d1-s1.txt d1-s2.txt\n"
      "data/d2.txt: 2 x 3-fold cross validation (powtorzen: 2, podzialow: "
      "6); pliki: d2-s1.txt d2-s2.txt\n";
  EXPECT_EQ(outcome.out.substr(0, table.size()), table);
  // One CSV row per data set and learner.
  EXPECT_EQ(qen_test::Lines_starting(Get("t.csv"), "data/d1.txt,").size(), 3u);
  EXPECT_EQ(qen_test::Lines_starting(Get("t.csv"), "data/d2.txt,").size(), 3u);

  // --splits keeps every repetition's rows under its own result file.
  EXPECT_EQ(qen_test::Lines_starting(Get("s.csv"), "d1-s2.txt,").size(), 9u);
  EXPECT_EQ(qen_test::Lines_starting(Get("s.csv"), "d2-s1.txt,").size(), 9u);

  // The pairs over the 2 x 3 splits, with the corrected repeated test.
  const std::string pairs =
      "Porownanie parami: data/d1.txt, 3-fold cross validation (6 "
      "podzialow)\n"
      "werdykt: test t z poprawka Bouckaerta-Franka (2 x 3-fold), p "
      "skorygowane metoda Holma (par: 3), poziom 0.05\n"
      "A                 B                 Roznica  t popr.     p t  "
      "p Wilcoxon  p Holm  A wobec B\n"
      "QEN1 standardowa  QEN2 standardowa    +8.33    1.038  0.3468";
  EXPECT_NE(outcome.out.find(pairs), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("QEN1 standardowa  QEN3 standardowa    -1.67   "
                             "-0.139  0.8951"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("QEN2 standardowa  QEN3 standardowa   -10.00   "
                             "-1.118  0.3144"),
            std::string::npos);
  EXPECT_NE(outcome.out.find("0.9431  bez istotnej roznicy"),
            std::string::npos);

  // One row per data set, ranked by the merged means.
  const std::string ranks =
      "Rangi: 2 plikow danych, 3 algorytmow, 3-fold cross validation\n"
      "Plik danych    QEN1 standardowa  QEN2 standardowa  QEN3 standardowa\n"
      "data/d1.txt           80.00 (2)         71.67 (3)         81.67 (1)\n"
      "data/d2.txt           70.00 (3)         81.67 (1)         71.67 (2)\n"
      "Srednia ranga             2.500             2.000             1.500\n";
  EXPECT_NE(outcome.out.find(ranks), std::string::npos) << outcome.out;

  // The page: the same rows, the note and the test.
  const std::string page = Get("p.html");
  EXPECT_NE(page.find("<p class=\"note\" id=\"repetitions\">Powtorzenia "
                      "walidacji krzyzowej"),
            std::string::npos);
  EXPECT_NE(page.find("<p>werdykt: test t z poprawka Bouckaerta-Franka (2 x "
                      "3-fold), p skorygowane metoda Holma (par: 3)"),
            std::string::npos);
  EXPECT_NE(page.find("81.67"), std::string::npos);

  // scipy's t distribution gives the p-values above.
  const char* chosen = std::getenv("QEN_PYTHON");
  const std::string python =
      chosen != nullptr && *chosen != '\0' ? chosen : "/usr/bin/python3";
  if (Run("'" + python + "' -c 'import scipy'").status != 0) {
    GTEST_SKIP() << "python3 with scipy is not installed";
  }
  Put("check.py",
      "from math import sqrt\n"
      "from statistics import mean, variance\n"
      "from scipy import stats\n"
      "d = [10, 10, 10, 10, 20, -10]\n"
      "t = mean(d) / sqrt(variance(d) * (1 / 6 + 1 / 2))\n"
      "print('%.3f %.4g' % (t, 2 * stats.t.sf(abs(t), 5)))\n");
  const Outcome scipy = Run("'" + python + "' check.py");
  ASSERT_EQ(scipy.status, 0) << scipy.err;
  EXPECT_EQ(scipy.out, "1.038 0.3468\n");
}

// The mean over the splits is rounded as its exact value, half away from
// zero: 10.00, 10.01 | 10.01, 10.00 is 10.005, which as a double lies
// below the half. One repetition has no spread.
TEST(MergeRepetitionsTest, TheMeanIsRoundedAsWritten) {
  const auto file = [](const std::string& path,
                       const std::vector<std::string>& folds) {
    Summary_block b = qen_test::Made(1, Similarity_function::kStandard,
                                     "2-fold", "1.00", "10.00", "");
    for (const std::string& accuracy : folds) {
      Split_score split;
      split.number = std::to_string(b.splits.size() + 1);
      split.accuracy = accuracy;
      b.splits.push_back(split);
    }
    Result_file f = qen_test::File(path, path, {b});
    f.details = true;
    return f;
  };
  std::vector<Result_file> files = {file("a.txt", {"10.00", "10.01"}),
                                    file("b.txt", {"10.01", "10.00"}),
                                    file("c.txt", {"50.00", "60.00"})};
  std::string error;
  std::vector<std::string> unchecked;
  ASSERT_TRUE(Merge_repetitions(&files, {"d.txt", "d.txt", "e.txt"}, &unchecked,
                                &error))
      << error;
  // Neither the data files nor listings of the examples are there.
  EXPECT_EQ(unchecked.size(), 3u);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].blocks.at(0).accuracy, "10.01");
  EXPECT_EQ(files[0].blocks[0].deviation, "0.00");
  EXPECT_EQ(files[0].blocks[0].splits.size(), 4u);
  EXPECT_EQ(files[0].repetitions, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(files[1].data_file, "e.txt");
  EXPECT_EQ(files[1].blocks.at(0).accuracy, "55.00");
  EXPECT_EQ(files[1].blocks[0].deviation, "");
}

// Repetitions that cannot be one data set are refused, naming the files;
// the option's misuse is a usage error.
TEST_F(RepetitionsTest, RepetitionsThatDoNotMatchAreRefused) {
  // A repetition cut short: QEN3's block is missing.
  std::string cut = Get("d1-s2.txt");
  cut.erase(cut.find("\n\nPodzial: 3", cut.find("Algorytm : QEN2")));
  Put("cut.txt", cut);
  Put("loo.txt", [] {
    std::string text = Repetition("x.txt", {{{80, 90, 70}}}, 0);
    text.replace(text.find("3-fold cross validation"), 23, "leaving one out");
    return text;
  }());
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--repetition-of d.txt d1-s1.txt --repetition-of d.txt cut.txt",
       "powtorzenia pliku danych d.txt: pliki d1-s1.txt i cut.txt maja rozne "
       "bloki WYNIK (d1-s1.txt: QEN1 3-fold cross validation, QEN2 3-fold "
       "cross validation, QEN3 3-fold cross validation; cut.txt: QEN1 3-fold "
       "cross validation, QEN2 3-fold cross validation); powtorzenia musza "
       "miec te same oceny z ta sama liczba foldow (przebieg przerwany?)"},
      {"--repetition-of d.txt loo.txt",
       "loo.txt: --repetition-of d.txt: blok QEN1, leaving one out w wierszu "
       "30 nie jest walidacja krzyzowa; powtorzenia lacza tylko oceny k-fold "
       "cross validation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Report(c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("BLAD - " + c.message + "\n"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }

  // A repetition must hold the examples of its data file (in any order).
  const auto examples = [](int changed) {
    std::string text =
        "**ATTRIBUTES\ndecision: class\nx: (continuous)\nclass: [a, b]\n"
        "**EXAMPLES\n";
    for (int i = 30; i >= 1; --i) {
      text += std::to_string(i == changed ? 99 : i) +
              (i % 3 == 0 ? ", b\n" : ", a\n");
    }
    return text;
  };
  std::filesystem::create_directories(dir_ / ".qen-repeat");
  std::filesystem::create_directories(dir_ / "data");
  Put(".qen-repeat/d1-s1.txt", examples(0));
  Put("data/same.txt", [] {
    std::string text =
        "**ATTRIBUTES\ndecision: class\nx: (continuous)\nclass: [a, b]\n"
        "**EXAMPLES\n";
    for (int i = 1; i <= 30; ++i) {
      text += std::to_string(i) + (i % 3 == 0 ? ", b\n" : ", a\n");
    }
    return text;
  }());
  Put("data/other.txt", examples(7));
  const Outcome same = Report("--repetition-of data/same.txt d1-s1.txt");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.err.find("--repetition-of"), std::string::npos) << same.err;
  const Outcome other = Report("--repetition-of data/other.txt d1-s1.txt");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("BLAD - d1-s1.txt: --repetition-of data/other.txt: "
                           "przyklady inne niz w pliku danych data/other.txt "
                           "(tyle samo, 30, ale nie te same); to nie "
                           "powtorzenie tego zbioru\n"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(other.out, "");
  // d1-s2.txt names a data file that is not there: told, not refused.
  const Outcome unknown = Report("--repetition-of data/same.txt d1-s2.txt");
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_NE(unknown.err.find("UWAGA - d1-s2.txt: --repetition-of: nie "
                             "sprawdzono, czy to przyklady pliku danych "
                             "data/same.txt: przyklady nieznane"),
            std::string::npos)
      << unknown.err;

  const std::string usage_cases[][2] = {
      {"--repetition-of", "opcja --repetition-of wymaga nazwy pliku"},
      {"--repetition-of '' d1-s1.txt",
       "opcja --repetition-of wymaga nazwy pliku"},
      {"--repetition-of a.txt --repetition-of b.txt d1-s1.txt",
       "opcja --repetition-of a.txt nie dotyczy zadnego pliku wynikowego"},
      {"d1-s1.txt --repetition-of a.txt",
       "opcja --repetition-of a.txt nie dotyczy zadnego pliku wynikowego; "
       "podaj ja przed plikiem wynikowym"},
  };
  for (const auto& [arguments, message] : usage_cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = Report(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')),
              "BLAD - " + message);
  }
}

}  // namespace
}  // namespace qen
