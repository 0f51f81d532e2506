#include "report/fingerprint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/result_summary.h"
#include "run_util.h"

namespace qen {
namespace {

using qen_test::Outcome;

const std::string kGolden = std::string(QEN_SOURCE_DIR) + "/tests/golden/";

// The examples of a data file written by `text`, which holds `examples`.
class FingerprintTest : public qen_test::Run_fixture {
 protected:
  std::optional<Example_fingerprint> Of(const std::string& text,
                                        long examples = -1) {
    Put("d.txt", text);
    std::string reason;
    const auto found =
        Data_file_examples((dir_ / "d.txt").string(), examples, &reason);
    EXPECT_TRUE(found || !reason.empty());
    return found;
  }
};

constexpr char kDeclarations[] =
    "**ATTRIBUTES\ndecision: class\nx: (continuous)\ncolour: [r, g]\n"
    "class: [a, b]\n**EXAMPLES\n";

TEST_F(FingerprintTest, TheSameExamplesInAnyOrderAndLayoutAreTheSame) {
  const std::string base = std::string(kDeclarations) +
                           "2, r, a\n0, g, b\n2, r, b\n1, r, a\n4, g, b\n";
  const std::optional<Example_fingerprint> original = Of(base, 5);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->examples, 5);
  struct Case {
    const char* what;
    std::string examples;  // after the declarations
    bool same;
  };
  const Case cases[] = {
      {"another order", "4, g, b\n2, r, b\n1, r, a\n2, r, a\n0, g, b\n", true},
      {"CRLF", "2, r, a\r\n0, g, b\r\n2, r, b\r\n1, r, a\r\n4, g, b\r\n", true},
      {"blanks, full stops, comments, an example over two lines",
       "  2 r a.\n! a comment\n0,g,b\n\n2, r,\n   b\n1\tr\ta  # a\n4, g, b.\n",
       true},
      {"numbers written otherwise",
       "2.0, r, a\n-0, g, b\n+2, r, b\n1e0, r, "
       "a\n4.00, g, b\n",
       true},
      {"one value changed", "2, r, a\n0, g, b\n2, r, b\n1, r, a\n4, g, a\n",
       false},
      {"a value in another case",
       "2, r, a\n0, g, b\n2, R, b\n1, r, a\n4, g, "
       "b\n",
       false},
      {"one removed", "2, r, a\n0, g, b\n2, r, b\n1, r, a\n", false},
      {"one duplicated",
       "2, r, a\n0, g, b\n2, r, b\n1, r, a\n4, g, b\n4, g, "
       "b\n",
       false},
      // Same count and the same values per attribute, other examples.
      {"one in place of another",
       "2, r, a\n0, g, b\n2, r, b\n1, r, a\n2, r, a\n", false},
      {"values swapped between examples",
       "2, r, b\n0, g, a\n2, r, b\n1, r, a\n4, g, b\n", false},
      {"a number and its text apart",
       "2, r, a\n0, g, b\n2, r, b\n1x, r, "
       "a\n4, g, b\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Example_fingerprint> other =
        Of(kDeclarations + c.examples);
    ASSERT_TRUE(other);
    EXPECT_EQ(Same_examples(*original, *other), c.same);
  }
  // A data file of another size than its result file says is unknown.
  std::string reason;
  Put("d.txt", base);
  EXPECT_FALSE(Data_file_examples((dir_ / "d.txt").string(), 6, &reason));
  EXPECT_EQ(reason, "ma 5 przypadkow, a plik wynikowy 6");
}

TEST_F(FingerprintTest, ListingsOfQen1CrossValidationGiveEveryExample) {
  // The hand-checked run of QEN1 and QEN2 by 3-fold cross validation.
  const std::string cv3 = qen_test::Read_file(kGolden +
                                              "cv3_qen1_qen2/"
                                              "expected.txt");
  std::string reason;
  const auto data =
      Data_file_examples(kGolden + "cv3_qen1_qen2/data.txt", 6, &reason);
  ASSERT_TRUE(data) << reason;
  const auto listed = Listed_examples(cv3);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(Same_examples(*listed, *data));
  // One value changed in one fold only: the listings do not add up.
  std::string changed = cv3;
  changed.replace(changed.find("\n1:2,r,b\n") + 3, 1, "7");
  EXPECT_FALSE(Listed_examples(changed));

  // Leave-one-out over three examples, each listing the other two.
  const auto loo = [](const std::vector<std::string>& cds) {
    std::string text = qen_test::Head("d.txt", "r.txt");
    for (std::size_t i = 0; i < cds.size(); ++i) {
      text += "\n\nPodzial: " + std::to_string(cds.size() - i) +
              "\n\n-------------Przypadki przyjete do CD-----------------\n" +
              cds[i] +
              "----------------------Koniec CD-----------------------"
              "\n\nDokladnosc klasyfikowania : 0.00\n";
    }
    return text +
           "\n================================================\nWYNIK\n"
           "Algorytm : QEN1\nMetoda testowania : leaving one out\n"
           "Ilosc atrybutow : 2\nIlosc przypadkow w bazie : 3\nIlosc "
           "przypadkow uczacych : 2\nSrednia ilosc przypadkow w CD : 2.00\n"
           "Dokladnosc klasyfikowania : 0.00\nOdchylenie standardowe : 0.00\n"
           "================================================\n";
  };
  const auto three = Listed_examples(
      loo({"1:y,b\n2:z,a\n", "1:x,a\n2:z,a\n", "1:x,a\n2:y,b\n"}));
  ASSERT_TRUE(three);
  Example_multiset expected;
  for (const std::vector<std::string>& e :
       {std::vector<std::string>{"x", "a"}, {"y", "b"}, {"z", "a"}}) {
    expected.Add(e);
  }
  EXPECT_TRUE(Same_examples(*three, expected.fingerprint()));
  // A listing missing, or one example too many.
  EXPECT_FALSE(Listed_examples(loo({"1:y,b\n2:z,a\n", "1:x,a\n2:z,a\n"})));
  EXPECT_FALSE(Listed_examples(
      loo({"1:y,b\n2:z,a\n", "1:x,a\n2:z,a\n", "1:x,a\n2:y,b\n3:y,b\n"})));

  // Listings that do not give every example as it is: QEN4 and QEN3 keep
  // only some, random splits draw their training parts, and the replaced
  // missing values (with the numeric statistics listed) change the CD.
  for (const char* run :
       {"cv2_qen4", "loo_qen3", "random_qen1", "cv3_stat2_missing1"}) {
    SCOPED_TRACE(run);
    EXPECT_FALSE(
        Listed_examples(qen_test::Read_file(kGolden + run + "/expected.txt")));
  }
}

// A repetition of a data set on another order of it holds its examples;
// one on other examples does not; without the files nothing is known.
TEST_F(FingerprintTest, ARepetitionHoldsTheExamplesOfItsDataSet) {
  const std::string data = std::string(kDeclarations) + "1, r, a\n2, g, b\n";
  Put("data.txt", data);
  Put("order.txt", std::string(kDeclarations) + "2, g, b\n1, r, a\n");
  Put("other.txt", std::string(kDeclarations) + "2, g, b\n1, r, b\n");
  Put("more.txt", data + "1, r, a\n");
  const auto run = [&](const std::string& data_file) {
    Result_file file;
    Note error;
    EXPECT_TRUE(Parse_result_file(
        qen_test::Head(data_file, "r.txt") +
            "\n================================================\nWYNIK\n"
            "Algorytm : QEN1\nMetoda testowania : 2-fold cross validation\n"
            "Ilosc atrybutow : 3\nIlosc przypadkow w bazie : 2\nIlosc "
            "przypadkow uczacych : 1\nSrednia ilosc przypadkow w CD : 1.00\n"
            "Dokladnosc klasyfikowania : 0.00\nOdchylenie standardowe : "
            "0.00\n================================================\n",
        &file, &error))
        << error.text;
    file.path = (dir_ / "r.txt").string();  // its data file is beside it
    return file;
  };
  const std::string original = (dir_ / "data.txt").string();
  struct Case {
    const char* data_file;  // in the head of the repetition
    std::string data;       // the data set it repeats
    Repetition_check check;
    std::string note;
  };
  const Case cases[] = {
      {"order.txt", original, Repetition_check::kSame, ""},
      {"other.txt", original, Repetition_check::kDifferent,
       "przyklady inne niz w pliku danych " + original +
           " (tyle samo, 2, ale nie te same); to nie powtorzenie tego "
           "zbioru"},
      {"gone.txt", original, Repetition_check::kUnknown,
       "nie sprawdzono, czy to przyklady pliku danych " + original +
           ": przyklady nieznane (wiersze CD pliku wynikowego nie podaja "
           "wszystkich przykladow, a pliku danych nie odczytano: gone.txt: "
           "nie ma takiego pliku; " +
           (dir_ / "gone.txt").string() + ": nie ma takiego pliku)"},
      {"order.txt", (dir_ / "gone.txt").string(), Repetition_check::kUnknown,
       "nie sprawdzono, czy to przyklady pliku danych " +
           (dir_ / "gone.txt").string() + ": nie ma takiego pliku"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_file);
    std::string note;
    EXPECT_EQ(Check_repetition(run(c.data_file), c.data, &note), c.check);
    if (c.check != Repetition_check::kSame) {
      EXPECT_EQ(note, c.note);
    }
  }
  // The data file of the run holds a third example, which the result file
  // does not have: its examples are not known.
  std::string note;
  EXPECT_EQ(Check_repetition(run("more.txt"), original, &note),
            Repetition_check::kUnknown);
  EXPECT_NE(note.find("more.txt: ma 3 przypadkow, a plik wynikowy 2"),
            std::string::npos)
      << note;
}

// The case of one data set given in ten stratified orders as ten data
// files: the ranks and the CD diagram are left out, naming them, and
// everything else is written.
TEST_F(FingerprintTest, TenOrdersOfOneDataSetAreNotTenDataSets) {
  std::string data = std::string(kDeclarations);
  for (int i = 0; i < 12; ++i) {
    data += std::to_string(i % 5) + ", " + (i % 3 == 0 ? "r" : "g") + ", " +
            (i % 2 == 0 ? "a" : "b") + "\n";
  }
  Put("data.txt", data);
  std::string results;
  std::string names;
  for (int seed = 1; seed <= 10; ++seed) {
    const std::string name = "d" + std::to_string(seed) + ".txt";
    const Outcome convert =
        Run(std::string("'") + QEN_CONVERT_BINARY + "' --stratify 3 --seed " +
            std::to_string(seed) + " data.txt " + name);
    ASSERT_EQ(convert.status, 0) << convert.err;
    names += (seed == 1 ? "" : seed == 10 ? " i " : ", ") + name;
    results += " r" + std::to_string(seed) + ".txt";
  }
  ASSERT_NE(Get("d1.txt"), Get("d2.txt"));
  const auto report = [&](const std::string& arguments) {
    return Run(std::string("'") + QEN_REPORT_BINARY + "' " + arguments);
  };
  const std::string refused =
      "UWAGA - --ranks i --cd: pliki danych " + names +
      " to te same przyklady w innej kolejnosci (lub w tej samej): to jeden "
      "zbior danych, a rangi i test Friedmana licza kazdy plik danych jako "
      "osobny zbior; pominiete, cd.svg nie zapisany\n";
  // QEN1 and QEN2 by 3-fold cross validation, with the detail lines (the
  // CD listings give the examples) and without (the data files do).
  for (const char* details : {"+", "-"}) {
    SCOPED_TRACE(details);
    Put("qen.cfg", qen_test::Config({{1, "+"},
                                     {2, "+"},
                                     {5, "+"},
                                     {9, "1"},
                                     {17, "+"},
                                     {18, "3"},
                                     {21, details}}));
    for (int seed = 1; seed <= 10; ++seed) {
      const std::string n = std::to_string(seed);
      ASSERT_EQ(Qen("d" + n + ".txt r" + n + ".txt").status, 0);
    }
    const Outcome outcome =
        report("--config qen.cfg --ranks --cd cd.svg --csv t.csv" + results);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.err.find(refused), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("Rangi:"), std::string::npos);
    EXPECT_NE(outcome.out.find("QEN2"), std::string::npos);
    EXPECT_TRUE(Exists("t.csv"));
    EXPECT_FALSE(Exists("cd.svg"));
    Run("rm -f t.csv");
  }
  // The listings are read first: without the data files the runs with
  // detail lines still tell.
  Put("qen.cfg",
      qen_test::Config(
          {{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
  for (int seed = 1; seed <= 10; ++seed) {
    const std::string n = std::to_string(seed);
    ASSERT_EQ(Qen("d" + n + ".txt r" + n + ".txt").status, 0);
  }
  Run("mkdir kept && mv d*.txt kept/");
  Outcome outcome = report("--ranks --cd cd.svg" + results);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.err.find(refused), std::string::npos) << outcome.err;

  // Two of them, one with a value changed: two data sets, ranked.
  Put("qen.cfg", qen_test::Config({{1, "+"},
                                   {2, "+"},
                                   {5, "+"},
                                   {9, "1"},
                                   {17, "+"},
                                   {18, "3"},
                                   {21, "-"}}));
  Run("cp kept/d1.txt kept/d2.txt .");
  std::string other = Get("d2.txt");
  other.replace(other.rfind(", a"), 3, ", b");
  Put("d2.txt", other);
  ASSERT_EQ(Qen("d1.txt r1.txt").status, 0);
  ASSERT_EQ(Qen("d2.txt r2.txt").status, 0);
  outcome = report("--config qen.cfg --ranks --cd cd.svg r1.txt r2.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err.find("te same przyklady"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.out.find("Rangi: 2 plikow danych"), std::string::npos);
  EXPECT_TRUE(Exists("cd.svg"));

  // Neither the listings nor the data files tell: a word for each data
  // file, and the ranks are written.
  Run("rm d1.txt d2.txt cd.svg");
  outcome = report("--config qen.cfg --ranks --cd cd.svg r1.txt r2.txt");
  EXPECT_EQ(outcome.status, 0);
  for (const char* name : {"d1.txt", "d2.txt"}) {
    EXPECT_NE(outcome.err.find(std::string("UWAGA - --ranks: przyklady pliku "
                                           "danych ") +
                               name +
                               " nieznane (wiersze CD pliku wynikowego nie "
                               "podaja wszystkich przykladow, a pliku danych "
                               "nie odczytano: " +
                               name +
                               ": nie ma takiego pliku); nie sprawdzono, czy "
                               "to nie te same przyklady co w innym pliku "
                               "danych\n"),
              std::string::npos)
        << outcome.err;
  }
  EXPECT_NE(outcome.out.find("Rangi: 2 plikow danych"), std::string::npos);
  EXPECT_TRUE(Exists("cd.svg"));
}

}  // namespace
}  // namespace qen
