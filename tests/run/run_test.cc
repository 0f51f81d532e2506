// Whole runs of the program as a process, each in a fresh temporary
// directory: the start-up reports, the console lines, the exit statuses,
// the evaluation's fold layouts and summaries, and the golden result files
// under tests/golden/, compared byte for byte.
#include <string>
#include <vector>

#include "in_process.h"
#include "run_util.h"

namespace {

using namespace qen_test;
using RunTest = Run_fixture;

TEST_F(RunTest, WrongCallReportsUsageWhateverTheCount) {
  const std::string usage =
      "BLAD - Zle wywolanie!\n" + kBanner +
      "Wywolanie : QEN <Plik zawierajacy baze przypadkow> <Plik z "
      "rezultatami> \nPROGRAM zatrzymany!\n";
  for (const char* arguments : {"", "data.txt", "data.txt out.txt extra"}) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = Qen(arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, usage);
    EXPECT_FALSE(Exists("out.txt"));
  }
}

TEST_F(RunTest, MissingDataFileLeavesResultFileUntouched) {
  Put("qen.cfg", Config({}));
  Put("out.txt", "keep me");
  const Outcome outcome = Qen("absent.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "BLAD - Nie mozna otworzyc pliku zrodlowego!\n" +
                             kBanner + "PROGRAM zatrzymany!\n");
  EXPECT_EQ(Get("out.txt"), "keep me");
}

TEST_F(RunTest, MissingConfigurationLeavesResultFileEmpty) {
  Put("data.txt", Numbered_data(4));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - Nie mozna otworzyc pliku konfiguracyjnego qen.cfg !\n" +
                kBanner + "PROGRAM zatrzymany!\n");
  ASSERT_TRUE(Exists("out.txt"));
  EXPECT_EQ(Get("out.txt"), "");
}

TEST_F(RunTest, ResultFileThatCannotBeOpenedIsReported) {
  Put("data.txt", Numbered_data(4));
  Put("qen.cfg", Config({}));
  const Outcome outcome = Qen("data.txt no/such/dir/out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "BLAD - Nie mozna otworzyc pliku wynikowego!\n" +
                             kBanner + "PROGRAM zatrzymany!\n");
}

TEST_F(RunTest, NothingEnabledWritesOnlyTheHead) {
  Put("data.txt", Numbered_data(4));
  Put("qen.cfg", Config({{1, "+"}, {17, "+"}, {18, "2"}}));  // no similarity
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");  // console flag off: nothing at all
  EXPECT_EQ(outcome.err,
            "UWAGA - qen.cfg: nie wlaczono zadnej funkcji podobienstwa (pola "
            "5-6); nic nie zostanie policzone\n");
  EXPECT_EQ(Get("out.txt"), Head("data.txt", "out.txt"));
}

TEST_F(RunTest, ConsoleAnnouncesAllTwentyFourCallsInOrder) {
  Put("data.txt", Numbered_data(3));
  Put("qen.cfg", Config({{1, "+"},
                         {2, "+"},
                         {3, "+"},
                         {4, "+"},
                         {5, "+"},
                         {6, "+"},
                         {7, "90"},
                         {8, "75"},
                         {9, "1"},
                         {14, "+"},
                         {15, "2"},
                         {16, "50"},
                         {17, "+"},
                         {18, "2"},
                         {19, "+"},
                         {21, "-"},
                         {22, "+"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  std::string expected = kBanner +
                         "Start PROGRAMU!\nPlik zrodlowy: data.txt\n"
                         "Plik wynikowy: out.txt\n"
                         "Czytam plik konfiguracyjny...\nOK\n"
                         "Tworze strukture CD...\n"
                         "OK\nTworze strukture atrybutow...\n"
                         "OK\nSprawdzam zakresy atrybutow numerycznych...\n"
                         "OK\nRozpoczynam testowanie pliku wejsciowego...\n";
  for (const char* function :
       {"standardowa funkcja podobienstwa", "funkcja podobienstwa NN"}) {
    for (int qen = 1; qen <= 4; ++qen) {
      const std::string name =
          "QEN" + std::to_string(qen) + " (" + function + ")\n";
      expected += name +
                  " 2 - podzialow losowych, 50 - procent przypadkow "
                  "uczacych\n##\n";
      expected += name + " 2 - fold cross validation\n##\n";
      expected += name + " Leaving one out (3)\n###\n";
    }
  }
  expected += "OK\nUsuwam strukture atrybutow...\nOK\nKoniec PROGRAMU!\n";
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(Lines_starting(Get("out.txt"), "WYNIK").size(), 24u);
  Expect_no_temporary_files();
}

TEST_F(RunTest, FaultyDataFileIsReportedWithItsLineAndKeepsTheHead) {
  Put("data.txt",
      "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x, y]\n"
      "**EXAMPLES\na, x\nb");
  Put("qen.cfg", Config({{1, "+"}, {5, "+"}, {17, "+"}, {18, "2"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - data.txt:7: oczekiwano 2 wartosci, "
            "znaleziono 1\n" +
                kBanner + "PROGRAM zatrzymany!\n");
  EXPECT_EQ(Get("out.txt"), Head("data.txt", "out.txt"));
}

// The first N mod k folds are one example longer; the method line says
// "leaving one out" when the fold count is the number of examples.
TEST_F(RunTest, FoldLayouts) {
  struct Case {
    int examples;
    int folds;
    std::vector<std::string> positions;
    const char* method;
    const char* training;
  };
  std::vector<std::string> ten_of_150;
  for (int i = 0; i < 10; ++i) {
    ten_of_150.push_back("Pozycja:" + std::to_string(1 + 15 * i) +
                         " - Ilosc:15");
  }
  std::vector<std::string> of_151 = {"Pozycja:1 - Ilosc:16"};
  for (int i = 1; i < 10; ++i) {
    of_151.push_back("Pozycja:" + std::to_string(2 + 15 * i) + " - Ilosc:15");
  }
  const Case cases[] = {
      {150, 10, ten_of_150, "10-fold cross validation", "135"},
      {10,
       3,
       {"Pozycja:1 - Ilosc:4", "Pozycja:5 - Ilosc:3", "Pozycja:8 - Ilosc:3"},
       "3-fold cross validation",
       "7"},
      {151, 10, of_151, "10-fold cross validation", "136"},
      {4,
       4,
       {"Pozycja:1 - Ilosc:1", "Pozycja:2 - Ilosc:1", "Pozycja:3 - Ilosc:1",
        "Pozycja:4 - Ilosc:1"},
       "leaving one out",
       "3"},
      {5, 1, {"Pozycja:1 - Ilosc:5"}, "1-fold cross validation", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.examples) + "/" + std::to_string(c.folds));
    Put("data.txt", Numbered_data(c.examples));
    Put("qen.cfg", Config({{1, "+"},
                           {5, "+"},
                           {9, "1"},
                           {17, "+"},
                           {18, std::to_string(c.folds)}}));
    const Outcome outcome = Qen("data.txt out.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    const std::string result = Get("out.txt");
    EXPECT_EQ(Lines_starting(result, "Pozycja:"), c.positions);
    std::vector<std::string> headers;
    for (int i = c.folds; i >= 1; --i) {
      headers.push_back("Podzial: " + std::to_string(i));
    }
    EXPECT_EQ(Lines_starting(result, "Podzial: "), headers);
    EXPECT_EQ(Lines_starting(result, "Metoda testowania : "),
              std::vector<std::string>{std::string("Metoda testowania : ") +
                                       c.method});
    EXPECT_EQ(Lines_starting(result, "Ilosc przypadkow uczacych : "),
              std::vector<std::string>{
                  std::string("Ilosc przypadkow uczacych : ") + c.training});
    EXPECT_EQ(Lines_starting(result, "Odchylenie").size(),
              c.folds > 1 ? 1u : 0u);
    Expect_no_temporary_files();
  }
}

// Fold 1 (examples 1-10) scores 8 of 10 against a CD of fold 2, and fold 2
// scores 9 of 10 against fold 1; the tied top group (every CD example with
// the same key, similarity 10000) votes. Mean 85, spread 0.8 * sqrt(50).
TEST_F(RunTest, SpreadOfTwoFoldsIsEightTenthsOfTheSampleDeviation) {
  std::string data =
      "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x, y]\n"
      "**EXAMPLES\n";
  const char* fold1[] = {"a,x", "a,x", "a,x", "a,x", "a,y",
                         "a,y", "b,y", "b,y", "b,y", "b,y"};
  const char* fold2[] = {"a,x", "a,x", "a,x", "a,x", "a,x",
                         "b,y", "b,y", "b,y", "b,y", "b,x"};
  for (const char* line : fold1) data += std::string(line) + "\n";
  for (const char* line : fold2) data += std::string(line) + "\n";
  Put("data.txt", data);
  Put("qen.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "2"}}));
  ASSERT_EQ(Qen("data.txt out.txt").status, 0);
  const std::string result = Get("out.txt");
  EXPECT_EQ(Lines_starting(result, "Dokladnosc klasyfikowania : "),
            (std::vector<std::string>{"Dokladnosc klasyfikowania : 80.00",
                                      "Dokladnosc klasyfikowania : 90.00",
                                      "Dokladnosc klasyfikowania : 85.00"}));
  EXPECT_EQ(Lines_starting(result, "Odchylenie standardowe : "),
            std::vector<std::string>{"Odchylenie standardowe : 5.66"});
}

// Equal accuracies have no spread, also 66.67 twice, whose float sums
// leave v slightly above 0 (it would print 0.02).
TEST_F(RunTest, EqualAccuraciesHaveNoSpread) {
  struct Case {
    std::string data;
    const char* accuracy;
  };
  // Each fold holds a,x, a,x and a,y: against the other fold every test
  // example meets two x and one y tied at the top, so the a,x are correct
  // and the a,y is not, two in three.
  std::string thirds =
      "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x, y]\n"
      "**EXAMPLES\n";
  for (int fold = 0; fold < 2; ++fold) thirds += "a,x\na,x\na,y\n";
  const Case cases[] = {{Numbered_data(6), "100.00"}, {thirds, "66.67"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accuracy);
    Put("data.txt", c.data);
    Put("qen.cfg",
        Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "2"}}));
    ASSERT_EQ(Qen("data.txt out.txt").status, 0);
    const std::string result = Get("out.txt");
    EXPECT_EQ(Lines_starting(result, "Dokladnosc klasyfikowania : ").back(),
              std::string("Dokladnosc klasyfikowania : ") + c.accuracy);
    EXPECT_EQ(Lines_starting(result, "Odchylenie standardowe : "),
              std::vector<std::string>{"Odchylenie standardowe : 0.00"});
  }
}

// Qen1 keeps every training example, so the mean CD size is the number of
// examples drawn; the training-set line shows N * part / 100 unrounded.
TEST_F(RunTest, RandomSplitSizes) {
  struct Case {
    int examples;
    const char* part;
    const char* cd;
    const char* training;
    const char* accuracy;
  };
  const Case cases[] = {
      {150, "70", "105.00", "105", nullptr},
      {151, "70", "105.00", "106", nullptr},
      {150, "0", "0.00", "0", "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.examples) + "@" + c.part);
    Put("data.txt", Numbered_data(c.examples));
    Put("qen.cfg", Config({{1, "+"},
                           {5, "+"},
                           {9, "1"},
                           {14, "+"},
                           {15, "3"},
                           {16, c.part}}));
    ASSERT_EQ(Qen("data.txt out.txt").status, 0);
    const std::string result = Get("out.txt");
    EXPECT_EQ(
        Lines_starting(result, "Podzial: "),
        (std::vector<std::string>{"Podzial: 1", "Podzial: 2", "Podzial: 3"}));
    EXPECT_TRUE(Lines_starting(result, "Pozycja:").empty());
    EXPECT_EQ(
        Lines_starting(result, "Metoda testowania : "),
        std::vector<std::string>{"Metoda testowania : 3 razy podzial losowy "});
    EXPECT_EQ(Lines_starting(result, "Procent przypadkow uczacych : "),
              std::vector<std::string>{
                  std::string("Procent przypadkow uczacych : ") + c.part});
    EXPECT_EQ(Lines_starting(result, "Srednia ilosc przypadkow w CD : "),
              std::vector<std::string>{
                  std::string("Srednia ilosc przypadkow w CD : ") + c.cd});
    EXPECT_EQ(Lines_starting(result, "Ilosc przypadkow uczacych : "),
              std::vector<std::string>{
                  std::string("Ilosc przypadkow uczacych : ") + c.training});
    if (c.accuracy != nullptr) {
      EXPECT_EQ(Lines_starting(result, "Dokladnosc klasyfikowania : ").back(),
                std::string("Dokladnosc klasyfikowania : ") + c.accuracy);
    }
    Expect_no_temporary_files();
  }
}

TEST_F(RunTest, SameConfigurationGivesTheSameResultFile) {
  Put("data.txt", Numbered_data(20));
  Put("qen.cfg", Config({{1, "+"},
                         {3, "+"},
                         {4, "+"},
                         {5, "+"},
                         {6, "+"},
                         {7, "90"},
                         {8, "75"},
                         {9, "1"},
                         {14, "+"},
                         {15, "3"},
                         {16, "60"},
                         {17, "+"},
                         {18, "4"}}));
  ASSERT_EQ(Qen("data.txt first.txt").status, 0);
  ASSERT_EQ(Qen("data.txt second.txt").status, 0);
  std::string first = Get("first.txt");
  std::string second = Get("second.txt");
  // The head names the result file.
  first.replace(first.find("first.txt"), 9, "X");
  second.replace(second.find("second.txt"), 10, "X");
  EXPECT_EQ(first, second);
}

TEST_F(RunTest, DetailLinesOffLeaveOnlyTheSummaryBlocks) {
  Put("data.txt", Numbered_data(6));
  Put("qen.cfg", Config({{1, "+"},
                         {2, "+"},
                         {5, "+"},
                         {9, "1"},
                         {17, "+"},
                         {18, "2"},
                         {21, "-"}}));
  ASSERT_EQ(Qen("data.txt out.txt").status, 0);
  // Each fold's test example with key a (b) meets three CD examples with
  // the same key and class: every verdict is correct. Qen2 keeps one
  // example of each class.
  const std::string block =
      "\n================================================\nWYNIK\n"
      "Algorytm : QEN%d\nMetoda testowania : 2-fold cross validation\n"
      "Ilosc atrybutow : 2\nIlosc przypadkow w bazie : 6\n"
      "Ilosc przypadkow uczacych : 3\n"
      "Srednia ilosc przypadkow w CD : %s\n"
      "Dokladnosc klasyfikowania : 100.00\n"
      "Odchylenie standardowe : 0.00\n"
      "================================================\n";
  char qen1[1024];
  char qen2[1024];
  std::snprintf(qen1, sizeof qen1, block.c_str(), 1, "3.00");
  std::snprintf(qen2, sizeof qen2, block.c_str(), 2, "2.00");
  EXPECT_EQ(Get("out.txt"), Head("data.txt", "out.txt") + qen1 + qen2);
}

TEST_F(RunTest, SettingsThatCannotBeCarriedOutAreRefused) {
  struct Case {
    std::map<int, std::string> fields;
    const char* message;
  };
  // Field n stands on line n of the generated configuration.
  const Case cases[] = {
      {{{17, "+"}, {18, "0"}},
       "BLAD - qen.cfg:18: liczba foldow musi byc co najmniej 1, jest 0\n"},
      {{{14, "+"}, {15, "0"}, {16, "50"}},
       "BLAD - qen.cfg:15: liczba podzialow losowych musi byc co najmniej 1, "
       "jest 0\n"},
      {{{14, "+"}, {15, "2"}, {16, "101"}},
       "BLAD - qen.cfg:16: procent przypadkow uczacych musi lezec miedzy 0 a "
       "100, jest 101\n"},
      {{{14, "+"}, {15, "2"}, {16, "-1"}},
       "BLAD - qen.cfg:16: procent przypadkow uczacych musi lezec miedzy 0 a "
       "100, jest -1\n"},
      {{{17, "+"}, {18, "2"}, {10, "+"}, {11, "3"}},
       "BLAD - qen.cfg:11: tryb statystyk musi byc 0, 1 lub 2, jest 3\n"},
      {{{17, "+"}, {18, "2"}, {12, "+"}, {13, "-1"}},
       "BLAD - qen.cfg:13: tryb brakujacych wartosci musi byc 0, 1 lub 2, "
       "jest -1\n"},
  };
  Put("data.txt", Numbered_data(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::map<int, std::string> fields = c.fields;
    fields[1] = "+";
    fields[5] = "+";
    fields[9] = "1";
    Put("qen.cfg", Config(fields));
    const Outcome outcome = Qen("data.txt out.txt");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.message + kBanner + "PROGRAM zatrzymany!\n");
    EXPECT_EQ(Get("out.txt"), Head("data.txt", "out.txt"));
  }
}

TEST_F(RunTest, LeaveOneOutWithoutExamplesIsRefused) {
  Put("data.txt", Numbered_data(0));
  Put("qen.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {19, "+"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Lines_starting(outcome.out, "BLAD - qen.cfg:19: ").size(), 1u)
      << outcome.out;
}

TEST_F(RunTest, MoreFoldsThanExamplesWarnsOnceAndRunsOn) {
  Put("data.txt", Numbered_data(3));
  Put("qen.cfg",
      Config({{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "5"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Lines_starting(outcome.err, "UWAGA - ").size(), 1u) << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1);
  // Folds 4 and 5 are empty and count 0, for each of the two learners.
  const std::string result = Get("out.txt");
  EXPECT_EQ(Lines_starting(result, "Pozycja:4 - Ilosc:0").size(), 4u);
  Expect_no_temporary_files();
}

TEST_F(RunTest, ConfidenceLevelOutsideTheTableWarnsAndRuns) {
  Put("data.txt", Numbered_data(6));
  Put("qen.cfg", Config({{3, "+"},
                         {5, "+"},
                         {7, "65"},
                         {8, "75"},
                         {9, "1"},
                         {17, "+"},
                         {18, "2"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Lines_starting(outcome.err, "UWAGA - qen.cfg:7: ").size(), 1u)
      << outcome.err;
  EXPECT_EQ(Lines_starting(outcome.err, "UWAGA - ").size(), 1u);
}

// QEN_EVALUATION chooses the evaluation (the literal one counts no
// similarity pairs): each choice writes the same result file and console
// report. The other settings of the fast evaluation change nothing of it
// either, and a value that none of them takes warns once per run, saying
// what is used instead.
TEST_F(RunTest, EnvironmentSettingsChangeNothingAndWarnOfUnknownValues) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  const Outcome plain = Qen("data.txt plain.txt");
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::string expected = Get("plain.txt");
  struct Case {
    const char* settings;  // for the shell
    bool literal;
    const char* warning;  // the start of the one warning, or none
  };
  const Case cases[] = {
      {"QEN_EVALUATION=literal", true, nullptr},
      {"QEN_EVALUATION=fast", false, nullptr},
      {"QEN_EVALUATION=", false, nullptr},
      {"QEN_EVALUATION=Literal", false,
       "UWAGA - QEN_EVALUATION: nieznana wartosc 'Literal' (literal lub "
       "fast); uzyto fast\n"},
      {"QEN_THREADS=3 QEN_INDEX=off QEN_KERNEL=scalar", false, nullptr},
      {"QEN_THREADS=1024 QEN_INDEX=all QEN_KERNEL=", false, nullptr},
      {"QEN_THREADS=abc", false,
       "UWAGA - QEN_THREADS: nieznana wartosc 'abc' (liczba watkow od 1 do "
       "1024); uzyto "},
      {"QEN_THREADS=2x", false,
       "UWAGA - QEN_THREADS: nieznana wartosc '2x' (liczba watkow od 1 do "
       "1024); uzyto 2\n"},
      {"QEN_THREADS=2000", false,
       "UWAGA - QEN_THREADS: 2000 watkow to wiecej niz 1024; uzyto 1024\n"},
      {"QEN_INDEX=none", false,
       "UWAGA - QEN_INDEX: nieznana wartosc 'none' (off lub all); drzewo k-d "
       "sluzy jak domyslnie, dla CD od 512 przykladow\n"},
      {"QEN_KERNEL=avx", false,
       "UWAGA - QEN_KERNEL: nieznana wartosc 'avx' (scalar); uzyto postaci "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const Outcome outcome = Run(std::string("QEN_COUNT_PAIRS=1 ") + c.settings +
                                " '" + QEN_BINARY + "' data.txt plain.txt");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, plain.out);
    EXPECT_EQ(Get("plain.txt"), expected);
    EXPECT_EQ(Lines_starting(outcome.err, "pairs 0").size(),
              c.literal ? 1u : 0u)
        << outcome.err;
    const std::vector<std::string> warnings =
        Lines_starting(outcome.err, "UWAGA - ");
    ASSERT_EQ(warnings.size(), c.warning != nullptr ? 1u : 0u) << outcome.err;
    if (c.warning != nullptr) {
      EXPECT_EQ((warnings[0] + "\n").rfind(c.warning, 0), 0u) << warnings[0];
    }
  }
}

// The predictions file of a small run, worked out by hand. Qen1 keeps
// every training example; two nominal attributes make the similarity
// 10000 (both equal), 1 (one differs) or 1/sqrt(2) (both differ). Three
// neighbours vote, except where several share the highest similarity.
// Random split (0 % training): the CD is empty for every example.
// Fold 2 (examples 1-4 tested against 5-8):
//   1 (p,r) x: 5 x, 6 y, 8 z at 1: a tie of three classes, no majority;
//   2 (q,p) x: 5 x, 7 y at 1: an even split, no majority;
//   3 (p,q) x: 6 y alone at 10000, then 7 y at 1: y holds 2 of 3;
//   4 (q,q) y: 7 y alone at 10000, then 5 x and 6 y at 1: y, correct.
// Fold 1 (examples 5-8 tested against 1-4):
//   5 (q,r) x: 1 x, 2 x, 4 y at 1: a 2-1 tie, x, correct;
//   6 (p,q) y: 3 x alone at 10000, then 1 x and 4 y at 1: x;
//   7 (q,q) y: 4 y alone at 10000, then 2 x and 3 x at 1: x outvotes y;
//   8 (r,r) z"1: 1 x alone at 1, then two of 2 x, 3 x, 4 y: x.
// The class z"1 is quoted, its quote doubled.
TEST_F(RunTest, PredictionsOfAHandCheckedRun) {
  Put("data.txt",
      "**ATTRIBUTES\ndecision: class\na: [p, q, r]\nb: [p, q, r]\n"
      "class: [x, y, z\"1]\n**EXAMPLES\n"
      "p, r, x\nq, p, x\np, q, x\nq, q, y\n"
      "q, r, x\np, q, y\nq, q, y\nr, r, z\"1\n");
  Put("qen.cfg", Config({{1, "+"},
                         {5, "+"},
                         {9, "3"},
                         {14, "+"},
                         {15, "1"},
                         {16, "0"},
                         {17, "+"},
                         {18, "2"}}));
  const std::string random = "QEN1,standardowa,1 razy podzial losowy,1,";
  const std::string folds = "QEN1,standardowa,2-fold cross validation,";
  const std::string expected =
      "algorytm,podobienstwo,metoda,podzial,przypadek,klasa,przewidziana,"
      "poprawna,podobienstwo_max,remis,remis_klas\n" +
      random + "1,x,,0,,0,0\n" + random + "2,x,,0,,0,0\n" + random +
      "3,x,,0,,0,0\n" + random + "4,y,,0,,0,0\n" + random + "5,x,,0,,0,0\n" +
      random + "6,y,,0,,0,0\n" + random + "7,y,,0,,0,0\n" + random +
      "8,\"z\"\"1\",,0,,0,0\n" +                //
      folds + "2,1,x,,0,1.000000,3,1\n" +       //
      folds + "2,2,x,,0,1.000000,2,1\n" +       //
      folds + "2,3,x,y,0,10000.000000,1,0\n" +  //
      folds + "2,4,y,y,1,10000.000000,1,0\n" +  //
      folds + "1,5,x,x,1,1.000000,3,1\n" +      //
      folds + "1,6,y,x,0,10000.000000,1,0\n" +  //
      folds + "1,7,y,x,0,10000.000000,1,0\n" +  //
      folds + "1,8,\"z\"\"1\",x,0,1.000000,1,0\n";
  const Outcome plain = Qen("data.txt result.txt");
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::string result = Get("result.txt");
  EXPECT_FALSE(Exists("predictions.csv"));
  const Outcome outcome = Run(std::string("QEN_PREDICTIONS=predictions.csv '") +
                              QEN_BINARY + "' data.txt result.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, plain.out);
  EXPECT_EQ(outcome.err, plain.err);
  EXPECT_EQ(Get("result.txt"), result);
  EXPECT_EQ(Get("predictions.csv"), expected);
  const struct {
    bool literal;
    int threads;
  } evaluations[] = {{true, 1}, {false, 1}, {false, 3}};
  for (const auto& evaluation : evaluations) {
    SCOPED_TRACE(evaluation.literal ? "literal" : "fast");
    const qen_test::Result run =
        qen_test::Run_in(dir_, evaluation.literal, evaluation.threads, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.predictions, expected);
  }
  // An empty value is no file.
  fs::remove(dir_ / "predictions.csv");
  EXPECT_EQ(Run(std::string("QEN_PREDICTIONS= '") + QEN_BINARY +
                "' data.txt result.txt")
                .status,
            0);
  EXPECT_FALSE(Exists("predictions.csv"));
}

// Every directory under tests/golden holds data.txt, qen.cfg and the
// expected result file, worked out by hand. The program writes it, and so do
// both evaluations in-process, the fast one on one thread and on three; with
// a predictions file, the program writes the same result file, console and
// warnings, and the evaluations write the same rows, which agree with the
// test trace.
// Calls check(data, config, expected) with the data file, configuration and
// hand-checked result file of every golden. Fails when there is none.
template <typename Check>
void For_each_golden(Check check) {
  const fs::path golden = fs::path(QEN_SOURCE_DIR) / "tests" / "golden";
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(golden)) {
    const fs::path expected = entry.path() / "expected.txt";
    if (!fs::exists(expected)) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++cases;
    check(qen_test::Read_file(entry.path() / "data.txt"),
          qen_test::Read_file(entry.path() / "qen.cfg"),
          qen_test::Read_file(expected));
  }
  EXPECT_GT(cases, 0);
}

TEST_F(RunTest, GoldenResultFiles) {
  For_each_golden([this](const std::string& data, const std::string& config,
                         const std::string& expected) {
    Put("data.txt", data);
    Put("qen.cfg", config);
    const Outcome outcome = Qen("data.txt result.txt");
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(Get("result.txt"), expected);
    Expect_no_temporary_files();
    const Outcome predicting = Run(std::string("QEN_PREDICTIONS=rows.csv '") +
                                   QEN_BINARY + "' data.txt result.txt");
    EXPECT_EQ(predicting.status, outcome.status);
    EXPECT_EQ(predicting.out, outcome.out);
    EXPECT_EQ(predicting.err, outcome.err);
    EXPECT_EQ(Get("result.txt"), expected);
    const std::string rows = Get("rows.csv");
    EXPECT_EQ(qen_test::Rows_disagree(Get("result.txt"), rows), "");
    fs::remove(dir_ / "rows.csv");
    const struct {
      bool literal;
      int threads;
    } evaluations[] = {{true, 1}, {false, 1}, {false, 3}};
    for (const auto& evaluation : evaluations) {
      SCOPED_TRACE(evaluation.literal ? "literal" : "fast");
      for (const bool with_rows : {false, true}) {
        const qen_test::Result result = qen_test::Run_in(
            dir_, evaluation.literal, evaluation.threads, with_rows);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.file, expected);
        if (with_rows) {
          EXPECT_EQ(result.predictions, rows);
        }
        Expect_no_temporary_files();
      }
    }
  });
}

}  // namespace

namespace {

// Every golden once more in every way of the fast evaluation (Fast_ways)
// with each kernel form: each writes the hand-checked file and the
// literal run's predictions.
class GoldenWaysTest : public qen_test::Run_fixture,
                       public ::testing::WithParamInterface<qen::Kernel_form> {
};

TEST_P(GoldenWaysTest, EveryWayWritesTheGoldenResultFile) {
  For_each_golden([this](const std::string& data, const std::string& config,
                         const std::string& expected) {
    Put("data.txt", data);
    Put("qen.cfg", config);
    const qen_test::Result literal = qen_test::Run_in(dir_, true, 1, true);
    ASSERT_EQ(literal.file, expected);
    EXPECT_EQ(qen_test::Ways_disagree(dir_, literal, GetParam()), "");
    Expect_no_temporary_files();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, GoldenWaysTest,
    ::testing::Values(qen::Kernel_form::kAvx2, qen::Kernel_form::kScalar),
    [](const auto& param_info) {
      return std::string(
          param_info.param == qen::Kernel_form::kScalar ? "Scalar" : "Avx2");
    });

}  // namespace
