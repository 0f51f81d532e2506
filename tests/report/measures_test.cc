/*
 * Checks the classification measures from the arithmetic up to the report program's output. The
 * first tests feed a counter by hand and compare recall, precision, F1, kappa and the majority
 * baseline with worked values. The next ones load a stored result file, attach rows of a
 * predictions file to its result blocks, and rank learners by a chosen measure. The last group
 * runs the report binary on an imbalanced data set and searches its output and warnings. A result
 * file has to be parsed before predictions are attached, since the rows are matched to blocks that
 * already exist.
 */
#include "report/measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/comparison.h"
#include "report/result_summary.h"
#include "report_fixtures.h"
#include "run_util.h"

namespace qen {
namespace {

using qen_test::Outcome;

// One cell of a confusion matrix as a test writes it: the true class, the class given, and how
// many examples fell there.
struct Given {
  const char* truth;
  const char* predicted;  // "": undecided
  int times;
};

// Adds the examples one at a time, as a real evaluation would, so the totals come from the counter
// itself and not from the table. A row with 3 for `times` makes three separate calls of Add.
Classification_measures Measured(const std::vector<Given>& given) {
  Classification_counts counts;
  for (const Given& g : given) {
    for (int i = 0; i < g.times; ++i) counts.Add(g.truth, g.predicted);
  }
  return counts.Measures();
}

// Each matrix is small enough to check by hand. In "2x2", class a has recall 3/4 and precision
// 3/5, so its F1 is 2*75*60/135 = 66.67, while b has recall 2/4 and precision 2/3, so its F1 is
// 57.14; the balanced accuracy is the plain mean of the recalls, (75 + 50)/2 = 62.5.
TEST(MeasuresTest, ConfusionMatricesWorkedByHand) {
  struct Case {
    const char* name;
    std::vector<Given> given;
    std::vector<std::vector<long>> confusion;  // the last column: undecided
    // In percent, one value for each class in the order of the matrix rows. A class with nothing
    // to divide by is expected as 0, as b's recall in "given only".
    std::vector<double> recall, precision, f1;
    double balanced, macro_f1;
    // When false, the kappa below is only a filler and is not compared.
    bool kappa_defined;
    double kappa;
  };
  // In "given only" nothing is right and the chance agreement is (1*0 + 0*1)/1 = 0, so kappa is (0
  // - 0)/(1 - 0) = 0: a defined zero, unlike "one example", where the divisor 1 - pe vanishes.
  const Case cases[] = {
      // po = 5/8, pe = (4*5 + 4*3)/64 = 1/2: kappa (5/8 - 1/2)/(1/2).
      {"2x2",
       {{"a", "a", 3}, {"a", "b", 1}, {"b", "b", 2}, {"b", "a", 2}},
       {{3, 1, 0}, {2, 2, 0}},
       {75, 50},
       {60, 200.0 / 3},
       {200.0 / 3, 400.0 / 7},
       62.5,
       (200.0 / 3 + 400.0 / 7) / 2,
       true,
       0.25},
      // Undecided ones count against recall, not against any precision;
      // po = 3/6, pe = (4*3 + 2*1)/36: kappa 2/11.
      {"undecided",
       {{"a", "a", 2}, {"a", "", 2}, {"b", "b", 1}, {"b", "a", 1}},
       {{2, 0, 2}, {1, 1, 0}},
       {50, 50},
       {200.0 / 3, 100},
       {400.0 / 7, 200.0 / 3},
       50,
       (400.0 / 7 + 200.0 / 3) / 2,
       true,
       2.0 / 11},
      // One example: the chance agreement is 1, kappa undefined.
      {"one example",
       {{"a", "a", 1}},
       {{1, 0}},
       {100},
       {100},
       {100},
       100,
       100,
       false,
       0},
      // A class only given: no recall of its own, out of the balanced mean.
      {"given only",
       {{"a", "b", 1}},
       {{0, 1, 0}, {0, 0, 0}},
       {0, 0},
       {0, 0},
       {0, 0},
       0,
       0,
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Classification_measures m = Measured(c.given);
    EXPECT_TRUE(m.predictions);
    EXPECT_EQ(m.confusion, c.confusion);
    // Stops the test before the loop could read past the end of a shorter recall vector.
    ASSERT_EQ(m.recall.size(), c.recall.size());
    for (std::size_t k = 0; k < c.recall.size(); ++k) {
      EXPECT_NEAR(m.recall[k], c.recall[k], 1e-9) << k;
      EXPECT_NEAR(m.precision[k], c.precision[k], 1e-9) << k;
      EXPECT_NEAR(m.f1[k], c.f1[k], 1e-9) << k;
    }
    EXPECT_NEAR(m.balanced_accuracy, c.balanced, 1e-9);
    EXPECT_NEAR(m.macro_f1, c.macro_f1, 1e-9);
    EXPECT_EQ(m.kappa_defined, c.kappa_defined);
    if (c.kappa_defined) {
      // Kappa is a fraction of 1 and not a percentage, hence the tighter tolerance.
      EXPECT_NEAR(m.kappa, c.kappa, 1e-12);
    }
    // Callers that go through Measure_value must get no value for an undefined kappa, so that it
    // can't be taken for a score of 0.
    EXPECT_EQ(Measure_value(m, Measure::kKappa).has_value(), c.kappa_defined);
  }
}

// A verdict says only whether an example was classified correctly, not which class it was given.
// That is enough for recall per class, 90/94 and 1/6, and so for the balanced accuracy, about
// 56.21, far below the plain accuracy of 91. Precision, F1 and kappa need the class given and stay
// unknown.
TEST(MeasuresTest, VerdictsAloneGiveRecallAndBalancedAccuracyOnly) {
  Classification_counts counts;
  for (int i = 0; i < 90; ++i) counts.Add_verdict("maj", true);
  for (int i = 0; i < 4; ++i) counts.Add_verdict("maj", false);
  counts.Add_verdict("min", true);
  for (int i = 0; i < 5; ++i) counts.Add_verdict("min", false);
  const Classification_measures m = counts.Measures();
  EXPECT_FALSE(m.predictions);
  EXPECT_EQ(m.classes, (std::vector<std::string>{"maj", "min"}));
  // Support counts right and wrong verdicts alike: 90 + 4 and 1 + 5.
  EXPECT_EQ(m.support, (std::vector<long>{94, 6}));
  EXPECT_EQ(m.correct, 91);
  EXPECT_NEAR(m.balanced_accuracy, (9000.0 / 94 + 100.0 / 6) / 2, 1e-9);
  // Empty, not filled with zeros: without the classes given there is no matrix to show.
  EXPECT_TRUE(m.confusion.empty());
  EXPECT_FALSE(Measure_value(m, Measure::kKappa));
  EXPECT_FALSE(Measure_value(m, Measure::kMacroF1));
  EXPECT_NEAR(*Measure_value(m, Measure::kAccuracy), 91, 1e-9);
}

// The training part is the whole data set less the test part. Its most frequent class, the first
// in byte order on a tie, is the guess for every test example, and the baseline is the percentage
// of test examples that guess gets right.
TEST(MeasuresTest, BaselineIsTheTrainingPartsMajority) {
  using Counts = std::map<std::string, long>;
  struct Case {
    const char* name;
    // `all` counts the classes of the whole data set, `test` those of the test part alone.
    Counts all, test;
    // No value where no training part can be worked out: nothing is left after the test part is
    // taken away, or the test part holds more of a class than the data set does.
    std::optional<double> baseline;
  };
  // In "the test part turns it", a leads 5 to 4 overall, but 5 - 3 = 2 remain for training against
  // 4 of b, so b is guessed and no test example is right. In "a tie left by the test part", 3 and
  // 3 remain, a is guessed, and 2 of the 3 tests are right.
  const Case cases[] = {
      {"tie: the first class", {{"a", 3}, {"b", 3}}, {{"a", 1}, {"b", 1}}, 50},
      {"tie in byte order", {{"B", 2}, {"a", 2}}, {{"a", 1}, {"B", 1}}, 50},
      {"byte order decides", {{"B", 2}, {"a", 2}}, {{"B", 1}}, 0},
      {"minority left out", {{"maj", 94}, {"min", 6}}, {{"min", 1}}, 0},
      {"majority left out", {{"maj", 94}, {"min", 6}}, {{"maj", 1}}, 100},
      {"the test part turns it", {{"a", 5}, {"b", 4}}, {{"a", 3}}, 0},
      {"a tie left by the test part",
       {{"a", 5}, {"b", 4}},
       {{"a", 2}, {"b", 1}},
       200.0 / 3},
      {"no training part", {{"a", 2}}, {{"a", 2}}, std::nullopt},
      {"more than the data set", {{"a", 2}}, {{"a", 3}}, std::nullopt},
      {"a class the data set lacks", {{"a", 2}}, {{"c", 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> baseline = Split_baseline(c.all, c.test);
    // Must be fatal: the comparison below reads the expected value whenever a baseline was
    // returned.
    ASSERT_EQ(baseline.has_value(), c.baseline.has_value());
    if (baseline) {
      EXPECT_NEAR(*baseline, *c.baseline, 1e-9);
    }
  }
}

// The hand-checked 3-fold run of QEN1 and QEN2 on six examples: folds
// 3, 2, 1 test examples 1-2, 3-4 and 5-6 (classes a b, b a, b a).
Result_file Golden_run() {
  Result_file file;
  Note error;
  const std::string text = qen_test::Read_file(
      std::string(QEN_SOURCE_DIR) + "/tests/golden/cv3_qen1_qen2/expected.txt");
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. A failure is still recorded in the test that called this.
  EXPECT_TRUE(Parse_result_file(text, &file, &error)) << error.text;
  // Works on the blocks that parsing has just filled in, so it has to come second.
  EXPECT_TRUE(Attribute_similarity(&file, nullptr, "", &error)) << error.text;
  return file;
}

// The exact first line a predictions file must have: eleven columns, with the line break included
// so that rows can be appended directly.
constexpr char kHeader[] =
    "algorytm,podobienstwo,metoda,podzial,przypadek,klasa,przewidziana,"
    "poprawna,podobienstwo_max,remis,remis_klas\n";

// QEN1's rows, as its test trace has them (right: example 4 and 5).
constexpr char kQen1Rows[] =
    "QEN1,standardowa,3-fold cross validation,3,1,a,b,0,1.000000,1,0\n"
    "QEN1,standardowa,3-fold cross validation,3,2,b,,0,1.333333,2,1\n"
    "QEN1,standardowa,3-fold cross validation,2,3,b,a,0,1.000000,1,0\n"
    "QEN1,standardowa,3-fold cross validation,2,4,a,a,1,4.000000,1,0\n"
    "QEN1,standardowa,3-fold cross validation,1,5,b,b,1,1.000000,1,0\n"
    "QEN1,standardowa,3-fold cross validation,1,6,a,,0,1.333333,2,1\n";

// Rows for QEN1 alone are given to a result file with two evaluations. QEN1's block must take its
// measures from the rows, while QEN2's block keeps what it had, with a warning instead of an
// error.
TEST(MeasuresTest, PredictionsGoToTheirBlocksAndSplits) {
  Result_file file = Golden_run();
  // Goes before the predictions are read: it gives both blocks measures from their test traces,
  // and QEN2 has no other source for them.
  Set_trace_measures(&file);
  std::vector<Note> warnings;
  Note error;
  ASSERT_TRUE(Parse_predictions(std::string(kHeader) + kQen1Rows, &file,
                                &warnings, &error))
      << error.line << ": " << error.text;
  // Fatal, since the next check reads the first warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "brak wierszy oceny QEN2, 3-fold cross validation (blok WYNIK w "
            "wierszu 204 pliku wynikowego)");
  ASSERT_TRUE(file.blocks[0].measures);
  const Evaluation_measures& m = *file.blocks[0].measures;
  // a: given b, a, undecided; b: undecided, a, b.
  EXPECT_EQ(m.pooled.confusion,
            (std::vector<std::vector<long>>{{1, 1, 1}, {1, 1, 1}}));
  EXPECT_EQ(m.pooled.undecided, 2);
  // Each class has one right out of three, so both recalls are 33.33. Each class was also given
  // twice, once rightly, so both precisions are 50 and both F1 values 2*33.33*50/83.33 = 40.
  EXPECT_NEAR(m.pooled.balanced_accuracy, 100.0 / 3, 1e-9);
  EXPECT_NEAR(m.pooled.macro_f1, 40, 1e-9);
  // po = 2/6 = pe = (3*2 + 3*2)/36.
  EXPECT_TRUE(m.pooled.kappa_defined);
  EXPECT_NEAR(m.pooled.kappa, 0, 1e-12);
  // One entry for each fold, in the order of the file: 3, 2, 1.
  ASSERT_EQ(m.splits.size(), 3u);
  EXPECT_EQ(m.splits[1].correct, 1);  // split 2, the second of the file
  // Every fold trains on two of each class: a, right on one of two.
  EXPECT_EQ(m.split_baselines, (std::vector<double>{50, 50, 50}));
  EXPECT_EQ(m.baseline, 50);
  // QEN2 keeps the measures of its test trace.
  ASSERT_TRUE(file.blocks[1].measures);
  // Verdicts from the trace, not predicted classes; the baseline is known all the same, as it
  // needs only the true classes.
  EXPECT_FALSE(file.blocks[1].measures->pooled.predictions);
  EXPECT_EQ(file.blocks[1].measures->baseline, 50);
}

// Each faulty text must be refused with the number of the line at fault and an exact message, so
// that a user can find the row.
TEST(MeasuresTest, PredictionsFileErrorsNameTheLine) {
  const std::string row =
      "QEN1,standardowa,3-fold cross validation,3,1,a,b,0,1.000000,1,0\n";
  struct Case {
    const char* name;
    std::string text;
    long line;
    std::string message;
  };
  // The size of kHeader includes its terminating null, so taking off 2 drops that and the line
  // break, leaving the header as the message quotes it. QEN3 and QEN5 fail differently: the first
  // is a known learner without a block in this result file, the second no learner at all. In "an
  // evaluation twice", the first row comes back after a row of split 2, which would need a second
  // QEN1 block.
  const Case cases[] = {
      {"bad header", "algorytm,podobienstwo\n" + row, 1,
       "oczekiwano naglowka '" + std::string(kHeader, sizeof kHeader - 2) +
           "', jest 'algorytm,podobienstwo'"},
      {"empty file", "", 0, "plik jest pusty (brak naglowka)"},
      {"too few fields", kHeader + row + "QEN1,standardowa,3\n", 3,
       "wiersz ma 3 pol, oczekiwano 11"},
      {"too many fields", kHeader + row.substr(0, row.size() - 1) + ",x\n", 2,
       "wiersz ma 12 pol, oczekiwano 11"},
      {"unknown evaluation",
       kHeader + std::string("QEN3,standardowa,3-fold cross validation,3,1,"
                             "a,a,1,1.000000,1,0\n"),
       2,
       "ocena QEN3 standardowa, 3-fold cross validation nie ma bloku WYNIK "
       "w pliku wynikowym"},
      {"unknown method",
       kHeader + std::string("QEN1,standardowa,leaving one out,3,1,a,a,1,"
                             "1.000000,1,0\n"),
       2,
       "ocena QEN1 standardowa, leaving one out nie ma bloku WYNIK w pliku "
       "wynikowym"},
      {"split not in the block",
       kHeader + row +
           "QEN1,standardowa,3-fold cross validation,7,2,b,b,1,1.000000,1,0\n",
       3,
       "podzial 7 nie wystepuje w bloku QEN1, 3-fold cross validation (blok "
       "WYNIK w wierszu 110 pliku wynikowego)"},
      {"an evaluation twice",
       kHeader + row +
           "QEN1,standardowa,3-fold cross validation,2,3,b,b,1,1.0,1,0\n" + row,
       4,
       "ocena QEN1 standardowa, 3-fold cross validation powtarza sie: kazdy "
       "jej blok WYNIK ma juz swoje wiersze"},
      {"verdict against the classes",
       kHeader + std::string("QEN1,standardowa,3-fold cross validation,3,1,a,"
                             "a,0,1.000000,1,0\n"),
       2, "poprawna 0 nie zgadza sie z klasa i klasa przewidziana"},
      {"example beyond the data set",
       kHeader + std::string("QEN1,standardowa,3-fold cross validation,3,7,a,"
                             "a,1,1.000000,1,0\n"),
       2, "przypadek 7 poza zbiorem danych (6 przypadkow w bazie)"},
      {"unclosed quote",
       kHeader + row +
           "QEN1,standardowa,3-fold cross validation,3,2,\"b,b,1,1.0,1,0\n",
       3, "niezamkniety cudzyslow"},
      {"quote inside a field",
       kHeader + std::string("QEN1,standardowa,3-fold cross validation,3,1,a\""
                             ",a,1,1.0,1,0\n"),
       2, "cudzyslow wewnatrz pola 6 bez cudzyslowow"},
      {"no learner",
       kHeader + std::string("QEN5,standardowa,3-fold cross validation,3,1,a,"
                             "a,1,1.0,1,0\n"),
       2, "algorytm 'QEN5': oczekiwano QEN1..QEN4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded afresh for each case, because parsing writes into the result file and an earlier case
    // could otherwise affect a later one.
    Result_file file = Golden_run();
    std::vector<Note> warnings;
    Note error;
    EXPECT_FALSE(Parse_predictions(c.text, &file, &warnings, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.text, c.message);
  }
}

// The row spans two physical lines but is one record. Both class fields must decode to the same
// text, or the verdict 1 would contradict them. A single row out of six is still accepted.
TEST(MeasuresTest, QuotedFieldsAndLineBreaksInsideThem) {
  // A class with a comma, a quote and a line break, as RFC 4180 writes it.
  Result_file file = Golden_run();
  std::vector<Note> warnings;
  Note error;
  const std::string text =
      std::string(kHeader) +
      "QEN1,standardowa,3-fold cross validation,3,1,\"a,\"\"x\"\"\n"
      "y\",\"a,\"\"x\"\"\ny\",1,1.000000,1,0\n";
  ASSERT_TRUE(Parse_predictions(text, &file, &warnings, &error)) << error.text;
  ASSERT_TRUE(file.blocks[0].measures);
  EXPECT_EQ(file.blocks[0].measures->pooled.classes,
            (std::vector<std::string>{"a,\"x\"\ny"}));
}

// Accuracy and balanced accuracy are set to disagree, so the mean ranks show which of them was
// used: {1, 2} by accuracy over three data files, {2, 1} by balanced accuracy over the two that
// have it.
TEST(MeasuresTest, RanksTakeThePooledMeasure) {
  // QEN1 is more accurate on both data files, QEN2 better balanced; a third
  // file without measures is left out of the balanced ranks.
  const auto block = [](int learner, const char* accuracy,
                        std::optional<double> balanced) {
    Summary_block b = qen_test::Made(learner, Similarity_function::kStandard,
                                     "10-fold", "9.00", accuracy, "1.00");
    // Without a balanced value the block gets no measures at all, like a result file with neither
    // predictions nor test rows.
    if (balanced) {
      Evaluation_measures m;
      Classification_counts counts;
      counts.Add_verdict("a", true);
      // The pooled measures are assigned first and the wanted number is written over them; the
      // other way round it would be lost. The one verdict leaves kappa unknown, which the last
      // check relies on.
      m.pooled = counts.Measures();
      m.pooled.balanced_accuracy = *balanced;
      b.measures = m;
    }
    return b;
  };
  const std::vector<Result_file> files = {
      qen_test::File("r0.txt", "d0.txt",
                     {block(1, "90.00", 50), block(2, "80.00", 70)}),
      qen_test::File("r1.txt", "d1.txt",
                     {block(1, "91.00", 55), block(2, "81.00", 75)}),
      qen_test::File(
          "r2.txt", "d2.txt",
          {block(1, "92.00", std::nullopt), block(2, "82.00", std::nullopt)})};
  const std::vector<std::string> labels = {"d0.txt", "d1.txt", "d2.txt"};
  // Shared by the calls below, so each successful ranking has to replace the earlier contents, not
  // add to them.
  Rank_table table;
  std::string error;
  ASSERT_TRUE(Rank_learners(files, labels, &table, &error));
  EXPECT_EQ(table.friedman.mean_rank, (std::vector<double>{1, 2}));
  EXPECT_TRUE(table.notes.empty());
  ASSERT_TRUE(Rank_learners(files, labels, &table, &error, Measure::kBalanced))
      << error;
  EXPECT_EQ(table.data_files, (std::vector<std::string>{"d0.txt", "d1.txt"}));
  EXPECT_EQ(table.friedman.mean_rank, (std::vector<double>{2, 1}));
  // Despite the field's name, these are the values of the measure ranked by, here the balanced
  // accuracy.
  EXPECT_EQ(table.accuracies[0], (std::vector<std::string>{"50.00", "70.00"}));
  // One note for the data file, naming the first evaluation without the measure, although QEN2
  // lacks it there too.
  EXPECT_EQ(table.notes,
            (std::vector<std::string>{
                "d2.txt: QEN1 standardowa, 10-fold cross validation: "
                "zbalansowana dokladnosc nieznana (brak pliku przewidywan i "
                "wierszy testowania); plik danych pominiety w rangach"}));
  EXPECT_NE(Ranks_text(table).find("\nRangi: 2 plikow danych, 2 algorytmow, "
                                   "10-fold cross validation, miara: "
                                   "zbalansowana dokladnosc\n"),
            std::string::npos)
      << Ranks_text(table);
  // Kappa is known on none: too few data files.
  EXPECT_FALSE(Rank_learners(files, labels, &table, &error, Measure::kKappa));
  // Fewer than two data files with the measure is an error with a reason, not an empty table.
  EXPECT_EQ(error,
            "rangi wymagaja co najmniej 2 plikow danych ze znana miara kappa "
            "Cohena, jest 0");
}

// Runs the built report program through the shell on files in the test's directory.
class MeasuresRunTest : public qen_test::Run_fixture {
 protected:
  Outcome Report(const std::string& arguments) const {
    // The quotes keep a binary path with spaces in one piece; the arguments stay unquoted so that
    // the shell splits them.
    return Run(std::string("'") + QEN_REPORT_BINARY + "' " + arguments);
  }
  // The imbalanced fixture: 94 examples of "maj", 6 of "min", with ties.
  void Copy_imbalanced(const std::string& as) {
    const std::string from =
        std::string(QEN_SOURCE_DIR) + "/tests/report/imbalanced/";
    Put(as, qen_test::Read_file(from + "result.txt"));
    // The result file's name plus this suffix is where the report looks for predictions by itself.
    Put(as + ".predictions.csv",
        qen_test::Read_file(from + "result.txt.predictions.csv"));
    // Keeps its own name whatever `as` is, because the result file refers to the data file by that
    // name.
    Put("imbalanced.txt", qen_test::Read_file(from + "imbalanced.txt"));
  }
};

// Compares the report's numbers with an independent implementation, through a script that reads
// the predictions and the report's three outputs. The report must succeed even where scikit-learn
// is absent, since its status is checked before the skip.
TEST_F(MeasuresRunTest, MeasuresAgreeWithScikitLearn) {
  Copy_imbalanced("r.txt");
  const Outcome report = Report("--csv t.csv --splits s.csv r.txt");
  ASSERT_EQ(report.status, 0) << report.err;
  Put("text.txt", report.out);
  // Debian's interpreter, where its scikit-learn is, unless QEN_PYTHON
  // names another one (a python3 first on PATH may lack it).
  const char* chosen = std::getenv("QEN_PYTHON");
  // A variable that is set but empty counts as not set.
  const std::string python =
      chosen != nullptr && *chosen != '\0' ? chosen : "/usr/bin/python3";
  if (Run("'" + python + "' -c 'import sklearn'").status != 0) {
    GTEST_SKIP() << "python3 with scikit-learn is not installed (Debian: "
                    "apt-get install python3-sklearn)";
  }
  const Outcome checked =
      Run("'" + python + "' '" + std::string(QEN_SOURCE_DIR) +
          "/tests/report/sklearn_measures.py' r.txt.predictions.csv t.csv "
          "s.csv text.txt");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

// Two warnings with different triggers: an accuracy no better than the majority baseline, here 80
// against 94, and too many undecided examples, here 11 of 100.
TEST_F(MeasuresRunTest, ImbalancedSetWarnsOfTheBaselineAndTheUndecided) {
  Copy_imbalanced("r.txt");
  const Outcome report = Report("r.txt");
  ASSERT_EQ(report.status, 0) << report.err;
  // QEN1, 10-fold: every fold of ten trains on 84 or 85 of "maj": the
  // baseline is the share of "maj" in the tests, 94 %.
  EXPECT_NE(
      report.err.find("UWAGA - r.txt: ocena QEN1 standardowa, 10-fold cross "
                      "validation: dokladnosc 80.00 nie przewyzsza klasy "
                      "wiekszosciowej czesci uczacych (94.00)\n"),
      std::string::npos)
      << report.err;
  EXPECT_NE(report.err.find("UWAGA - r.txt: ocena QEN1 standardowa, 10-fold "
                            "cross validation: 11 z 100 przypadkow "
                            "testowych (11.00%) nierozstrzygnietych; "
                            "glosowanie uznaje przypadek za poprawny tylko "
                            "wtedy, gdy jego klasa ma scisla wiekszosc "
                            "glosujacych"),
            std::string::npos)
      << report.err;
  // 3 of 100 undecided: within 5 %.
  EXPECT_EQ(report.err.find("QEN3 standardowa, 10-fold cross validation: 3 z "
                            "100"),
            std::string::npos);
  // The predictions file given by name applies to the next file only.
  Put("other.csv", Get("r.txt.predictions.csv"));
  // A copy with no predictions beside it, so what the report knows of its undecided examples can
  // only come from the option.
  Put("plain.txt", Get("r.txt"));
  const Outcome named = Report("--predictions other.csv plain.txt r.txt");
  EXPECT_EQ(named.status, 0);
  EXPECT_NE(named.err.find("UWAGA - plain.txt: ocena QEN1 standardowa, "
                           "10-fold cross validation: 11 z 100"),
            std::string::npos)
      << named.err;
  // r.txt still finds its own predictions after the option has been used up by plain.txt.
  EXPECT_NE(named.err.find("UWAGA - r.txt: ocena QEN1 standardowa, "
                           "10-fold cross validation: 11 z 100"),
            std::string::npos)
      << named.err;
  // The control: without the option the same result file gives no word on undecided examples.
  EXPECT_EQ(Report("plain.txt").err.find("nierozstrzygnietych"),
            std::string::npos);
  // A bad predictions file stops the report with its line.
  Put("bad.csv", std::string(kHeader) + "QEN1,standardowa,x\n");
  // The file named by the option is used even though r.txt has good predictions beside it.
  const Outcome bad = Report("--predictions bad.csv r.txt");
  EXPECT_EQ(bad.status, 1);
  // Nothing may reach the standard output before the error is found, or a partial report could
  // pass for a whole one.
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("BLAD - bad.csv:2: wiersz ma 3 pol, oczekiwano 11\n"),
            std::string::npos)
      << bad.err;
}

TEST_F(MeasuresRunTest,
       WithoutAnEvaluationOfEveryExampleTheDataFileGivesTheClasses) {
  Copy_imbalanced("r.txt");
  // Only the random splits' rows: no evaluation tests every example once.
  std::istringstream rows(Get("r.txt.predictions.csv"));
  std::string kept, line;
  while (std::getline(rows, line)) {
    // The first line is kept whatever it holds, since it is the header and the file would be
    // refused without it.
    if (kept.empty() || line.find("podzial losowy") != std::string::npos) {
      kept += line + "\n";
    }
  }
  Put("r.txt.predictions.csv", kept);
  qen_test::fs::create_directory(dir_ / "run");
  Put("run/r.txt", Get("r.txt"));
  Put("run/r.txt.predictions.csv", kept);
  Put("run/imbalanced.txt", Get("imbalanced.txt"));
  // Leaves run/ with the only copy, so the first report can find the data file only beside its
  // result file, and the second, on r.txt, can't find it at all.
  qen_test::fs::remove(dir_ / "imbalanced.txt");
  // The data file beside the result file: 83 of the 90 tested are "maj".
  const Outcome beside = Report("--csv t.csv run/r.txt");
  ASSERT_EQ(beside.status, 0) << beside.err;
  // The baseline is 83/90 = 92.22, pooled over the three random splits.
  EXPECT_NE(beside.out.find("Miary: QEN1 standardowa, 3 x podzial losowy "
                            "70%\ndokladnosc 83.33, klasa wiekszosciowa "
                            "92.22,"),
            std::string::npos)
      << beside.out;
  // Without it the baseline is unknown, and the report says why.
  const Outcome none = Report("--csv t.csv r.txt");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("dokladnosc 83.33, klasa wiekszosciowa -,"),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("klasy zbioru danych nieznane (zadna ocena nie "
                          "testuje kazdego przypadku raz, a pliku danych nie "
                          "odczytano: imbalanced.txt: "),
            std::string::npos)
      << none.out;
  // The rows filtered out above are reported as missing, yet the report goes on with status 0.
  EXPECT_NE(none.err.find("UWAGA - r.txt.predictions.csv: brak wierszy oceny "
                          "QEN1 standardowa, 10-fold cross validation"),
            std::string::npos)
      << none.err;
}

// The choice of measure must change the pairwise comparisons only when it is asked for, and an
// unknown measure must lead to a warning, not a failure.
TEST_F(MeasuresRunTest, MeasureChoosesWhatTheComparisonsUse) {
  Copy_imbalanced("r.txt");
  // Without --measure the comparisons are those of the accuracies, with or
  // without predictions.
  const Outcome with = Report("--compare r.txt");
  ASSERT_EQ(with.status, 0) << with.err;
  qen_test::fs::create_directory(dir_ / "alone");
  // The result file alone, in a directory of its own, so that no predictions are found.
  Put("alone/r.txt", Get("r.txt"));
  const Outcome without = Report("--compare alone/r.txt");
  ASSERT_EQ(without.status, 0) << without.err;
  const auto comparisons = [](const std::string& out) {
    // Cuts away what comes before the comparisons, which may differ once predictions are known. If
    // the heading is missing, find returns npos and substr throws, so two reports without
    // comparisons can't pass as equal.
    return out.substr(out.find("\nPorownanie parami"));
  };
  EXPECT_EQ(comparisons(with.out), comparisons(without.out));
  // Naming the default measure must leave the whole output as it was, not only the comparisons.
  EXPECT_EQ(Report("--compare --measure accuracy r.txt").out, with.out);

  const Outcome kappa = Report("--compare --measure kappa r.txt");
  ASSERT_EQ(kappa.status, 0) << kappa.err;
  EXPECT_NE(kappa.out.find("Porownanie parami: imbalanced.txt, 10-fold cross "
                           "validation (10 podzialow), miara: kappa Cohena\n"),
            std::string::npos)
      << kappa.out;
  // Kappa is undefined on a split of one example: leave-one-out is left
  // out, with a warning, never scored 0.
  EXPECT_NE(kappa.err.find("UWAGA - imbalanced.txt: QEN1 NN, leaving one "
                           "out, podzial 100: kappa Cohena nieznana (miara "
                           "nieokreslona); ocena pominieta w porownaniach "
                           "parami\n"),
            std::string::npos)
      << kappa.err;
  // With leave-one-out evaluations dropped, fewer than two are left to pair, and the section says
  // so instead of vanishing.
  EXPECT_NE(kappa.out.find("leaving one out (100 podzialow), miara: kappa "
                           "Cohena\nkappa Cohena znana dla mniej niz dwoch "
                           "ocen"),
            std::string::npos)
      << kappa.out;
  EXPECT_NE(kappa.out.find("Roznica: srednia roznica miary kappa Cohena"),
            std::string::npos);
  // Without a predictions file kappa is not known at all.
  const Outcome unknown = Report("--compare --measure kappa alone/r.txt");
  EXPECT_EQ(unknown.status, 0);
  EXPECT_NE(unknown.err.find("kappa Cohena nieznana (brak pliku przewidywan)"),
            std::string::npos)
      << unknown.err;
}

}  // namespace
}  // namespace qen
