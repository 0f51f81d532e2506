// Whole runs against input that used to do harm or mislead without a word:
// planted links, output names that are the settings, results lost by an
// early failure, a second run in the same directory, endless inputs, and
// data files or settings that read but are probably not what was meant.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace {

using namespace qen_test;
using HostileInputTest = Run_fixture;

// A result file without its head (the paths differ between runs).
std::string Body(const std::string& result) {
  // The marker begins with a newline, so the second search starts one character later, past it,
  // and finds the end of that same line. What is returned starts with that newline. A text without
  // the marker comes back whole, so a result that was cut short still shows up as a difference.
  const std::size_t head_end = result.find("\nPlik wynikowy: ");
  return head_end == std::string::npos
             ? result
             : result.substr(result.find('\n', head_end + 1));
}

// A memory bound for a child: under the sanitizers, whose shadow memory
// needs far more address space, the bound is left out.
std::string Memory_bound() {
#if defined(__SANITIZE_ADDRESS__)
  // An empty prefix leaves the command as it is, so the caller can always put this in front.
  return "";
#else
  // ulimit -v counts in units of 1024 bytes, so the child gets about 1 GB of address space. A read
  // without end then fails soon instead of filling the machine, and the && keeps the command from
  // running unbounded if the limit cannot be set.
  return "ulimit -v 1000000 && ";
#endif
}

// Two kinds of link are tried because they do harm in different ways: writing through a link to an
// existing file destroys that file, and creating through a dangling link makes a new file
// elsewhere.
TEST_F(HostileInputTest, PlantedLinksAtTheTemporaryNamesAreNotFollowed) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  Put("victim.txt", "precious\n");
  // A relative link target is resolved from the directory that holds the link, so this points at
  // the victim.txt beside it, wherever the test directory lies.
  ASSERT_EQ(symlink("victim.txt", (dir_ / "set1.txt").c_str()), 0);
  ASSERT_EQ(symlink("absent.txt", (dir_ / "set2.txt").c_str()), 0);
  const Outcome planted = Qen("data.txt planted.txt");
  EXPECT_EQ(planted.status, 0) << planted.out;
  EXPECT_EQ(Get("victim.txt"), "precious\n");
  // Opening a dangling link for creation would have made its target, so the absence of this file
  // shows that the link itself was replaced.
  EXPECT_FALSE(Exists("absent.txt"));
  Expect_no_temporary_files();
  // The links change nothing of what the run writes.
  ASSERT_EQ(Qen("data.txt clean.txt").status, 0);
  // Only the bodies can be compared, since each head names its own output file.
  EXPECT_EQ(Body(Get("planted.txt")), Body(Get("clean.txt")));
}

// A stale temporary file is normally removed before its name is used, but a directory cannot be
// unlinked like a file. The run has to stop with the reason and leave the directory where it is.
TEST_F(HostileInputTest, TemporaryNameHeldByADirectoryStopsTheRun) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  fs::create_directory(dir_ / "set1.txt");
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - set1.txt: nie mozna usunac starego pliku tymczasowego "
            "(to jest katalog)\n" +
                kStopped);
  EXPECT_TRUE(fs::is_directory(dir_ / "set1.txt"));
}

// The settings are named in three ways: by the plain name, by a path with a leading ./ and through
// a symbolic link. Comparing the names as text would catch only the first, so the check has to
// find out which file each name leads to.
TEST_F(HostileInputTest, ResultFileThatIsTheSettingsIsRefused) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  ASSERT_EQ(symlink("qen.cfg", (dir_ / "settings").c_str()), 0);
  for (const char* result : {"qen.cfg", "./qen.cfg", "settings"}) {
    SCOPED_TRACE(result);
    const Outcome outcome = Qen(std::string("data.txt ") + result);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              "BLAD - " + std::string(result) +
                  ": plik wynikowy jest plikiem konfiguracyjnym qen.cfg "
                  "katalogu roboczego; jego zapis zniszczylby ustawienia\n" +
                  kStopped);
    // The refusal has to come before the result file is opened for writing, because opening would
    // already have emptied the settings.
    EXPECT_EQ(Get("qen.cfg"), kRunAll);
  }
}

// Each case fails at a different point and is run twice: once over an earlier result, which must
// survive to the byte, and once with no result file, where the run does make one. What that new
// file holds shows how far the run came.
TEST_F(HostileInputTest, EarlyFailureLeavesAnExistingResultAsItWas) {
  struct Case {
    const char* name;
    std::string data;
    std::string config;    // empty: no qen.cfg
    std::string report;    // the error line
    std::string new_file;  // what a result file made by the run holds
  };
  // Failures after the head was written leave exactly this text in a new result file. A missing
  // qen.cfg comes earlier and leaves the new file empty.
  const std::string head = Head("data.txt", "out.txt");
  const Case cases[] = {
      {"no qen.cfg", kGood, "",
       "BLAD - Nie mozna otworzyc pliku konfiguracyjnego qen.cfg !\n", ""},
      {"faulty data file", "**ATTRIBUTES\ndecision: class\n", kRunAll,
       "BLAD - data.txt:2: atrybut decyzyjny 'class' nie jest "
       "zadeklarowany\n",
       head},
      {"refused field", kGood,
       Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "0"}}),
       "BLAD - qen.cfg:18: liczba foldow musi byc co najmniej 1, jest 0\n",
       head},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("data.txt", c.data);
    // All cases share one directory, so the settings of the case before must go first. Removing a
    // file that is not there is no error.
    fs::remove(dir_ / "qen.cfg");
    if (!c.config.empty()) Put("qen.cfg", c.config);
    Put("out.txt", "an earlier result\n");
    Outcome outcome = Qen("data.txt out.txt");
    EXPECT_EQ(outcome.status, 1);
    // Whole output is compared, so a second message or a line printed before the failure would be
    // noticed too.
    EXPECT_EQ(outcome.out, c.report + kStopped);
    EXPECT_EQ(Get("out.txt"), "an earlier result\n");
    // A result file that did not exist is made as before.
    fs::remove(dir_ / "out.txt");
    // The same faulty input again, now without an earlier result to protect: the status stays 1,
    // but the file is created.
    outcome = Qen("data.txt out.txt");
    EXPECT_EQ(outcome.status, 1);
    // This must hold before the content is compared, since one case expects an empty file and a
    // missing one must not pass for it.
    ASSERT_TRUE(Exists("out.txt"));
    EXPECT_EQ(Get("out.txt"), c.new_file);
  }
}

// The lock belongs to the working directory, because the fixed names of the temporary files are
// what two runs there would share.
TEST_F(HostileInputTest, SecondRunInTheSameDirectoryIsRefused) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  Put("out.txt", "an earlier result\n");
  // flock(1) holds the directory's lock while qen runs inside it.
  const Outcome outcome =
      Run(std::string("flock . '") + QEN_BINARY + "' data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  // The message gives the resolved path of the directory, so the expected text is built from the
  // canonical form; the path in dir_ may lead through a link.
  EXPECT_EQ(outcome.out,
            "BLAD - " + fs::canonical(dir_).string() +
                ": w tym katalogu roboczym pracuje juz inny program qen; "
                "pliki tymczasowe set1.txt, set2.txt i set3.txt bylyby "
                "wspolne, uruchom program w innym katalogu\n" +
                kStopped);
  EXPECT_EQ(Get("out.txt"), "an earlier result\n");
  Expect_no_temporary_files();
  // The lock ends with the run: one run after another works.
  EXPECT_EQ(Qen("data.txt out.txt").status, 0);
  // The second of these runs would be refused if the first had left its lock behind.
  EXPECT_EQ(Qen("data.txt out.txt").status, 0);
}

TEST_F(HostileInputTest, EndlessInputsAreRefusedWithinBoundedMemory) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  // The named pipe serves twice: as the endless settings in the second case and as a data source
  // that ends after the loop.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string command;
    std::string out;
    std::string err;
  };
  // The quotes keep a binary path with spaces one word in the shell commands below.
  const std::string qen = std::string("'") + QEN_BINARY + "'";
  // In the second case qen.cfg becomes a link to the pipe, with yes writing into it from the
  // background, as opening a pipe for writing waits for a reader. The exit status of qen is saved
  // before the real settings are put back, otherwise the status of mv would hide it. The limit in
  // the message, 1048576 bytes, is 1 MiB.
  const Case cases[] = {
      {"endless zeros as data", qen + " /dev/zero out.txt",
       "BLAD - Nie mozna otworzyc pliku zrodlowego!\n" + kStopped,
       "BLAD - /dev/zero: to nie jest zwykly plik, a odczytane dane "
       "zawieraja bajt 0\n"},
      {"endless text as qen.cfg",
       "mv qen.cfg saved.cfg && ln -s fifo qen.cfg && (yes '[+]' >fifo "
       "2>/dev/null &) && " +
           qen +
           " data.txt out.txt; status=$?; "
           "rm qen.cfg; mv saved.cfg qen.cfg; exit $status",
       "BLAD - Nie mozna otworzyc pliku konfiguracyjnego qen.cfg !\n" +
           kStopped,
       "BLAD - qen.cfg: to nie jest zwykly plik, a odczytane dane "
       "przekraczaja 1048576 bajtow\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The braces make the bound and the case's command one compound command. The limit therefore
    // covers qen, and the exit in the second case ends it with the saved status.
    const Outcome outcome = Run("{ " + Memory_bound() + c.command + "; }");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.out);
    // The precise reason goes to standard error, while standard output keeps the general message
    // that the file could not be opened.
    EXPECT_EQ(outcome.err, c.err);
  }
  // A data file from a pipe that ends is read as before.
  const Outcome piped =
      Run("(cat data.txt >fifo &) && " + qen + " fifo piped.txt && " + qen +
          " data.txt direct.txt");
  // The two runs are joined by &&, so a status of 0 stands for both of them.
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(Body(Get("piped.txt")), Body(Get("direct.txt")));
}

// The same input is run without and with the three bytes of the UTF-8 mark in front of both files.
// Equal bodies show that the mark became no part of the first word or field.
TEST_F(HostileInputTest, ByteOrderMarkBeforeTheFilesIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  ASSERT_EQ(Qen("data.txt plain.txt").status, 0);
  Put("data.txt", bom + kGood);
  Put("qen.cfg", bom + kRunAll);
  const Outcome outcome = Qen("data.txt marked.txt");
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  // The mark is skipped without a warning.
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Body(Get("plain.txt")), Body(Get("marked.txt")));
}

// Input that reads, but is probably not what its author meant: one warning
// each, and the run goes on.
TEST_F(HostileInputTest, WhatReadsButIsProbablyASlipIsWarnedOf) {
  // An empty warnings text means that the run must stay silent. These cases mark the border of
  // each warning, just short of where it applies.
  struct Case {
    const char* name;
    std::string config;
    std::string data;
    std::string warnings;
  };
  const std::string head = "**ATTRIBUTES\ndecision: class\n";
  // Examples sorted by class: a warning where the order misleads, none
  // where it cannot.
  const std::string numbers =
      head + "size: (continuous)\nclass: [x, y]\n**EXAMPLES\n";
  // With 2 folds in file order, the first holds 1 to 3, all x, and the second 4 to 6, all y, so
  // neither fold has both classes.
  const std::string sorted = numbers + "1 x\n2 x\n3 x\n4 y\n5 y\n6 y\n";
  // Here the folds are x y x and y x y, and both classes are in each.
  const std::string mixed = numbers + "1 x\n2 y\n3 x\n4 y\n5 x\n6 y\n";
  // One class is sorted too, but there is no second class that a fold could lack.
  const std::string one_class = numbers + "1 x\n2 x\n3 x\n";
  const std::string& cv2 = kRunAll;  // 2 folds
  // Numbers under the NN similarity: 24 examples of two interleaved
  // classes, with the attributes' values made from the example's number.
  using Value_of = std::string (*)(int);
  // Builds a data file from pairs of a declaration and a function that gives the value for example
  // i. The declarations keep their order and the class comes last, as do the values on each line.
  // With two attributes filled by code, example 4 becomes "1 1 x".
  auto numbers_of =
      [&head](const std::vector<std::pair<std::string, Value_of>>& attributes) {
        std::string text = head;
        for (const auto& [declaration, value] : attributes) {
          text += declaration + "\n";
        }
        text += "class: [x, y]\n**EXAMPLES\n";
        for (int i = 0; i < 24; ++i) {
          for (const auto& attribute : attributes) {
            text += attribute.second(i) + " ";
          }
          text += i % 2 == 0 ? "x\n" : "y\n";
        }
        return text;
      };
  // 7 and 24 have no common factor, so i * 7 % 24 takes 24 different values for the 24 examples,
  // more than the 20 that the warning allows. Example 5 gives 35 % 24 = 11 and 5 % 9 + 1 = 6, thus
  // "11.6".
  const Value_of continuous = [](int i) {
    return std::to_string(i * 7 % 24) + "." + std::to_string(i % 9 + 1);
  };
  const Value_of code = [](int i) { return std::to_string(i % 3); };
  // Examples 20 to 23 repeat the values 0 to 3, which leaves exactly 20 different ones.
  const Value_of twenty = [](int i) { return std::to_string(i % 20); };
  // Examples 0 to 20 give 21 different values and the last three are missing. One value fewer, or
  // counting "?" as a value, is what sets the border apart.
  const Value_of twenty_one = [](int i) {
    return i < 21 ? std::to_string(i) : std::string("?");
  };
  const std::string two_continuous = numbers_of(
      {{"a: (continuous)", continuous}, {"b: (continuous)", continuous}});
  const std::string codes =
      numbers_of({{"a: (integer)", code}, {"b: (numbercoded)", code}});
  // Field 6 switches on the NN similarity and field 5, left out here, the standard one. The
  // warning concerns NN alone.
  const std::string nn =
      Config({{1, "+"}, {6, "+"}, {9, "1"}, {17, "+"}, {18, "2"}});
  // With both similarities on, the warning still applies, because the NN part of the run is
  // affected as before.
  const std::string both =
      Config({{1, "+"}, {5, "+"}, {6, "+"}, {9, "1"}, {17, "+"}, {18, "2"}});
  // The shared tail starts after the verb, since one attribute takes "ma" and several take "maja".
  const std::string nn_warning =
      " wiecej niz 20 roznych wartosci; funkcja podobienstwa NN liczy udzial "
      "atrybutow o rownych tekstach wartosci, a takie liczby prawie nigdy nie "
      "sa rowne (standardowa funkcja podobienstwa porownuje ich "
      "odleglosc)\n";
  const Case cases[] = {
      {"continuous under NN", nn, two_continuous,
       "UWAGA - data.txt: atrybuty numeryczne 'a', 'b' maja" + nn_warning},
      {"continuous, standard only", kRunAll, two_continuous, ""},
      {"integer codes under NN", nn, codes, ""},
      // 20 values are not many, 21 are ("?" is none); an omitted attribute
      // and a nominal one are no numbers.
      {"one of many values under both", both,
       numbers_of({{"few: (integer)", twenty},
                   {"many: (integer)", twenty_one},
                   {"skip: (omitt)", continuous},
                   {"key: [0, 1, 2]", code}}),
       "UWAGA - data.txt: atrybut numeryczny 'many' ma" + nn_warning},
      {"six named as four and the rest", nn,
       numbers_of({{"a1: (continuous)", continuous},
                   {"a2: (continuous)", continuous},
                   {"a3: (continuous)", continuous},
                   {"a4: (continuous)", continuous},
                   {"a5: (continuous)", continuous},
                   {"a6: (continuous)", continuous}}),
       "UWAGA - data.txt: atrybuty numeryczne 'a1', 'a2', 'a3', 'a4' i "
       "jeszcze 2 maja" +
           nn_warning},
      {"unknown type word", kRunAll,
       head + "size: (continous)\nclass: [x, y]\n**EXAMPLES\n1, x\n2, y\n",
       "UWAGA - data.txt:3: typ 'continous' atrybutu 'size' nie jest znany "
       "(znane typy: continuous, integer, numbercoded, omitt albo lista "
       "wartosci w nawiasach []); atrybut nie ma zakresu i nie rozroznia "
       "przykladow\n"},
      {"more values than attributes on a line", kRunAll,
       head + "key: [p, q]\nclass: [x, y]\n**EXAMPLES\n"
              "p x q y p x\n"
              "q, y   ! a comment is no value\n"
              "p, x, q,\n"
              "q y\n",
       "UWAGA - data.txt:6: po 2 wartosciach przykladu linia ma jeszcze 4; "
       "reszta linii jest pomijana (tak samo w 1 dalszych liniach)\n"},
      {"an example over two lines with more on its last", kRunAll,
       head + "key: [p, q]\nclass: [x, y]\n**EXAMPLES\np,\n x q\nq y\n",
       "UWAGA - data.txt:7: po 2 wartosciach przykladu linia ma jeszcze 1; "
       "reszta linii jest pomijana\n"},
      {"a class listed twice", kRunAll,
       head + "class: [p, q,\n p]\n**EXAMPLES\np\nq\n",
       "UWAGA - data.txt:4: wartosc 'p' wystepuje na liscie atrybutu "
       "'class' drugi raz (pierwszy raz w linii 3)\n"},
      {"an attribute name used twice", kRunAll,
       head + "key: [a, b]\nkey: [a, b]\nclass: [x, y]\n**EXAMPLES\n"
              "a a x\nb b y\n",
       "UWAGA - data.txt:4: nazwa atrybutu 'key' powtarza sie (pierwszy raz "
       "w linii 3); odwolania po nazwie znajduja pierwszy z tych "
       "atrybutow\n"},
      {"no neighbours",
       Config({{1, "+"}, {5, "+"}, {9, "0"}, {17, "+"}, {18, "2"}}), kGood,
       "UWAGA - qen.cfg:9: liczba sasiadow '0' daje 0, mniej niz 1; "
       "glosuje 1 sasiad\n"},
      {"negative neighbours",
       Config({{1, "+"}, {5, "+"}, {9, "-1"}, {17, "+"}, {18, "2"}}), kGood,
       "UWAGA - qen.cfg:9: liczba sasiadow '-1' daje -1, mniej niz 1; "
       "glosuje 1 sasiad\n"},
      {"neighbours beyond 16 bits",
       Config({{1, "+"}, {5, "+"}, {9, "32768"}, {17, "+"}, {18, "2"}}), kGood,
       "UWAGA - qen.cfg:9: liczba sasiadow '32768' daje -32768, mniej niz 1; "
       "glosuje 1 sasiad\n"},
      {"no learner", Config({{5, "+"}, {9, "1"}, {17, "+"}, {18, "2"}}), kGood,
       "UWAGA - qen.cfg: nie wlaczono zadnego algorytmu (pola 1-4); nic nie "
       "zostanie policzone\n"},
      {"nothing at all", Config({}), kGood,
       "UWAGA - qen.cfg: nie wlaczono zadnego algorytmu (pola 1-4); nic nie "
       "zostanie policzone\n"
       "UWAGA - qen.cfg: nie wlaczono zadnej funkcji podobienstwa (pola "
       "5-6); nic nie zostanie policzone\n"
       "UWAGA - qen.cfg: nie wlaczono zadnej metody testowania (pola 14, 17, "
       "19); nic nie zostanie policzone\n"},
      {"sorted, cross validation", cv2, sorted,
       "UWAGA - data.txt: przyklady sa uporzadkowane wedlug klasy; kolejne "
       "foldy nie zawieraja wszystkich klas (qen-convert --stratify 2 "
       "data.txt ...)\n"},
      {"sorted, QEN3 by leave-one-out",
       Config({{3, "+"}, {5, "+"}, {7, "90"}, {8, "75"}, {9, "1"}, {19, "+"}}),
       sorted,
       "UWAGA - data.txt: przyklady sa uporzadkowane wedlug klasy; QEN2, "
       "QEN3 i QEN4 ucza sie w kolejnosci pliku (qen-convert --shuffle "
       "data.txt ...)\n"},
      {"sorted, QEN1 by leave-one-out",
       Config({{1, "+"}, {5, "+"}, {9, "1"}, {19, "+"}}), sorted, ""},
      {"sorted, as many folds as examples",
       Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "6"}}), sorted,
       ""},
      {"classes interleaved", cv2, mixed, ""},
      {"one class only", cv2, one_class, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("qen.cfg", c.config);
    Put("data.txt", c.data);
    const Outcome outcome = Qen("data.txt out.txt");
    // A warning never changes the exit status; the run is carried through to the end.
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // The whole of standard error is compared, so a repeated or an additional warning fails the
    // case as surely as a missing one.
    EXPECT_EQ(outcome.err, c.warnings);
  }
}

// The reading of a number field ends at the tab, so nothing is left before it and the message
// quotes an empty text. The explanation in brackets is needed because the digit is plainly there
// for anyone who looks at the file.
TEST_F(HostileInputTest, TabInANumberFieldIsExplained) {
  Put("data.txt", kGood);
  Put("qen.cfg",
      Config({{1, "+"}, {5, "+"}, {9, "\t1"}, {17, "+"}, {18, "2"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - qen.cfg:9: pole 9 (liczba sasiadow) nie zawiera liczby: "
            "'' (tabulator konczy tekst pola liczbowego; przed liczba moga "
            "stac tylko spacje)\n" +
                kStopped);
}

}  // namespace
