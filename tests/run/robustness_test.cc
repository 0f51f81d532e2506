// Bad input of every kind ends in a clear message, never in a crash, a hang
// or a silently wrong result: faulty data files and configurations, files
// that would overwrite the input, output that cannot be written, and
// interruption. Each case is a whole run of the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"

namespace {

using namespace qen_test;
using RobustnessTest = Run_fixture;

// Every case must end with status 1, one message that names file and line, and a result file that
// holds the head alone.
TEST_F(RobustnessTest, FaultyDataFilesAreReportedWithFileAndLine) {
  struct Case {
    const char* name;
    std::string data;
    std::string message;
  };
  const std::string head = "**ATTRIBUTES\ndecision: class\n";
  // Names and values that are too long are quoted by their first 40 characters only, so even a
  // value of 100000 characters gives a short message. The binary case passes its length of 20,
  // since a string made from the bare literal would end at the first zero byte; the literal is
  // split because the E would otherwise be read as part of the hex escape. 1e39 lies beyond the
  // largest float, about 3.4e38.
  const Case cases[] = {
      {"empty file", "", "data.txt:1: brak slowa **ATTRIBUTES"},
      {"no attributes word", "just some words\nand more\n",
       "data.txt:2: brak slowa **ATTRIBUTES"},
      {"no examples word", head + "class: [x, y]\n",
       "data.txt:3: brak slowa **EXAMPLES"},
      {"list without ]", head + "class: [x, y\n",
       "data.txt:3: lista wartosci atrybutu 'class' nie ma zamykajacego "
       "nawiasu ]"},
      {"ends inside an example",
       head + "key: [a]\nclass: [x]\n**EXAMPLES\na, x\na",
       "data.txt:7: oczekiwano 2 wartosci, znaleziono 1"},
      {"decision not declared",
       "**ATTRIBUTES\ndecision: kind\nclass: [x]\n"
       "**EXAMPLES\nx\n",
       "data.txt:2: atrybut decyzyjny 'kind' nie jest zadeklarowany"},
      {"declaration without colon", head + "key [a, b]\nclass: [x]\n",
       "data.txt:3: po nazwie atrybutu 'key [a, b]' brak dwukropka ':'"},
      {"decision line without colon", "**ATTRIBUTES\ndecision class\n",
       "data.txt:2: w linii atrybutu decyzyjnego brak dwukropka ':'"},
      {"name of 41 characters",
       head + std::string(41, 'n') + ": [a]\nclass: [x]\n",
       "data.txt:3: nazwa atrybutu '" + std::string(40, 'n') +
           "...' jest dluzsza niz 40 znakow"},
      {"value of a very long line",
       head + "key: [a]\nclass: [x]\n**EXAMPLES\n" + std::string(100000, 'v') +
           ", x\n",
       "data.txt:6: wartosc '" + std::string(40, 'v') +
           "...' jest dluzsza niz 40 znakow"},
      {"NUL byte",
       head + "key: [a]\nclass: [x]\n**EXAMPLES\na," + std::string(1, '\0') +
           "x\n",
       "data.txt:6: plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                   20),
       "data.txt:1: plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {"number beyond a float",
       head + "size: (continuous)\nclass: [x]\n**EXAMPLES\n1e39, x\n",
       "data.txt:6: wartosc '1e39' atrybutu 'size' wykracza poza zakres "
       "liczb"},
      {"attributes word in lower case",
       "! data\n**attributes\ndecision: class\n",
       "data.txt:2: brak slowa **ATTRIBUTES; jest '**attributes', a slowo "
       "musi stac samo i dokladnie tak, wielkimi literami"},
      {"examples word with a colon",
       "**ATTRIBUTES\ndecision: class\nclass: [x]\n**EXAMPLES:\nx\n",
       "data.txt:4: brak slowa **EXAMPLES; jest '**EXAMPLES:', a slowo musi "
       "stac samo i dokladnie tak, wielkimi literami"},
      {"the word in the preamble's prose is no near miss",
       "these attributes follow\nnothing else\n",
       "data.txt:2: brak slowa **ATTRIBUTES"},
      {"carriage returns only",
       "**ATTRIBUTES\rdecision: class\rkey: [a]\rclass: [x]\r**EXAMPLES\r"
       "a, x\r",
       "data.txt:1: linie pliku koncza sie samym znakiem CR, bez LF; zapisz "
       "plik z koncami linii LF lub CR LF (blad odczytu: data.txt:1: atrybut "
       "decyzyjny 'class' nie jest zadeklarowany)"},
  };
  Put("qen.cfg", kRunAll);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("data.txt", c.data);
    const Outcome outcome = Qen("data.txt out.txt");
    EXPECT_EQ(outcome.status, 1);
    // The message is compared as a whole: the line number is part of what is tested, and so is
    // that nothing else is printed.
    EXPECT_EQ(outcome.out, "BLAD - " + c.message + "\n" + kStopped);
    // The head is written before the data is read, so it is there in spite of the failure. From
    // the second case on, out.txt already holds this same text from the case before.
    EXPECT_EQ(Get("out.txt"), Head("data.txt", "out.txt"));
  }
}

// The line is far longer than a usual line buffer. If it were read in pieces, the later ones would
// no longer start with the comment sign and would be taken for data.
TEST_F(RobustnessTest, VeryLongCommentLinesAreSkipped) {
  Put("data.txt", "! " + std::string(300000, 'c') + "\n" + kGood);
  Put("qen.cfg", kRunAll);
  EXPECT_EQ(Qen("data.txt out.txt").status, 0);
}

TEST_F(RobustnessTest, ValuesTheLearnersCannotPlaceAreWarnedOfOnce) {
  Put("data.txt",
      "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nsize: (continuous)\n"
      "class: [x, y]\n**EXAMPLES\n"
      "a, 1, x\n"
      "c, 2, y\n"    // line 8: undeclared key
      "a, big, ?\n"  // line 9: not a number, missing class
      "d, 3, z\n"    // line 10: undeclared key and class
      "c, -, x\n");  // line 11: undeclared key, not a number
  Put("qen.cfg", kRunAll);
  const Outcome outcome = Qen("data.txt out.txt");
  // Such values are no error: the run goes on and ends with 0.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "UWAGA - data.txt:8: wartosc 'c' atrybutu 'key' nie jest "
            "zadeklarowana (i jeszcze 2 dalej)\n"
            "UWAGA - data.txt:9: wartosc 'big' atrybutu 'size' nie jest "
            "liczba i liczy sie jako 0 (i jeszcze 1 dalej)\n"
            "UWAGA - data.txt:9: wartosc decyzyjna '?' nie jest "
            "zadeklarowana klasa atrybutu 'class' (i jeszcze 1 dalej)\n");
  Expect_no_temporary_files();
}

TEST_F(RobustnessTest, ShortConfigurationIsWarnedOf) {
  Put("data.txt", kGood);
  // Nine fields end with the number of neighbours. The switches for the testing methods, 14, 17
  // and 19, all lie beyond them and count as off, which brings the second warning with the first.
  Put("qen.cfg", "[+] [+] [-] [-] [+] [-] [90] [75] [1]\n");
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "UWAGA - qen.cfg: znaleziono 9 z 22 pol; brakujace przelaczniki "
            "sa wylaczone, a liczby rowne 0\n"
            "UWAGA - qen.cfg: nie wlaczono zadnej metody testowania (pola 14, "
            "17, 19); nic nie zostanie policzone\n");
}

TEST_F(RobustnessTest, NumberFieldWithoutDigitsIsRefusedWhereNeeded) {
  Put("data.txt", kGood);
  // Field 9 is needed by this run, so a text in place of the number stops it. Reading it as 0
  // would have given a result for a number nobody asked for.
  Put("qen.cfg",
      Config({{1, "+"}, {5, "+"}, {9, "one"}, {17, "+"}, {18, "2"}}));
  const Outcome outcome = Qen("data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - qen.cfg:9: pole 9 (liczba sasiadow) nie zawiera liczby: "
            "'one'\n" +
                kStopped);
  // Not needed (random splits off): no complaint.
  Put("qen.cfg",
      Config(
          {{1, "+"}, {5, "+"}, {9, "1"}, {15, "many"}, {17, "+"}, {18, "2"}}));
  // Field 15 belongs to a method that is switched off, so its text is left unread.
  EXPECT_EQ(Qen("data.txt out.txt").status, 0);
}

// A file can be reached under several names, so the cases go from the same spelling over a detour
// through a directory to a hard link. After each one the inputs must still be whole, which shows
// that the refusal comes before anything is opened for writing.
TEST_F(RobustnessTest, FilesThatWouldOverwriteTheInputAreRefused) {
  struct Case {
    const char* arguments;
    std::string message;
  };
  Put("qen.cfg", kRunAll);
  Put("data.txt", kGood);
  // A data file with the name of a temporary file would be removed by the run itself, so this one
  // has to be real and readable for the refusal to be due to its name alone.
  Put("set1.txt", kGood);
  // A hard link shares no part of its name or path with the original; only the identity of the
  // file on disk gives it away.
  ASSERT_EQ(link((dir_ / "data.txt").c_str(), (dir_ / "hard.txt").c_str()), 0);
  const Case cases[] = {
      {"data.txt data.txt",
       "data.txt: plik wynikowy jest plikiem danych data.txt; jego zapis "
       "zniszczylby dane"},
      {"data.txt ./sub/../data.txt",
       "./sub/../data.txt: plik wynikowy jest plikiem danych data.txt; jego "
       "zapis zniszczylby dane"},
      {"data.txt hard.txt",
       "hard.txt: plik wynikowy jest plikiem danych data.txt; jego zapis "
       "zniszczylby dane"},
      {"set1.txt out.txt",
       "set1.txt: to plik tymczasowy set1.txt katalogu roboczego, ktory "
       "program nadpisuje i usuwa"},
      {"data.txt set2.txt",
       "set2.txt: to plik tymczasowy set2.txt katalogu roboczego, ktory "
       "program nadpisuje i usuwa"},
      // The head names both files on a line of their own.
      {"'line\nbreak.txt' out.txt",
       "line\\nbreak.txt: nazwa pliku zawiera znak konca linii (\\n), a "
       "naglowek pliku wynikowego zapisuje ja w jednej linii; zmien nazwe "
       "pliku"},
      {"data.txt 'new\nresult.txt'",
       "new\\nresult.txt: nazwa pliku zawiera znak konca linii (\\n), a "
       "naglowek pliku wynikowego zapisuje ja w jednej linii; zmien nazwe "
       "pliku"},
  };
  // The path ./sub/../data.txt resolves only if sub exists.
  fs::create_directory(dir_ / "sub");
  Put("line\nbreak.txt", kGood);
  // Several cases name out.txt as their result. It must stay as it is, even where the data file is
  // the one refused.
  Put("out.txt", "an earlier result\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Qen(c.arguments);
    EXPECT_EQ(outcome.status, 1);
    // The message shows a line break in a file name as the two characters \n, so the report itself
    // stays on one line.
    EXPECT_EQ(outcome.out, "BLAD - " + c.message + "\n" + kStopped);
    EXPECT_EQ(Get("data.txt"), kGood);
    EXPECT_EQ(Get("set1.txt"), kGood);
    // The refused names must not have been created either.
    EXPECT_FALSE(Exists("set2.txt"));
    EXPECT_EQ(Get("out.txt"), "an earlier result\n");
    EXPECT_FALSE(Exists("new\nresult.txt"));
  }
}

// A predictions file that would overwrite an input or the result file, or
// that cannot be made, stops the run before anything is evaluated, with
// the result file as it was.
TEST_F(RobustnessTest, PredictionsFileThatCannotBeMadeStopsTheRunFirst) {
  struct Case {
    const char* file;
    std::string message;
  };
  Put("qen.cfg", kRunAll);
  Put("data.txt", kGood);
  fs::create_directory(dir_ / "folder");
  // Ends with a space for the messages that go on with a verb. Where a colon follows instead, the
  // last character is cut off.
  const std::string named = ": plik przewidywan (QEN_PREDICTIONS) ";
  // The first four files are refused for what they are: data, result, settings and temporary file.
  // The last two could be allowed but cannot be made, one because a directory has the name and the
  // other because its directory does not exist.
  const Case cases[] = {
      {"data.txt", "data.txt" + named +
                       "jest plikiem danych data.txt; jego zapis zniszczylby "
                       "dane"},
      {"./out.txt", "./out.txt" + named +
                        "jest plikiem wynikowym out.txt; jeden zapis "
                        "zniszczylby drugi"},
      {"qen.cfg", "qen.cfg" + named +
                      "jest plikiem konfiguracyjnym qen.cfg katalogu "
                      "roboczego; jego zapis zniszczylby ustawienia"},
      {"set3.txt", "set3.txt" + named +
                       "to plik tymczasowy set3.txt katalogu roboczego, "
                       "ktory program nadpisuje i usuwa"},
      {"folder", "folder" + named.substr(0, named.size() - 1) +
                     ": nie mozna zapisac pliku (to jest katalog)"},
      {"none/rows.csv",
       "none/rows.csv" + named.substr(0, named.size() - 1) +
           ": nie mozna utworzyc pliku tymczasowego w katalogu pliku (nie ma "
           "takiego pliku ani katalogu)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Written anew for each case, so that a case that spoils it does not make the next ones fail
    // too.
    Put("out.txt", "an earlier result\n");
    const Outcome outcome = Run(std::string("QEN_PREDICTIONS='") + c.file +
                                "' '" + QEN_BINARY + "' data.txt out.txt");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "BLAD - " + c.message + "\n" + kStopped);
    // The reason is in the message on standard output, with nothing more on standard error.
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Get("data.txt"), kGood);
    EXPECT_EQ(Get("qen.cfg"), kRunAll);
    EXPECT_EQ(Get("out.txt"), "an earlier result\n");
    Expect_no_temporary_files();
  }
  // The directory given as predictions file must not have received a temporary file either.
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// On Linux a directory can be opened for reading and only the read fails, so a successful open
// does not yet mean a usable file. The general message goes to standard output and the reason to
// standard error.
TEST_F(RobustnessTest, DataFileThatIsADirectoryIsReported) {
  fs::create_directory(dir_ / "folder");
  Put("qen.cfg", kRunAll);
  const Outcome outcome = Qen("folder out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - Nie mozna otworzyc pliku zrodlowego!\n" + kStopped);
  EXPECT_EQ(outcome.err, "BLAD - folder: to jest katalog\n");
}

// The predictions of a run that fails are no file: an older one stays.
TEST_F(RobustnessTest, ResultFileThatCannotBeWrittenToTheEnd) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  Put("rows.csv", "older rows\n");
  // /dev/full can be opened, but a write to it fails as on a full disk. The failure may show only
  // when buffered text is written out, so the run has to check its output up to the end.
  const Outcome outcome = Run(std::string("QEN_PREDICTIONS=rows.csv '") +
                              QEN_BINARY + "' data.txt /dev/full");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - /dev/full: nie mozna zapisac pliku wynikowego (brak "
            "miejsca na dysku)\n" +
                kStopped);
  Expect_no_temporary_files();
  EXPECT_EQ(Get("rows.csv"), "older rows\n");
  // The predictions grow in a file of another name until the run succeeds. The list must hold
  // rows.csv alone, so a leftover whose name starts the same would be found.
  EXPECT_EQ(Files_starting("rows.csv"), std::vector<std::string>{"rows.csv"});
}

// Predictions that cannot be written to the end stop the run.
TEST_F(RobustnessTest, PredictionsFileThatCannotBeWrittenToTheEnd) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  // Here the result file is a normal one and only the predictions fail. The message therefore
  // names the variable, so that the two files are not confused.
  const Outcome outcome = Run(std::string("QEN_PREDICTIONS=/dev/full '") +
                              QEN_BINARY + "' data.txt out.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - /dev/full: plik przewidywan (QEN_PREDICTIONS): nie mozna "
            "zapisac pliku (brak miejsca na dysku)\n" +
                kStopped);
  Expect_no_temporary_files();
}

// Root ignores permissions, so these runs drop to the unprivileged user
// 65534 when the tests run as root.
class PermissionTest : public Run_fixture {
 protected:
  // The base class goes first because it makes the directory. The program is copied into it so
  // that user 65534 can run it even where the build directory is closed to others. The
  // subdirectory out is open to all and takes the result and the captured output, so a test can
  // take rights away from the working directory and still see what happened.
  void SetUp() override {
    Run_fixture::SetUp();
    fs::copy_file(QEN_BINARY, dir_ / "qen");
    fs::permissions(dir_, fs::perms::all);
    fs::create_directory(dir_ / "out");
    fs::permissions(dir_ / "out", fs::perms::all);
  }
  // A test may have left the directory without the right to read it. The owner gets all rights
  // back before the base class cleans up, since emptying a directory takes listing it and writing
  // to it.
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    Run_fixture::TearDown();
  }
  // Others may read and enter the directory, not write to it.
  void Make_working_directory_read_only() {
    // This replaces the open mode from SetUp with 0755. The subdirectory out keeps its own mode,
    // so the result can still be written there.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  }
  // Runs the copied program from the working directory and collects status and output like the
  // helpers of the fixture do. Arguments go to the shell as they are, so names with spaces need
  // their own quotes.
  Outcome Qen_unprivileged(const std::string& arguments) {
    // Clearing the supplementary groups matters too: otherwise a file could still be opened
    // through a group of root.
    const std::string prefix =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                       : "";
    const std::string command = "cd '" + dir_.string() + "' && " + prefix +
                                "./qen " + arguments +
                                " >out/stdout.txt 2>out/stderr.txt </dev/null";
    Outcome outcome;
    const int raw = std::system(command.c_str());
    // system gives the raw wait status. The exit code is taken out of it, and -1 stands for a
    // shell that did not end by itself.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = Get("out/stdout.txt");
    outcome.err = Get("out/stderr.txt");
    return outcome;
  }
};

TEST_F(PermissionTest, UnreadableDataFileIsReported) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  // With no rights at all, not even the owner can read the file, so the test works the same
  // without root.
  fs::permissions(dir_ / "data.txt", fs::perms::none);
  const Outcome outcome = Qen_unprivileged("data.txt out/result.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - Nie mozna otworzyc pliku zrodlowego!\n" + kStopped);
  EXPECT_EQ(outcome.err, "BLAD - data.txt: brak uprawnien\n");
}

// The data can be read and the result written in out, so the run gets as far as the first
// temporary file before it fails.
TEST_F(PermissionTest, TemporaryFileThatCannotBeCreatedStopsTheRun) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  Make_working_directory_read_only();
  const Outcome outcome = Qen_unprivileged("data.txt out/result.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - set1.txt: nie mozna utworzyc pliku tymczasowego (brak "
            "uprawnien)\n" +
                kStopped);
  // The head alone: the failure came before any split was evaluated.
  EXPECT_EQ(Get("out/result.txt"), Head("data.txt", "out/result.txt"));
}

// A working directory that may be written but not read cannot be locked
// itself; the lock file qen.lock beside the temporary files keeps a second
// run out, and a run removes the one it made.
TEST_F(PermissionTest, WriteOnlyWorkingDirectoryIsLockedByALockFile) {
  // As root the run needs setpriv to give up its rights, because root could read the directory and
  // would lock it directly. Without the tool the case cannot be set up and is skipped.
  if (geteuid() == 0 && std::system("command -v setpriv >/dev/null") != 0) {
    GTEST_SKIP() << "setpriv is needed to run without root's rights";
  }
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  // The mode is 0333: files can be made and reached by name, but the directory cannot be opened
  // for reading, and flock needs an open descriptor.
  fs::permissions(dir_, fs::perms::owner_write | fs::perms::owner_exec |
                            fs::perms::group_write | fs::perms::group_exec |
                            fs::perms::others_write | fs::perms::others_exec);
  const Outcome alone = Qen_unprivileged("data.txt out/result.txt");
  EXPECT_EQ(alone.status, 0) << alone.out;
  // The run made the lock file itself, so it has to be gone afterwards.
  EXPECT_FALSE(Exists("qen.lock"));
  Expect_no_temporary_files();

  // Another run holds the lock file.
  const int held =
      ::open((dir_ / "qen.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  // flock also works on a file opened for reading only, so mode 0644 is enough for user 65534 to
  // try the same lock and find it taken. LOCK_NB makes the test fail at once, not hang, if the
  // lock cannot be had.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Put("out/result.txt", "an earlier result\n");
  // The file belongs to the user who runs the tests. With full rights for all, an unchanged
  // content proves that the run was refused, not that it lacked the right to write.
  fs::permissions(dir_ / "out/result.txt", fs::perms::all);
  const Outcome second = Qen_unprivileged("data.txt out/result.txt");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out,
            "BLAD - " + fs::canonical(dir_).string() +
                ": w tym katalogu roboczym pracuje juz inny program qen; "
                "pliki tymczasowe set1.txt, set2.txt i set3.txt bylyby "
                "wspolne, uruchom program w innym katalogu\n" +
                kStopped);
  EXPECT_EQ(Get("out/result.txt"), "an earlier result\n");
  Expect_no_temporary_files();
  ::close(held);
  // A lock file the run did not make stays.
  EXPECT_EQ(Qen_unprivileged("data.txt out/result.txt").status, 0);
  // The lock file was there before the run and may be in use by others, so the run takes the lock
  // and leaves the name in place.
  EXPECT_TRUE(Exists("qen.lock"));
}

// An old temporary file is removed before its name is written anew; one
// that cannot be removed stops the run before the first split.
TEST_F(PermissionTest, TemporaryFileThatCannotBeRemovedStopsTheRun) {
  Put("data.txt", kGood);
  Put("qen.cfg", kRunAll);
  // The files themselves are open to all, yet that does not help: removing a name needs the right
  // to write to the directory.
  for (const char* name : {"set1.txt", "set2.txt"}) {
    Put(name, "");
    fs::permissions(dir_ / name, fs::perms::all);
  }
  Make_working_directory_read_only();
  const Outcome outcome = Qen_unprivileged("data.txt out/result.txt");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "BLAD - set1.txt: nie mozna usunac starego pliku tymczasowego "
            "(brak uprawnien)\n" +
                kStopped);
  const std::string result = Get("out/result.txt");
  // A search backwards from position 0 can match only at the start, so this checks that the result
  // begins with the head.
  EXPECT_EQ(result.rfind(Head("data.txt", "out/result.txt"), 0), 0u);
  // The accuracy line closes an evaluation; without it no test was completed.
  EXPECT_EQ(result.find("Dokladnosc klasyfikowania : "), std::string::npos);
}

// A run long enough to be interrupted: leave-one-out on 3000 examples with
// the learner's trace on. The predictions written until then are no file:
// an older one stays as it was.
TEST_F(RobustnessTest, InterruptionRemovesTheTemporaryFiles) {
  std::string data =
      "**ATTRIBUTES\ndecision: class\na: (continuous)\nb: (continuous)\n"
      "class: [x, y]\n**EXAMPLES\n";
  // The examples are spread over 97 and 89 values with every third of class y, so the learner has
  // real comparisons to make.
  for (int i = 0; i < 3000; ++i) {
    data += std::to_string(i % 97) + ", " + std::to_string(i % 89) +
            (i % 3 ? ", x\n" : ", y\n");
  }
  Put("data.txt", data);
  // Field 19 is leave-one-out: 3000 splits, enough that the signal finds the run at work.
  Put("qen.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {19, "+"}}));
  Put("rows.csv", "older rows\n");
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    // The program is started directly and not through the shell, so that the signal goes to qen
    // itself and its own status is seen.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The codes 99 and 98 tell a failed change of directory from a program that could not be
      // started; neither can be taken for 128 plus the signal.
      if (chdir(dir_.c_str()) != 0) _exit(99);
      setenv("QEN_PREDICTIONS", "rows.csv", 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(QEN_BINARY, "qen", "data.txt", "out.txt", nullptr);
      _exit(98);
    }
    // The second temporary file shows that the evaluation has begun. The wait is limited to 1000 *
    // 10 ms, about 10 seconds, so a run that never gets there does not hang the test.
    for (int i = 0; i < 1000 && !Exists("set2.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, signal_number);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    // The program has to catch the signal, clean up and exit by itself. If the signal killed it,
    // this would fail. The codes are 143 for SIGTERM (15) and 130 for SIGINT (2).
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 128 + signal_number);
    Expect_no_temporary_files();
    const std::string result = Get("out.txt");
    EXPECT_EQ(result.rfind(Head("data.txt", "out.txt"), 0), 0u);
    // Leave-one-out makes as many splits as there are examples, and this line shows that the run
    // was already in its evaluation.
    EXPECT_NE(result.find("Podzial: 3000"), std::string::npos);
    EXPECT_EQ(Get("rows.csv"), "older rows\n");
    EXPECT_EQ(Files_starting("rows.csv"), std::vector<std::string>{"rows.csv"});
  }
}

// Counts are wider than 16 bits: 100,000 examples of one class, so Qen2
// keeps one example and every verdict is correct.
TEST_F(RobustnessTest, HundredThousandExamplesAreCountedRight) {
  // Both counts are chosen to be too large for 16 bits: 100000 would wrap to 34464, and the 50000
  // examples of a training part to -15536 if signed.
  std::string data =
      "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x]\n**EXAMPLES\n";
  for (int i = 0; i < 100000; ++i) data += i % 2 ? "a,x\n" : "b,x\n";
  Put("data.txt", data);
  // Field 2 selects Qen2 and 18 gives two folds, so each half is the training part once.
  Put("qen.cfg",
      Config({{2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "2"}, {21, "-"}}));
  ASSERT_EQ(Qen("data.txt out.txt").status, 0);
  const std::string result = Get("out.txt");
  // The four lines are searched for as one text, so they must also follow each other in this
  // order. With a single class the first example kept classifies all others, hence 1.00 in CD and
  // 100.00 percent.
  EXPECT_NE(result.find("Ilosc przypadkow w bazie : 100000\n"
                        "Ilosc przypadkow uczacych : 50000\n"
                        "Srednia ilosc przypadkow w CD : 1.00\n"
                        "Dokladnosc klasyfikowania : 100.00\n"),
            std::string::npos)
      << result;
}

}  // namespace
