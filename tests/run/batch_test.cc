// The batch runner, as a process over GNU parallel: jobs in directories of
// their own, result files collected under names made from the data file and
// the configuration, one report over all of them, and clear messages for a
// bad jobs file or a failing job; an output directory that is never written
// through a link, nor over an earlier batch without --force; an interrupted
// batch resumed, but not over jobs whose files changed since; logins and
// paths that GNU parallel would trip on refused; jobs on real ssh hosts,
// one of which fails mid-batch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "run_util.h"

namespace {

using qen_test::Config;
using qen_test::Numbered_data;
using qen_test::Outcome;
namespace fs = std::filesystem;

bool Have(const char* program) {
  const std::string command =
      std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class BatchTest : public qen_test::Run_fixture {
 protected:
  void SetUp() override {
    Run_fixture::SetUp();
    if (!Have("parallel")) GTEST_SKIP() << "GNU parallel is not installed";
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "my configs");
    Put("data/six.txt", Numbered_data(6));
    Put("data/nine.txt", Numbered_data(9));
    // Qen1, standard similarity, 3-fold cross validation; the second one
    // also Qen2 and the NN similarity, with details off.
    Put("cv.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
    Put("my configs/two.cfg", Config({{1, "+"},
                                      {2, "+"},
                                      {5, "+"},
                                      {6, "+"},
                                      {9, "1"},
                                      {17, "+"},
                                      {18, "3"},
                                      {21, "-"}}));
  }

  // Runs `command` in the directory, with the build's programs.
  Outcome Shell(const std::string& command) const {
    return Run(std::string("QEN='") + QEN_BINARY + "' QEN_REPORT='" +
               QEN_REPORT_BINARY + "' " + command);
  }

  std::string Batch(const std::string& arguments) const {
    return std::string("'") + QEN_BATCH_SCRIPT + "' " + arguments;
  }

  // Makes `name` in the directory an executable shell script.
  void Put_script(const std::string& name, const std::string& body) {
    Put(name, "#!/bin/sh\n" + body);
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }

  // A qen that notes the data file of every job in ran.txt and, while the
  // file "hold" exists, waits instead of running for data files whose
  // names hold "slow" (noting that it waits in waiting-<name>).
  void Put_noting_qen() {
    Put_script("noting-qen",
               "name=$(basename \"$1\")\n"
               "echo \"$name\" >>'" +
                   (dir_ / "ran.txt").string() +
                   "'\n"
                   "case $name in *slow*)\n"
                   "  if [ -f '" +
                   (dir_ / "hold").string() +
                   "' ]; then\n"
                   "    touch '" +
                   dir_.string() +
                   "/waiting-'\"$name\"\n"
                   "    exec sleep 30\n"
                   "  fi ;;\n"
                   "esac\n"
                   "exec '" +
                   QEN_BINARY + "' \"$@\"\n");
  }

  // Starts `command` in the directory in a session of its own, as the
  // foreground process group of a terminal would be, with SIGINT at its
  // default action (a shell ignores it in what it starts in the
  // background); what it prints goes to batch.out and batch.err.
  pid_t Start_session(const std::string& command) const {
    std::string full = "cd '" + dir_.string() + "' && exec env " + command +
                       " >batch.out 2>batch.err </dev/null";
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    std::string shell = "sh", option = "-c";
    char* argv[] = {shell.data(), option.data(), full.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ) !=
        0) {
      pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    return pid;
  }

  // The exit status of a process from Start_session, waited for at most
  // `seconds`; after that the whole session is killed.
  static int Wait_session(pid_t pid, int seconds = 10) {
    for (int tries = 0; tries < seconds * 20; ++tries) {
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid) {
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
  }

  // Waits until every file named exists, for at most ten seconds.
  bool Wait_for(const std::vector<std::string>& names) const {
    for (int tries = 0; tries < 200; ++tries) {
      bool all = true;
      for (const std::string& name : names) all = all && Exists(name);
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The files in `directory`, sorted, one a line.
  std::string Listing(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
  }

  // What qen writes when run by hand in a directory of its own; its
  // predictions are left in direct/rows.csv.
  std::string Direct(const std::string& data, const std::string& config) {
    fs::create_directories(dir_ / "direct");
    fs::copy_file(dir_ / config, dir_ / "direct/qen.cfg",
                  fs::copy_options::overwrite_existing);
    const Outcome run = Shell("cd direct && QEN_PREDICTIONS=rows.csv '" +
                              std::string(QEN_BINARY) + "' '" +
                              (dir_ / data).string() + "' result.txt");
    EXPECT_EQ(run.status, 0) << run.out;
    return Get("direct/result.txt");
  }
};

TEST_F(BatchTest, RunsEveryJobAndReportsOverAll) {
  Put("jobs.txt",
      "# data file, configuration\n"
      "data/six.txt cv.cfg\n"
      "\n"
      "data/nine.txt\tmy configs/two.cfg\n"
      "  data/six.txt   cv.cfg  \n");
  const Outcome run = Shell(Batch("-j 2 jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Named after the data file and the configuration; the repeated job gets
  // a number.
  const std::string results = (dir_ / "qen-results").string();
  // Each with its predictions beside it.
  EXPECT_EQ(Get("qen-results/six-cv.txt"), Direct("data/six.txt", "cv.cfg"));
  EXPECT_EQ(Get("qen-results/six-cv.txt.predictions.csv"),
            Get("direct/rows.csv"));
  EXPECT_EQ(Get("qen-results/six-cv-2.txt"), Get("qen-results/six-cv.txt"));
  EXPECT_EQ(Get("qen-results/six-cv-2.txt.predictions.csv"),
            Get("direct/rows.csv"));
  EXPECT_EQ(Get("qen-results/nine-two.txt"),
            Direct("data/nine.txt", "my configs/two.cfg"));
  EXPECT_EQ(Get("qen-results/nine-two.txt.predictions.csv"),
            Get("direct/rows.csv"));
  EXPECT_TRUE(Exists("qen-results/nine-two.log"));
  // No job directory, no temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(dir_ / "qen-results")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".txt") || name.ends_with(".log") ||
                name.ends_with(".txt.predictions.csv"))
        << name;
  }

  // The table is the report over the three result files.
  const Outcome report =
      Shell("'" + std::string(QEN_REPORT_BINARY) + "' --config '" +
            (dir_ / "cv.cfg").string() + "' '" + results + "/six-cv.txt' " +
            "--config '" + (dir_ / "my configs/two.cfg").string() + "' '" +
            results + "/nine-two.txt' --config '" + (dir_ / "cv.cfg").string() +
            "' '" + results + "/six-cv-2.txt'");
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(run.out, report.out);
}

// Every option of the report reaches the report over the batch, its output
// files named from the current directory: the table and each file are
// those of qen-report run by hand with the same option; ranks only when the
// jobs cover several data files. One test for each option, so that they
// run at once.
struct Report_case {
  const char* option;
  const char* file;     // written by the option, or none
  const char* before;   // options given with it
  const char* section;  // what it adds to the table
};
const Report_case kReportCases[] = {
    {"--csv", "table.csv", "", ""},
    {"--svg", "chart.svg", "", ""},
    {"--splits", "splits.csv", "", ""},
    {"--compare", nullptr, "", "Porownanie parami: "},
    {"--ranks", nullptr, "", "Friedman"},
    {"--cd", "cd.svg", "", ""},
    {"--html", "page.html", "--compare --ranks ", ""},
    {"--measure kappa", nullptr, "--compare --ranks ", "kappa"},
    {"--test wilcoxon", nullptr, "--compare ", "werdykt: test Wilcoxona"},
    {"--rope 0.5", nullptr, "--compare --ranks ",
     "ROPE +-0.5 punktow procentowych"},
    {"--post-hoc wilcoxon-holm", nullptr, "--ranks ",
     "Bez istotnej roznicy (Wilcoxon-Holm): "},
    {"--control 'QEN2 standardowa'", nullptr, "--ranks ",
     "Bonferroni-Dunn wobec QEN2 standardowa (kontrola)"},
};

void PrintTo(const Report_case& c, std::ostream* os) { *os << c.option; }

class BatchReportTest : public BatchTest,
                        public ::testing::WithParamInterface<Report_case> {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    if (IsSkipped()) return;
    // Qen1 and Qen2 with the detail lines that the comparisons need.
    Put("ranks.cfg",
        Config({{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
    Put("jobs.txt", "data/six.txt ranks.cfg\ndata/nine.txt ranks.cfg\n");
  }
};

TEST_P(BatchReportTest, EveryReportOptionIsPassedToTheReport) {
  const Report_case& c = GetParam();
  fs::create_directories(dir_ / "out files");
  const std::string results = (dir_ / "qen-results").string();
  const std::string config =
      "--config '" + (dir_ / "ranks.cfg").string() + "' ";
  const std::string inputs = config + "'" + results + "/six-ranks.txt' " +
                             config + "'" + results + "/nine-ranks.txt'";
  std::string batch = std::string(c.before) + c.option;
  std::string direct = batch;
  if (c.file != nullptr) {
    batch += std::string(" 'out files/it'\\''s ") + c.file + "'";
    direct += std::string(" 'direct ") + c.file + "'";
  }
  const Outcome run = Shell(Batch("--force " + batch + " jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Outcome report = Shell("'" + std::string(QEN_REPORT_BINARY) + "' " +
                               direct + " " + inputs);
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(run.out, report.out);
  if (c.file != nullptr) {
    const std::string made = Get(std::string("out files/it's ") + c.file);
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(made, Get(std::string("direct ") + c.file));
  } else {
    const std::string plain = Shell(Batch("--force jobs.txt")).out;
    EXPECT_NE(run.out, plain);
    EXPECT_NE(run.out.find(c.section), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, BatchReportTest, ::testing::ValuesIn(kReportCases),
    [](const ::testing::TestParamInfo<Report_case>& param_info) {
      std::string name;
      for (const char* at = param_info.param.option + 2;
           *at != '\0' && *at != ' '; ++at) {
        if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
      }
      return name;
    });

// Report options over results that do not allow them: a warning of the
// batch's, or the report's own word.
TEST_F(BatchTest, ReportOptionsThatCannotWorkAreTheReportsWord) {
  // Qen1 and Qen2 with the detail lines that the comparisons need.
  Put("ranks.cfg",
      Config({{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));

  // One data file: no ranks, and a word about it.
  Put("one.txt", "data/six.txt ranks.cfg\n");
  const Outcome one = Shell(Batch("-o single --ranks --cd single.svg one.txt"));
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err,
            "UWAGA - --ranks i --cd wymagaja wynikow co najmniej 2 plikow "
            "danych; pominiete\n");
  EXPECT_FALSE(Exists("single.svg"));

  // What the report cannot do with the results is its own word: no
  // detail lines, no splits.
  Put("two.txt", "data/six.txt\tmy configs/two.cfg\n");
  const Outcome no_splits = Shell(Batch("-o two --splits s.csv two.txt"));
  EXPECT_EQ(no_splits.status, 0) << no_splits.err;
  EXPECT_NE(no_splits.err.find("two.txt: plik nie zawiera wierszy "
                               "szczegolowych podzialow"),
            std::string::npos)
      << no_splits.err;
  EXPECT_FALSE(Exists("s.csv"));
}

// A report option with a value that cannot work is refused before any job
// runs; so are the report's per-file options, which the batch sets itself.
TEST_F(BatchTest, BadReportOptionsAreRefusedBeforeAnythingRuns) {
  Put("jobs.txt", "data/six.txt cv.cfg\n");
  fs::create_directories(dir_ / "a dir");
  struct Case {
    const char* arguments;
    int status;
    const char* err;  // the first line of standard error
  };
  for (const Case& c : std::vector<Case>{
           {"--measure recall", 1,
            "BLAD - nieznana miara recall (--measure "
            "accuracy|balanced|kappa|macro-f1)"},
           {"--measure kappa --measure kappa", 1,
            "BLAD - opcja --measure podana dwa razy"},
           {"--measure ''", 1, "BLAD - brak wartosci opcji --measure"},
           {"--test z", 1, "BLAD - nieznany test z (--test t|wilcoxon)"},
           {"--rope -1", 1,
            "BLAD - zla wartosc opcji --rope: -1 (oczekiwano nieujemnej "
            "liczby dziesietnej, np. 0.5)"},
           {"--rope 1.5.1", 1,
            "BLAD - zla wartosc opcji --rope: 1.5.1 (oczekiwano nieujemnej "
            "liczby dziesietnej, np. 0.5)"},
           {"--rope 1 --rope 2", 1, "BLAD - opcja --rope podana dwa razy"},
           {"--rope ''", 1, "BLAD - brak wartosci opcji --rope"},
           {"--post-hoc holm", 1,
            "BLAD - nieznany test post hoc holm (--post-hoc "
            "nemenyi|wilcoxon-holm)"},
           {"--post-hoc nemenyi --post-hoc nemenyi", 1,
            "BLAD - opcja --post-hoc podana dwa razy"},
           {"--control ''", 1, "BLAD - brak wartosci opcji --control"},
           {"--control QEN1 --control QEN2", 1,
            "BLAD - opcja --control podana dwa razy"},
           {"--compare --csv ''", 1, "BLAD - brak wartosci opcji --csv"},
           {"--svg ''", 1, "BLAD - brak wartosci opcji --svg"},
           {"--html a.html --html b.html", 1,
            "BLAD - opcja --html podana dwa razy"},
           {"--cd 'no dir/cd.svg'", 1,
            "BLAD - opcja --cd no dir/cd.svg: nie ma katalogu no dir"},
           {"--splits 'a dir'", 1,
            "BLAD - opcja --splits a dir: to katalog, nie plik"},
           {"--config cv.cfg", 2,
            "BLAD - opcja --config nie dotyczy qen-batch: qen-batch podaje "
            "raportowi konfiguracje kazdego zadania z pliku zadan"},
           {"--predictions rows.csv", 2,
            "BLAD - opcja --predictions nie dotyczy qen-batch: raport czyta "
            "przewidywania kazdego zadania z pliku "
            "<wynik>.txt.predictions.csv obok jego wyniku"},
       }) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Shell(Batch(std::string(c.arguments) + " jobs.txt"));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Exists("qen-results"));
  }
}

// The usage names every option of the report that the batch passes on.
TEST_F(BatchTest, TheUsageNamesEveryReportOption) {
  const Outcome help = Shell(Batch("--help"));
  ASSERT_EQ(help.status, 0);
  const Outcome report =
      Shell("'" + std::string(QEN_REPORT_BINARY) + "' --help");
  const std::string report_usage = report.out.substr(0, report.out.find('\n'));
  int options = 0;
  for (std::size_t at = report_usage.find("[--"); at != std::string::npos;
       at = report_usage.find("[--", at + 1)) {
    const std::string option =
        report_usage.substr(at, report_usage.find(']', at) + 1 - at);
    if (option.starts_with("[--config") ||
        option.starts_with("[--predictions") ||
        option.starts_with("[--repetition-of")) {
      continue;
    }
    ++options;
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_GE(options, 8);
}

// A data file with several configurations: each configuration's learners
// are ranked as learners of their own, a learner and similarity that two
// configurations share told apart by the configuration's name; what only
// some data files have is left out of the ranks with a warning, and
// everything else is written.
TEST_F(BatchTest, RanksTakeEachConfigurationOfADataFileAsALearner) {
  Put("ranks.cfg",
      Config({{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
  Put("nn.cfg",
      Config({{1, "+"}, {2, "+"}, {6, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
  Put("k3.cfg", Config({{1, "+"}, {5, "+"}, {9, "3"}, {17, "+"}, {18, "3"}}));
  Put("jobs.txt",
      "data/six.txt ranks.cfg\ndata/six.txt nn.cfg\ndata/six.txt k3.cfg\n"
      "data/nine.txt ranks.cfg\ndata/nine.txt nn.cfg\n");
  const Outcome run =
      Shell(Batch("--compare --html page.html --ranks --cd cd.svg jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "UWAGA - --ranks: brak wyniku QEN1 standardowa [k3.cfg] dla pliku "
            "danych " +
                (dir_ / "data/nine.txt").string() +
                "; algorytm pominiety w rangach (rangi licza sie dla "
                "algorytmow ocenionych na kazdym pliku danych)\n");
  EXPECT_NE(run.out.find("Porownanie parami: "), std::string::npos) << run.out;
  const std::size_t ranks = run.out.find(
      "Rangi: 2 plikow danych, 4 algorytmow, 3-fold cross validation\n"
      "Plik danych ");
  ASSERT_NE(ranks, std::string::npos) << run.out;
  const std::string header =
      run.out.substr(ranks, run.out.find("Srednia ranga", ranks) - ranks);
  for (const char* part :
       {"  QEN1 standardowa [ranks.cfg]  QEN2 standardowa  ", " QEN1 NN  ",
        " QEN2 NN\n", "/data/six.txt ", "/data/nine.txt "}) {
    EXPECT_NE(header.find(part), std::string::npos) << part << "\n" << header;
  }
  EXPECT_EQ(Get("cd.svg").substr(0, 5), "<?xml");
  EXPECT_NE(Get("page.html").find("QEN1 NN"), std::string::npos);
}

// Bad jobs files, output directories whose paths would break the job
// list's lines and fields, and -S logins that are no host.
TEST_F(BatchTest, BadJobsFilesAreRefusedBeforeAnythingRuns) {
  const std::string good = "data/six.txt cv.cfg\n";
  const std::string shape =
      "; login ma postac [N/][uzytkownik@]komputer albo [N/]:\n";
  const std::string no_count = "przed \"/\" musi stac dodatnia liczba zadan\n";
  const std::string odd_path =
      ": sciezka katalogu wynikow zawiera tabulator lub znak nowego wiersza; "
      "qen-batch nie obsluguje takich sciezek\n";
  const struct {
    std::string options;
    std::string jobs;
    std::string message;
  } cases[] = {
      {"", "data/six.txt cv.cfg\ndata/six.txt cv.cfg extra\n",
       "BLAD - jobs.txt:2: oczekiwano 2 pol (plik danych, plik "
       "konfiguracji), znaleziono 3\n"},
      {"", "data/six.txt\n",
       "BLAD - jobs.txt:1: oczekiwano 2 pol (plik danych, plik "
       "konfiguracji), znaleziono 1\n"},
      {"", "# only a comment\n\n", "BLAD - jobs.txt: brak zadan\n"},
      {"", "data/none.txt cv.cfg\n",
       "BLAD - jobs.txt:1: nie mozna czytac pliku danych data/none.txt\n"},
      {"", "data/six.txt none.cfg\n",
       "BLAD - jobs.txt:1: nie mozna czytac pliku konfiguracji none.cfg\n"},
      {"-o 'out\tdir'", good, "BLAD - out\tdir" + odd_path},
      {"-o 'out\n'", good, "BLAD - out\n" + odd_path},
      {"-S 'x/:'", good, "BLAD - -S 'x/:': " + no_count},
      {"-S 0/:", good, "BLAD - -S '0/:': " + no_count},
      {"-S /", good, "BLAD - -S '/': " + no_count},
      {"-S 2/", good, "BLAD - -S '2/': brak nazwy komputera\n"},
      {"-S alice@", good, "BLAD - -S 'alice@': brak nazwy komputera\n"},
      {"-S @node1", good,
       "BLAD - -S '@node1': brak nazwy uzytkownika przed \"@\"\n"},
      {"-S '$(touch pwned)'", good,
       "BLAD - -S '$(touch pwned)': niedozwolony znak '$'" + shape},
      {"-S 'ssh -p 2222 node1'", good,
       "BLAD - -S 'ssh -p 2222 node1': niedozwolony znak ' '" + shape},
      {"-S node1:22", good,
       "BLAD - -S 'node1:22': niedozwolony znak ':'" + shape},
      {"-S a@b@node1", good,
       "BLAD - -S 'a@b@node1': niedozwolony znak '@'" + shape},
      {"-S -oProxyCommand", good,
       "BLAD - -S '-oProxyCommand': nazwa komputera musi zaczynac sie od "
       "litery lub cyfry\n"},
      {"-S ..", good,
       "BLAD - -S '..': nazwa komputera musi zaczynac sie od litery lub "
       "cyfry\n"},
      {"-S : -S node1,", good, "BLAD - -S ':,node1,': pusty login na liscie\n"},
      {"-S ''", good, "BLAD - -S '': pusty login\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + c.jobs);
    Put("jobs.txt", c.jobs);
    const Outcome run = Shell(Batch("-o out " + c.options + " jobs.txt"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    for (const char* out : {"out", "out\tdir", "out\n"}) {
      EXPECT_FALSE(Exists(out));
    }
  }
  EXPECT_FALSE(Exists("pwned"));

  // A jobs file in a directory whose path holds a tab or a newline.
  for (const std::string directory : {"in\tdir", "in\ndir"}) {
    SCOPED_TRACE(directory);
    fs::create_directories(dir_ / directory);
    fs::copy_file(dir_ / "data/six.txt", dir_ / directory / "six.txt");
    fs::copy_file(dir_ / "cv.cfg", dir_ / directory / "cv.cfg");
    Put(directory + "/jobs.txt", "six.txt cv.cfg\n");
    const Outcome run = Shell(Batch("-o out '" + directory + "/jobs.txt'"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "BLAD - " + directory +
                           "/jobs.txt: sciezka katalogu pliku zadan zawiera "
                           "tabulator lub znak nowego wiersza; qen-batch nie "
                           "obsluguje takich sciezek\n");
    EXPECT_FALSE(Exists("out"));
    fs::remove_all(dir_ / directory);
  }
  const Outcome usage = Shell(Batch(""));
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("Uzycie: qen-batch"), std::string::npos);
  EXPECT_EQ(Shell(Batch("-j x jobs.txt")).status, 1);
  EXPECT_EQ(Shell(Batch("missing.txt")).err,
            "BLAD - missing.txt: nie mozna czytac pliku zadan\n");

  // Another program of the same name (moreutils has one) is not used.
  fs::create_directories(dir_ / "other");
  Put("other/parallel", "#!/bin/sh\necho other\n");
  fs::permissions(dir_ / "other/parallel", fs::perms::owner_all);
  Put("jobs.txt", "data/six.txt cv.cfg\n");
  const Outcome other = Shell("PATH='" + (dir_ / "other").string() +
                              "':\"$PATH\" " + Batch("jobs.txt"));
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "BLAD - brak programu GNU parallel (Debian: apt-get install "
            "parallel)\n");
}

TEST_F(BatchTest, AFailingJobIsNamedAndTheOthersStillReported) {
  Put("data/broken.txt", "no attributes here\n");
  Put("jobs.txt", "data/broken.txt cv.cfg\ndata/six.txt cv.cfg\n");
  const Outcome run = Shell(Batch("jobs.txt"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("BLAD - zadanie 1 (broken-cv): qen zakonczyl sie "
                         "kodem 1; zob. "),
            std::string::npos)
      << run.err;
  EXPECT_NE(Get("qen-results/broken-cv.log").find("brak slowa **ATTRIBUTES"),
            std::string::npos);
  EXPECT_EQ(Get("qen-results/six-cv.txt"), Direct("data/six.txt", "cv.cfg"));
  EXPECT_NE(run.out, "");  // the report over the job that succeeded
  EXPECT_TRUE(Exists("qen-results/six-cv.txt.predictions.csv"));
  EXPECT_FALSE(Exists("qen-results/broken-cv.txt.predictions.csv"));
}

TEST_F(BatchTest, AJobThatEndsWellWithoutAResultIsAFailure) {
  Put("jobs.txt", "data/six.txt cv.cfg\n");
  const Outcome run = Run("QEN=true " + Batch("jobs.txt"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "BLAD - zadanie 1 (six-cv): brak pliku wynikowego " +
                         (dir_ / "qen-results/six-cv.txt").string() + "\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(BatchTest, TheResultsOfAnEarlierBatchAreKeptUnlessForced) {
  Put("jobs.txt", "data/six.txt cv.cfg\n");
  const Outcome first = Shell(Batch("-o out jobs.txt"));
  ASSERT_EQ(first.status, 0) << first.err;
  Put("out/six-cv.txt", "kept\n");
  Put("out/other.txt", "not ours\n");
  const struct {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"-o out jobs.txt", 1,
       "BLAD - out: katalog zawiera wyniki wczesniejszej serii (six-cv.txt); "
       "uzyj --resume, aby ja dokonczyc, albo --force, aby je zastapic\n"},
      // A batch that completed leaves nothing to resume.
      {"--resume -o out jobs.txt", 1,
       "BLAD - out: brak niedokonczonej serii do wznowienia (nie ma pliku "
       ".qen-batch-log)\n"},
      {"--resume --force -o out jobs.txt", 2,
       "BLAD - opcje --resume i --force wykluczaja sie\n"},
      {"--rerun-changed -o out jobs.txt", 2,
       "BLAD - opcja --rerun-changed dziala tylko z --resume\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = Shell(Batch(c.arguments));
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err.substr(0, run.err.find("Uzycie")), c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Get("out/six-cv.txt"), "kept\n") << c.arguments;
  }
  const Outcome forced = Shell(Batch("--force -o out jobs.txt"));
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, first.out);
  EXPECT_EQ(Get("out/six-cv.txt"), Direct("data/six.txt", "cv.cfg"));
  EXPECT_EQ(Listing("out"),
            "other.txt\nsix-cv.log\nsix-cv.txt\nsix-cv.txt.predictions.csv\n");
  // Predictions alone are an earlier batch's file too.
  fs::remove(dir_ / "out/six-cv.txt");
  fs::remove(dir_ / "out/six-cv.log");
  const Outcome left = Shell(Batch("-o out jobs.txt"));
  EXPECT_EQ(left.status, 1);
  EXPECT_EQ(left.err,
            "BLAD - out: katalog zawiera wyniki wczesniejszej serii "
            "(six-cv.txt.predictions.csv); uzyj --resume, aby ja dokonczyc, "
            "albo --force, aby je zastapic\n");
}

// A link planted in the output directory, before the batch or while it
// runs, is replaced, never written through.
TEST_F(BatchTest, NothingIsWrittenThroughALinkInTheOutputDirectory) {
  Put("jobs.txt", "data/six.txt cv.cfg\n");
  Put("victim", "precious\n");
  fs::create_directories(dir_ / "victim-dir");
  const std::string expected = Direct("data/six.txt", "cv.cfg");
  const struct {
    const char* name;
    const char* target;
  } links[] = {
      {"six-cv.log", "../victim"},
      {"six-cv.txt", "../victim"},
      {"six-cv.txt", "../victim-dir"},
      {"six-cv.txt.predictions.csv", "../victim"},
      {".qen-batch-jobs", "../victim"},
      {".qen-batch-log", "../victim"},
      {".qen-job-1", "../victim-dir"},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(std::string(link.name) + " -> " + link.target);
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    fs::create_symlink(link.target, dir_ / "out" / link.name);
    const Outcome refused = Shell(Batch("-o out jobs.txt"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "BLAD - " + (dir_ / "out" / link.name).string() +
                  ": dowiazanie symboliczne w katalogu wynikow; qen-batch "
                  "nie pisze przez dowiazania (usun je albo uzyj --force)\n");
    const Outcome forced = Shell(Batch("--force -o out jobs.txt"));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Get("out/six-cv.txt"), expected);
    EXPECT_EQ(Listing("out"),
              "six-cv.log\nsix-cv.txt\nsix-cv.txt.predictions.csv\n");
    EXPECT_EQ(Get("victim"), "precious\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "victim-dir"));
  }

  // Links that appear while the job runs (qen runs in out/.qen-job-1).
  fs::remove_all(dir_ / "out");
  Put_script("planting-qen",
             "ln -s ../../victim ../six-cv.log\n"
             "ln -s ../../victim-dir ../six-cv.txt\n"
             "ln -s ../../victim ../six-cv.txt.predictions.csv\n"
             "exec '" +
                 std::string(QEN_BINARY) + "' \"$@\"\n");
  const Outcome run =
      Run("QEN='" + (dir_ / "planting-qen").string() + "' QEN_REPORT='" +
          std::string(QEN_REPORT_BINARY) + "' " + Batch("-o out jobs.txt"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Get("victim"), "precious\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "victim-dir"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "out/six-cv.log"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "out/six-cv.txt.predictions.csv"));
  EXPECT_EQ(Get("out/six-cv.txt"), expected);
}

// Ctrl-C on a terminal reaches the whole process group: qen-batch and GNU
// parallel, which stops the running jobs. What completed stays, and
// --resume runs the other jobs only.
TEST_F(BatchTest, AnInterruptedBatchResumesWithTheJobsThatDidNotComplete) {
  for (const char* name : {"a", "b", "slow1", "slow2", "c"}) {
    Put(std::string("data/") + name + ".txt", Numbered_data(6));
  }
  Put("jobs.txt",
      "data/a.txt cv.cfg\ndata/b.txt cv.cfg\ndata/slow1.txt cv.cfg\n"
      "data/slow2.txt cv.cfg\ndata/c.txt cv.cfg\n");
  Put_noting_qen();
  Put("hold", "");
  const std::string env = "QEN='" + (dir_ / "noting-qen").string() +
                          "' QEN_REPORT='" + QEN_REPORT_BINARY + "' ";
  const pid_t batch = Start_session(env + Batch("-j 2 jobs.txt"));
  ASSERT_GT(batch, 0);
  const bool started = Wait_for({"qen-results/a-cv.txt", "qen-results/b-cv.txt",
                                 "waiting-slow1.txt", "waiting-slow2.txt"});
  kill(-batch, SIGINT);
  EXPECT_EQ(Wait_session(batch), 130);
  ASSERT_TRUE(started);
  EXPECT_EQ(Get("batch.err"),
            "BLAD - seria przerwana po 2 z 5 zadan; dokoncz ja: qen-batch "
            "--resume -j 2 -o qen-results jobs.txt\n");
  EXPECT_EQ(Get("batch.out"), "");
  EXPECT_TRUE(Exists("qen-results/.qen-batch-log"));
  EXPECT_FALSE(Exists("qen-results/slow1-cv.txt"));
  EXPECT_FALSE(Exists("qen-results/slow1-cv.txt.predictions.csv"));
  EXPECT_TRUE(Exists("qen-results/a-cv.txt.predictions.csv"));

  // The same jobs file again is refused; with --resume only the three
  // jobs that did not complete run.
  fs::remove(dir_ / "hold");
  fs::remove(dir_ / "ran.txt");
  EXPECT_EQ(Run(env + Batch("jobs.txt")).status, 1);
  const Outcome resumed = Run(env + Batch("--resume jobs.txt"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "");
  const std::string ran = Get("ran.txt");
  std::vector<std::string> jobs = qen_test::Lines_starting(ran, "");
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs,
            (std::vector<std::string>{"c.txt", "slow1.txt", "slow2.txt"}));
  for (const char* name : {"a", "b", "slow1", "slow2", "c"}) {
    EXPECT_EQ(Get(std::string("qen-results/") + name + "-cv.txt"),
              Direct(std::string("data/") + name + ".txt", "cv.cfg"))
        << name;
  }
  EXPECT_EQ(resumed.out, Shell(Batch("-o fresh jobs.txt")).out);
  std::string listing;
  for (const char* name : {"a", "b", "c", "slow1", "slow2"}) {
    const std::string job = std::string(name) + "-cv";
    listing += job + ".log\n" + job + ".txt\n" + job + ".txt.predictions.csv\n";
  }
  EXPECT_EQ(Listing("qen-results"), listing);

  // A resumed batch runs the jobs that failed as well, and refuses a jobs
  // file that is not the one it began with.
  Put("data/broken.txt", "no attributes here\n");
  Put("jobs2.txt", "data/broken.txt cv.cfg\ndata/a.txt cv.cfg\n");
  EXPECT_EQ(Shell(Batch("-o two jobs2.txt")).status, 1);
  Put("data/broken.txt", Numbered_data(6));
  Put("jobs3.txt", "data/a.txt cv.cfg\n");
  EXPECT_EQ(Shell(Batch("--resume -o two jobs3.txt")).err,
            "BLAD - jobs3.txt: inne zadania niz w serii z two; uzyj --force, "
            "aby zaczac od nowa\n");
  fs::remove(dir_ / "ran.txt");
  const Outcome fixed = Run(env + Batch("--resume -o two jobs2.txt"));
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(Get("ran.txt"), "broken.txt\n");
  EXPECT_EQ(Get("two/broken-cv.txt"), Direct("data/broken.txt", "cv.cfg"));
}

// The command that resumes an interrupted batch repeats every option given,
// each path quoted for the shell however it is spelt: run as printed, it
// runs the jobs that did not complete and the report with its options.
TEST_F(BatchTest, TheResumeCommandRepeatsEveryOptionQuoted) {
  for (const char* name : {"a", "b", "slow1", "slow2"}) {
    Put(std::string("data/") + name + ".txt", Numbered_data(6));
  }
  Put("ranks.cfg",
      Config({{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
  Put("it's jobs.txt",
      "data/a.txt ranks.cfg\ndata/b.txt ranks.cfg\ndata/slow1.txt ranks.cfg\n"
      "data/slow2.txt ranks.cfg\n");
  fs::create_directories(dir_ / "tables");
  fs::create_directories(dir_ / "bin");
  fs::create_symlink(QEN_BATCH_SCRIPT, dir_ / "bin/qen-batch");
  Put_noting_qen();
  Put("hold", "");
  const std::string env = "QEN='" + (dir_ / "noting-qen").string() +
                          "' QEN_REPORT='" + QEN_REPORT_BINARY + "' ";
  const std::string out = "out $dir/it's \"x\"";
  const pid_t batch = Start_session(
      env + Batch("-j 2 -S 2/: -o 'out $dir/it'\\''s \"x\"' --compare "
                  "--measure balanced --rope 0.5 --csv 'tables/it'\\''s a \"csv\".csv' "
                  "--post-hoc wilcoxon-holm --control 'QEN2 standardowa' "
                  "'it'\\''s jobs.txt'"));
  ASSERT_GT(batch, 0);
  const bool started = Wait_for({out + "/a-ranks.txt", out + "/b-ranks.txt",
                                 "waiting-slow1.txt", "waiting-slow2.txt"});
  kill(-batch, SIGINT);
  EXPECT_EQ(Wait_session(batch), 130);
  ASSERT_TRUE(started);
  const std::string command =
      "qen-batch --resume -j 2 -S 2/: -o 'out $dir/it'\\''s \"x\"' --compare "
      "--measure balanced --rope 0.5 --csv 'tables/it'\\''s a \"csv\".csv' "
      "--post-hoc wilcoxon-holm --control 'QEN2 standardowa' "
      "'it'\\''s jobs.txt'";
  EXPECT_EQ(
      Get("batch.err"),
      "BLAD - seria przerwana po 2 z 4 zadan; dokoncz ja: " + command + "\n");
  EXPECT_FALSE(Exists("tables/it's a \"csv\".csv"));

  fs::remove(dir_ / "hold");
  fs::remove(dir_ / "ran.txt");
  Put("resume.txt", command);
  const Outcome resumed =
      Run(env + "PATH=\"$PWD/bin:$PATH\" sh -c \"$(cat resume.txt)\"");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "");
  std::vector<std::string> jobs = qen_test::Lines_starting(Get("ran.txt"), "");
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs, (std::vector<std::string>{"slow1.txt", "slow2.txt"}));
  EXPECT_FALSE(Exists(out + "/.qen-batch-log"));
  EXPECT_NE(resumed.out.find("Porownanie parami: "), std::string::npos)
      << resumed.out;
  const Outcome fresh =
      Shell(Batch("-o fresh --compare --measure balanced --rope 0.5 --csv "
                  "fresh.csv 'it'\\''s jobs.txt'"));
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(resumed.out, fresh.out);
  EXPECT_FALSE(Get("tables/it's a \"csv\".csv").empty());
  EXPECT_EQ(Get("tables/it's a \"csv\".csv.porownania.csv"),
            Get("fresh.csv.porownania.csv"));
}

// A data file of n examples that all differ: x = 1..n, every third one of
// class b.
std::string Distinct_data(int n) {
  std::string text =
      "**ATTRIBUTES\ndecision: class\nx: (continuous)\nclass: [a, b]\n"
      "**EXAMPLES\n";
  for (int i = 1; i <= n; ++i) {
    text += std::to_string(i) + (i % 3 == 0 ? ", b\n" : ", a\n");
  }
  return text;
}

// --repeat 3 --seed 5: every job runs on the three orders that qen-convert
// --stratify 3 --seed 5, 6 and 7 give its data file, and the report takes
// the three results of a data file as one data set: one row per data set
// and learner, ranked over the two data files.
TEST_F(BatchTest, RepeatRunsEveryJobOnStratifiedOrders) {
  Put("data/six.txt", Distinct_data(12));
  Put("data/nine.txt", Distinct_data(15));
  Put("ranks.cfg",
      Config({{1, "+"}, {2, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
  Put("jobs.txt", "data/six.txt ranks.cfg\ndata/nine.txt ranks.cfg\n");
  const Outcome run = Shell(Batch("--repeat 3 --seed 5 --ranks jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the warnings of the report about evaluations below their
  // baseline.
  for (const std::string& line : qen_test::Lines_starting(run.err, "")) {
    EXPECT_TRUE(line.starts_with("UWAGA - ") &&
                line.find(": ocena QEN") != std::string::npos)
        << line;
  }
  std::string report = "'" + std::string(QEN_REPORT_BINARY) + "' --ranks";
  for (const char* data : {"six", "nine"}) {
    for (int seed = 5; seed <= 7; ++seed) {
      SCOPED_TRACE(std::string(data) + " " + std::to_string(seed));
      const std::string order = "qen-results/.qen-repeat/" + std::string(data) +
                                "-k3-s" + std::to_string(seed) + ".txt";
      const std::string by_hand = "by-hand-" + std::to_string(seed) + ".txt";
      ASSERT_EQ(
          Run("'" + std::string(QEN_CONVERT_BINARY) + "' --stratify 3 --seed " +
              std::to_string(seed) + " data/" + data + ".txt " + by_hand)
              .status,
          0);
      EXPECT_EQ(Get(order), Get(by_hand));
      const std::string result = "qen-results/" + std::string(data) +
                                 "-ranks-s" + std::to_string(seed) + ".txt";
      EXPECT_EQ(Get(result), Direct(order, "ranks.cfg"));
      report += " --config '" + (dir_ / "ranks.cfg").string() +
                "' --repetition-of '" +
                (dir_ / "data" / (std::string(data) + ".txt")).string() +
                "' '" + (dir_ / result).string() + "'";
    }
  }
  // The seeds give different orders.
  EXPECT_NE(Get("qen-results/.qen-repeat/six-k3-s5.txt"),
            Get("qen-results/.qen-repeat/six-k3-s6.txt"));
  const Outcome by_hand = Shell(report);
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  EXPECT_EQ(run.out, by_hand.out);
  const std::string six = (dir_ / "data/six.txt").string() + " ";
  const std::string nine = (dir_ / "data/nine.txt").string() + " ";
  // One row of the table per data set and learner (and one of the ranks).
  for (const std::string& data : {six, nine}) {
    const std::vector<std::string> lines =
        qen_test::Lines_starting(run.out, data);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find(" 3-fold cross validation ") !=
                                     std::string::npos;
                            }),
              2)
        << run.out;
    EXPECT_EQ(lines.size(), 3u);
  }
  EXPECT_NE(run.out.find(": 3 x 3-fold cross validation (powtorzen: 3, "
                         "podzialow: 9)"),
            std::string::npos);
  // The measures pool the counts of the three repetitions: QEN1's
  // undecided examples on six.txt are those of its three runs together,
  // out of 3 x 12 tested.
  const auto undecided = [](const std::string& out) {
    const std::size_t at = out.find("nierozstrzygniete ");
    return at == std::string::npos ? std::string()
                                   : out.substr(at, out.find('\n', at) - at);
  };
  long sum = 0;
  for (int seed = 5; seed <= 7; ++seed) {
    const Outcome one = Shell("'" + std::string(QEN_REPORT_BINARY) +
                              "' --config ranks.cfg qen-results/six-ranks-s" +
                              std::to_string(seed) + ".txt");
    const std::string line = undecided(one.out);
    ASSERT_TRUE(line.ends_with(" z 12")) << one.out;
    sum += std::stol(line.substr(std::string("nierozstrzygniete ").size()));
  }
  EXPECT_EQ(undecided(run.out),
            "nierozstrzygniete " + std::to_string(sum) + " z 36");
  EXPECT_NE(run.out.find("\nRangi: 2 plikow danych, 2 algorytmow, 3-fold "
                         "cross validation\n"),
            std::string::npos);
}

// --repeat and --seed are checked before anything runs, and so is every
// job's configuration: it must test by k-fold cross validation alone.
TEST_F(BatchTest, RepeatIsCheckedBeforeAnythingRuns) {
  Put("loo.cfg",
      Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}, {19, "+"}}));
  Put("random.cfg", Config({{1, "+"},
                            {5, "+"},
                            {9, "1"},
                            {14, "+"},
                            {15, "5"},
                            {16, "70"},
                            {17, "+"},
                            {18, "3"}}));
  Put("no-cv.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {19, "+"}}));
  // A tab ends a number's text: no folds at all, as qen reads it.
  Put("tab.cfg",
      Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "\t3"}}));
  // 65538 folds are 2 in 16 bits.
  Put("wrapped.cfg",
      Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "65538"}}));
  const std::string cv = "data/six.txt cv.cfg\n";
  const struct {
    std::string options;
    std::string jobs;
    int status;
    std::string err;  // the first line of standard error
  } cases[] = {
      {"--repeat 0", cv, 1,
       "BLAD - --repeat 0: podaj liczbe powtorzen od 1 do 9999"},
      {"--repeat -2", cv, 1,
       "BLAD - --repeat -2: podaj liczbe powtorzen od 1 do 9999"},
      {"--repeat 10000", cv, 1,
       "BLAD - --repeat 10000: podaj liczbe powtorzen od 1 do 9999"},
      {"--repeat ''", cv, 1, "BLAD - brak wartosci opcji --repeat"},
      {"--repeat 2 --repeat 3", cv, 1, "BLAD - opcja --repeat podana dwa razy"},
      {"--repeat 2 --seed x1", cv, 1,
       "BLAD - --seed x1: podaj ziarno, liczbe calkowita od 0 do "
       "999999999999999"},
      {"--repeat 2 --seed 1000000000000000", cv, 1,
       "BLAD - --seed 1000000000000000: podaj ziarno, liczbe calkowita od 0 "
       "do 999999999999999"},
      {"--repeat 2 --seed 1 --seed 2", cv, 1,
       "BLAD - opcja --seed podana dwa razy"},
      {"--seed 5", cv, 2, "BLAD - opcja --seed dziala tylko z --repeat"},
      {"--repetition-of data/six.txt", cv, 2,
       "BLAD - opcja --repetition-of nie dotyczy qen-batch: qen-batch podaje "
       "raportowi powtorzenia kazdego zadania sam (--repeat)"},
      {"--repeat 2", cv + "data/six.txt loo.cfg\n", 1,
       "BLAD - jobs.txt:2: --repeat: konfiguracja loo.cfg wlacza tez leaving "
       "one out (pole 19); --repeat powtarza tylko k-fold cross validation"},
      {"--repeat 2", "data/six.txt random.cfg\n", 1,
       "BLAD - jobs.txt:1: --repeat: konfiguracja random.cfg wlacza tez "
       "podzialy losowe (pole 14); --repeat powtarza tylko k-fold cross "
       "validation"},
      {"--repeat 2", "data/six.txt no-cv.cfg\n", 1,
       "BLAD - jobs.txt:1: --repeat: konfiguracja no-cv.cfg nie wlacza "
       "walidacji krzyzowej (pole 17); --repeat powtarza tylko k-fold cross "
       "validation"},
      {"--repeat 2", "data/six.txt tab.cfg\n", 1,
       "BLAD - jobs.txt:1: --repeat: konfiguracja tab.cfg ma 0 foldow (pole "
       "18); walidacja krzyzowa wymaga co najmniej 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + c.jobs);
    Put("jobs.txt", c.jobs);
    const Outcome run = Shell(Batch(c.options + " jobs.txt"));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Exists("qen-results"));
  }
  // The wrapped fold count is qen's: 2 folds.
  Put("jobs.txt", "data/six.txt wrapped.cfg\n");
  const Outcome wrapped = Shell(Batch("--repeat 1 jobs.txt"));
  EXPECT_EQ(wrapped.status, 0) << wrapped.err;
  EXPECT_TRUE(Exists("qen-results/.qen-repeat/six-k2-s1.txt"));
  EXPECT_NE(wrapped.out.find("2-fold cross validation"), std::string::npos);
}

// An interrupted --repeat batch names the command that resumes it, with
// --repeat and --seed; resumed, it runs the repetitions that did not
// complete on the stratified files already made, and refuses a data file
// that changed since its repetitions ran (with --rerun-changed, runs them
// again on the orders of the new file).
TEST_F(BatchTest, AnInterruptedRepeatResumesWithRepeatAndSeed) {
  Put("data/a.txt", Distinct_data(9));
  Put("data/slow1.txt", Distinct_data(9));
  Put("jobs.txt", "data/a.txt cv.cfg\ndata/slow1.txt cv.cfg\n");
  fs::create_directories(dir_ / "bin");
  fs::create_symlink(QEN_BATCH_SCRIPT, dir_ / "bin/qen-batch");
  Put_noting_qen();
  Put("hold", "");
  const std::string env = "QEN_CONVERT='" + std::string(QEN_CONVERT_BINARY) +
                          "' QEN='" + (dir_ / "noting-qen").string() +
                          "' QEN_REPORT='" + QEN_REPORT_BINARY + "' ";
  const pid_t batch =
      Start_session(env + Batch("-j 2 --repeat 2 --seed 8 jobs.txt"));
  ASSERT_GT(batch, 0);
  const bool started =
      Wait_for({"qen-results/a-cv-s8.txt", "qen-results/a-cv-s9.txt",
                "waiting-slow1-k3-s8.txt", "waiting-slow1-k3-s9.txt"});
  kill(-batch, SIGINT);
  EXPECT_EQ(Wait_session(batch), 130);
  ASSERT_TRUE(started);
  const std::string command =
      "qen-batch --resume -j 2 -o qen-results --repeat 2 --seed 8 jobs.txt";
  EXPECT_EQ(
      Get("batch.err"),
      "BLAD - seria przerwana po 2 z 4 zadan; dokoncz ja: " + command + "\n");

  // Another seed is another batch.
  fs::remove(dir_ / "hold");
  EXPECT_EQ(Run(env + Batch("--resume -j 2 --repeat 2 --seed 9 jobs.txt")).err,
            "BLAD - jobs.txt: inne zadania niz w serii z qen-results; uzyj "
            "--force, aby zaczac od nowa\n");
  // The original data file is checked, not its stratified orders.
  const std::string a = Get("data/a.txt");
  Put("data/a.txt", a + "10, a\n");
  const Outcome changed = Run(env + Batch("--resume -j 2 --repeat 2 --seed 8 "
                                          "jobs.txt"));
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("BLAD - zadanie 1 (a-cv-s8): plik danych " +
                             (dir_ / "data/a.txt").string() +
                             " zmienil sie od wykonania zadania"),
            std::string::npos)
      << changed.err;

  // The printed command with --rerun-changed: a.txt's repetitions run
  // again on the orders of its new contents, slow1.txt's run on the files
  // already made.
  fs::remove(dir_ / "ran.txt");
  const std::string slow_order = Get("qen-results/.qen-repeat/slow1-k3-s9.txt");
  Put("resume.txt",
      "qen-batch --resume --rerun-changed" +
          command.substr(std::string("qen-batch --resume").size()));
  const Outcome resumed =
      Run(env + "PATH=\"$PWD/bin:$PATH\" sh -c \"$(cat resume.txt)\"");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err.find("BLAD"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("UWAGA - zadanie 2 (a-cv-s9): plik danych "),
            std::string::npos)
      << resumed.err;
  std::vector<std::string> jobs = qen_test::Lines_starting(Get("ran.txt"), "");
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs,
            (std::vector<std::string>{"a-k3-s8.txt", "a-k3-s9.txt",
                                      "slow1-k3-s8.txt", "slow1-k3-s9.txt"}));
  ASSERT_EQ(Run("'" + std::string(QEN_CONVERT_BINARY) +
                "' --stratify 3 --seed 9 data/a.txt by-hand.txt")
                .status,
            0);
  EXPECT_EQ(Get("qen-results/.qen-repeat/a-k3-s9.txt"), Get("by-hand.txt"));
  EXPECT_EQ(Get("qen-results/a-cv-s9.txt"),
            Direct("qen-results/.qen-repeat/a-k3-s9.txt", "cv.cfg"));
  EXPECT_EQ(Get("qen-results/.qen-repeat/slow1-k3-s9.txt"), slow_order);
  EXPECT_EQ(Get("qen-results/slow1-cv-s9.txt"),
            Direct("qen-results/.qen-repeat/slow1-k3-s9.txt", "cv.cfg"));
  EXPECT_NE(resumed.out.find(": 2 x 3-fold cross validation (powtorzen: 2, "
                             "podzialow: 6)"),
            std::string::npos)
      << resumed.out;
  EXPECT_FALSE(Exists("qen-results/.qen-batch-log"));
}

// Ctrl-C while the stratified files are made: no job has run, and the
// resume command runs them all.
TEST_F(BatchTest, AStopWhileTheOrdersAreMadeResumesEveryJob) {
  Put("jobs.txt", "data/six.txt cv.cfg\ndata/nine.txt cv.cfg\n");
  Put_script("slow-convert",
             "touch '" + (dir_ / "converting").string() + "'\nexec sleep 30\n");
  const pid_t batch =
      Start_session("QEN_CONVERT='" + (dir_ / "slow-convert").string() +
                    "' QEN='" + QEN_BINARY + "' QEN_REPORT='" +
                    QEN_REPORT_BINARY + "' " + Batch("--repeat 2 jobs.txt"));
  ASSERT_GT(batch, 0);
  const bool started = Wait_for({"converting"});
  kill(-batch, SIGINT);
  EXPECT_EQ(Wait_session(batch), 130);
  ASSERT_TRUE(started);
  EXPECT_EQ(Get("batch.err"),
            "BLAD - seria przerwana po 0 z 4 zadan; dokoncz ja: qen-batch "
            "--resume -o qen-results --repeat 2 --seed 1 jobs.txt\n");
  const Outcome resumed = Shell(Batch("--resume --repeat 2 jobs.txt"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  for (const char* name :
       {"six-cv-s1", "six-cv-s2", "nine-cv-s1", "nine-cv-s2"}) {
    EXPECT_TRUE(Exists("qen-results/" + std::string(name) + ".txt")) << name;
  }
  EXPECT_FALSE(Exists("qen-results/.qen-batch-log"));
}

// The job list holds the size, the time and the sum of every job's files:
// a completed job whose data or configuration changed before --resume is
// refused by name (its result is of the old files), or with
// --rerun-changed run again. Only a change of the contents counts.
TEST_F(BatchTest, AResumedBatchRefusesCompletedJobsWhoseFilesChanged) {
  // Job 2 fails while the file "fail" exists, so that the batch is left to
  // resume.
  Put_script("failing-qen",
             "case $1 in *nine*) [ -f '" + (dir_ / "fail").string() +
                 "' ] && exit 3 ;; esac\nexec '" + QEN_BINARY + "' \"$@\"\n");
  const std::string env = "QEN='" + (dir_ / "failing-qen").string() +
                          "' QEN_REPORT='" + QEN_REPORT_BINARY + "' ";
  Put("jobs.txt", "data/six.txt cv.cfg\ndata/nine.txt cv.cfg\n");
  const std::string cv = Get("cv.cfg"), six = Get("data/six.txt");
  // The same size as cv.cfg: 4-fold instead of 3-fold.
  const std::string four =
      Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "4"}});
  ASSERT_EQ(four.size(), cv.size());
  const std::string seven = Numbered_data(7);
  const std::string changed = " zmienil sie od wykonania zadania (";
  const struct {
    const char* file;
    const std::string& contents;
    bool same_time;
    std::string change;  // what the job is refused for; "" when it is not
  } cases[] = {
      {"cv.cfg", four, true,
       "zadanie 1 (six-cv): plik konfiguracji " + (dir_ / "cv.cfg").string() +
           changed + "suma SHA-256)"},
      {"data/six.txt", seven, false,
       "zadanie 1 (six-cv): plik danych " + (dir_ / "data/six.txt").string() +
           changed + "rozmiar " + std::to_string(six.size()) + " -> " +
           std::to_string(seven.size()) +
           " B, czas modyfikacji, suma SHA-256)"},
      {"cv.cfg", cv, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.change);
    fs::remove_all(dir_ / "out");
    Put("cv.cfg", cv);
    Put("data/six.txt", six);
    Put("fail", "");
    ASSERT_EQ(Run(env + Batch("-o out jobs.txt")).status, 1);
    const std::string old_result = Get("out/six-cv.txt");
    fs::remove(dir_ / "fail");
    const fs::path file = dir_ / c.file;
    const auto time = fs::last_write_time(file);
    Put(c.file, c.contents);
    fs::last_write_time(file,
                        c.same_time ? time : time + std::chrono::minutes(1));

    const Outcome resumed = Run(env + Batch("--resume -o out jobs.txt"));
    if (c.change.empty()) {
      EXPECT_EQ(resumed.status, 0) << resumed.err;
      EXPECT_EQ(resumed.err, "");
      EXPECT_EQ(Get("out/six-cv.txt"), old_result);
      EXPECT_EQ(Get("out/nine-cv.txt"), Direct("data/nine.txt", "cv.cfg"));
      continue;
    }
    EXPECT_EQ(resumed.status, 1);
    EXPECT_EQ(resumed.err,
              "BLAD - " + c.change +
                  "\nBLAD - out: wyniki tych zadan pochodza z dawnych plikow; "
                  "uzyj --resume --rerun-changed, aby wykonac je ponownie, "
                  "albo --force, aby zaczac serie od nowa\n");
    EXPECT_EQ(resumed.out, "");
    EXPECT_FALSE(Exists("out/nine-cv.txt"));  // nothing ran
    EXPECT_EQ(Get("out/six-cv.txt"), old_result);

    const Outcome rerun =
        Run(env + Batch("--resume --rerun-changed -o out jobs.txt"));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.err,
              "UWAGA - " + c.change + "; wykonane zostanie ponownie\n");
    EXPECT_EQ(Get("out/six-cv.txt"), Direct("data/six.txt", "cv.cfg"));
    EXPECT_EQ(Get("out/six-cv.txt.predictions.csv"), Get("direct/rows.csv"));
    EXPECT_NE(Get("out/six-cv.txt"), old_result);
    EXPECT_EQ(Get("out/nine-cv.txt"), Direct("data/nine.txt", "cv.cfg"));
    EXPECT_EQ(rerun.out, Run(env + Batch("-o fresh jobs.txt")).out);
    fs::remove_all(dir_ / "fresh");
  }

  // A job list of an older qen-batch, without sizes and sums, still
  // resumes, with a warning.
  fs::remove_all(dir_ / "out");
  Put("cv.cfg", cv);
  Put("fail", "");
  ASSERT_EQ(Run(env + Batch("-o out jobs.txt")).status, 1);
  fs::remove(dir_ / "fail");
  std::string old_list;
  for (const std::string& line :
       qen_test::Lines_starting(Get("out/.qen-batch-jobs"), "")) {
    std::size_t end = 0;
    for (int field = 0; field < 4; ++field) end = line.find('\t', end) + 1;
    ASSERT_GT(end, 0U) << line;
    old_list += line.substr(0, end - 1) + "\n";
  }
  Put("out/.qen-batch-jobs", old_list);
  const Outcome old = Run(env + Batch("--resume -o out jobs.txt"));
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err,
            "UWAGA - out: lista zadan serii nie zawiera rozmiarow ani sum "
            "plikow (zapisala ja starsza wersja qen-batch); nie mozna "
            "sprawdzic, czy pliki zmienily sie od wykonania zadan\n");
  EXPECT_EQ(Get("out/nine-cv.txt"), Direct("data/nine.txt", "cv.cfg"));
}

TEST_F(BatchTest, ThisMachineAsTheOnlyLoginRunsWithoutWarnings) {
  Put("jobs.txt", "data/six.txt cv.cfg\ndata/nine.txt\tmy configs/two.cfg\n");
  for (const char* logins : {"-S :", "-S 1/:", "-S : --sshlogin 2/:"}) {
    fs::remove_all(dir_ / "qen-results");
    const Outcome run = Shell(Batch(std::string(logins) + " jobs.txt"));
    EXPECT_EQ(run.status, 0) << logins;
    EXPECT_EQ(run.err, "") << logins;
    EXPECT_EQ(Get("qen-results/six-cv.txt"), Direct("data/six.txt", "cv.cfg"))
        << logins;
  }
}

TEST_F(BatchTest, AProgressBarWhenStandardErrorIsATerminal) {
  Put("jobs.txt", "data/six.txt cv.cfg\ndata/nine.txt cv.cfg\n");
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string device = ptsname(terminal);
  Outcome run;
  std::atomic<bool> done = false;
  std::thread batch([&] {
    run = Run(std::string("{ QEN='") + QEN_BINARY + "' QEN_REPORT='" +
              QEN_REPORT_BINARY + "' " + Batch("jobs.txt") + " 2>'" + device +
              "'; }");
    done = true;
  });
  std::string shown;
  for (int idle = 0; idle < 200;) {
    pollfd ready = {terminal, POLLIN, 0};
    char buffer[4096];
    const ssize_t n =
        poll(&ready, 1, 50) > 0 ? read(terminal, buffer, sizeof buffer) : 0;
    if (n > 0) {
      shown.append(buffer, static_cast<std::size_t>(n));
    } else if (done) {
      ++idle;  // the terminal may still hold what was written last
      if (idle > 4) break;
    }
  }
  batch.join();
  close(terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  // The table is as without a terminal.
  EXPECT_EQ(run.out, Shell(Batch("-o plain jobs.txt")).out);
}

// The same jobs on "other machines": an ssh that runs the command here, in
// the home directory, stands in for the remote logins, so the files travel
// as they would (sent to a working directory of the job, the result and the
// log sent back).
TEST_F(BatchTest, JobsRunOnOtherMachinesGiveTheSameResults) {
  if (!Have("rsync")) GTEST_SKIP() << "rsync is not installed";
  fs::create_directories(dir_ / "home");
  fs::create_directories(dir_ / "bin");
  Put("bin/fake-ssh",
      "#!/bin/sh\n"
      "while [ $# -gt 0 ]; do\n"
      "  case $1 in -o|-p|-l|-i|-S|-O) shift 2 ;; -*) shift ;; *) break ;;"
      " esac\n"
      "done\n"
      "shift\n"
      "[ \"${1:-}\" = -- ] && shift\n"
      // A login sets SHELL, which GNU parallel runs the job with there.
      "SHELL=/bin/sh; export SHELL\n"
      "cd \"$HOME\" && exec sh -c \"$*\"\n");
  fs::permissions(dir_ / "bin/fake-ssh", fs::perms::owner_all);
  for (const std::string program : {QEN_BINARY, QEN_BATCH_SCRIPT}) {
    fs::create_symlink(program, dir_ / "bin" / fs::path(program).filename());
  }
  Put("jobs.txt", "data/six.txt cv.cfg\ndata/nine.txt\tmy configs/two.cfg\n");
  // ":" is this machine, where the files stay where they are.
  const Outcome run =
      Shell("HOME='" + (dir_ / "home").string() + "' PATH='" +
            (dir_ / "bin").string() + "':\"$PATH\" PARALLEL_SSH='" +
            (dir_ / "bin/fake-ssh").string() + "' " +
            Batch("-j 1 -S : -S one,two jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A job elsewhere ran qen beside the files that were sent, and the head
  // names the data file so; otherwise the result is what qen gives here.
  const std::string six = Get("qen-results/six-cv.txt");
  std::string expected = Direct("data/six.txt", "cv.cfg");
  if (six.find("Plik zrodlowy: ../six.txt\n") != std::string::npos) {
    const std::string local_head =
        "Plik zrodlowy: " + (dir_ / "data/six.txt").string() + "\n";
    expected.replace(expected.find(local_head), local_head.size(),
                     "Plik zrodlowy: ../six.txt\n");
  }
  EXPECT_EQ(six, expected);
  EXPECT_EQ(Get("qen-results/six-cv.txt.predictions.csv"),
            Get("direct/rows.csv"));
  EXPECT_TRUE(Exists("qen-results/nine-two.txt"));
  EXPECT_TRUE(Exists("qen-results/nine-two.txt.predictions.csv"));
  EXPECT_TRUE(Exists("qen-results/nine-two.log"));

  // A job that fails elsewhere brings back its result and its log, and no
  // predictions.
  Put("data/broken.txt", "no attributes here\n");
  Put("broken.txt", "data/broken.txt cv.cfg\n");
  const Outcome failed =
      Shell("HOME='" + (dir_ / "home").string() + "' PATH='" +
            (dir_ / "bin").string() + "':\"$PATH\" PARALLEL_SSH='" +
            (dir_ / "bin/fake-ssh").string() + "' " +
            Batch("-o failed -S one broken.txt"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "BLAD - zadanie 1 (broken-cv): qen zakonczyl sie "
            "kodem 1; zob. " +
                (dir_ / "failed/broken-cv.log").string() + "\n");
  EXPECT_EQ(Listing("failed"),
            ".qen-batch-jobs\n.qen-batch-log\nbroken-cv.log\nbroken-cv.txt\n");
}

// Other machines as real ones: an sshd of its own for each host, on a
// loopback port and in namespaces of its own (tests/batch_hosts.sh), with
// keys made for the test. Host "two" runs a qen that waits while the file
// "hold" exists, so that it can be killed in the middle of a job.
class BatchHostsTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    if (IsSkipped()) return;
    if (!Have("rsync")) GTEST_SKIP() << "rsync is not installed";
    for (const char* directory : {"bin", "slow-bin"}) {
      fs::create_directories(dir_ / directory);
      fs::create_symlink(QEN_BATCH_SCRIPT, dir_ / directory / "qen-batch");
    }
    fs::create_symlink(QEN_BINARY, dir_ / "bin/qen");
    Put_script("slow-bin/qen", "if [ -f '" + (dir_ / "hold").string() +
                                   "' ]; then\n"
                                   "  touch '" +
                                   (dir_ / "waiting-two").string() +
                                   "'\n"
                                   "  sleep 30\n"
                                   "fi\n"
                                   "exec '" +
                                   QEN_BINARY + "' \"$@\"\n");
    // The ssh of qen-batch and of rsync, with the hosts' configuration.
    Put_script("bin/ssh", "exec /usr/bin/ssh -F '" +
                              (dir_ / "hosts/ssh/config").string() +
                              "' \"$@\"\n");
    const Outcome setup = Hosts("setup");
    if (setup.status != 0) GTEST_SKIP() << "no ssh hosts: " << setup.err;
    started_ = true;
    const std::string system_path =
        ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    for (const auto& [name, path] :
         {std::pair{"one", "bin"}, std::pair{"two", "slow-bin"}}) {
      const Outcome host =
          Hosts("start", std::string(name) + " '" + (dir_ / path).string() +
                             system_path + "'");
      if (host.status != 0) GTEST_SKIP() << "no ssh host: " << host.err;
    }
    Put("jobs.txt",
        "data/six.txt cv.cfg\ndata/nine.txt\tmy configs/two.cfg\n"
        "data/six.txt\tmy configs/two.cfg\ndata/nine.txt cv.cfg\n");
  }

  void TearDown() override {
    if (started_) Hosts("stop");
    BatchTest::TearDown();
  }

  // Runs `command` of tests/batch_hosts.sh on the hosts of this test;
  // every host ends by itself after a minute.
  Outcome Hosts(const std::string& command,
                const std::string& arguments = "") const {
    return Run("QEN_TEST_HOST_SECONDS=60 sh '" + std::string(QEN_SOURCE_DIR) +
               "/tests/batch_hosts.sh' " + command + " '" +
               (dir_ / "hosts").string() + "' " + arguments);
  }

  std::string Environment() const {
    return "PATH='" + (dir_ / "bin").string() + "':\"$PATH\" QEN_REPORT='" +
           QEN_REPORT_BINARY + "' ";
  }

  // What a job on another machine writes: qen ran beside the data file
  // that was sent there.
  std::string Remote(const std::string& data, const std::string& config) {
    std::string result = Direct(data, config);
    const std::string local_head =
        "Plik zrodlowy: " + (dir_ / data).string() + "\n";
    result.replace(
        result.find(local_head), local_head.size(),
        "Plik zrodlowy: ../" + fs::path(data).filename().string() + "\n");
    return result;
  }

  void Expect_every_result() {
    std::string listing;
    for (const auto& [data, config] :
         {std::pair{"nine", "cv"}, std::pair{"nine", "two"},
          std::pair{"six", "cv"}, std::pair{"six", "two"}}) {
      const std::string job = std::string(data) + "-" + config;
      SCOPED_TRACE(job);
      EXPECT_EQ(Get("qen-results/" + job + ".txt"),
                Remote("data/" + std::string(data) + ".txt",
                       config == std::string("cv") ? "cv.cfg"
                                                   : "my configs/two.cfg"));
      EXPECT_EQ(Get("qen-results/" + job + ".txt.predictions.csv"),
                Get("direct/rows.csv"));
      listing +=
          job + ".log\n" + job + ".txt\n" + job + ".txt.predictions.csv\n";
    }
    EXPECT_EQ(Listing("qen-results"), listing);
  }

  bool started_ = false;
};

TEST_F(BatchHostsTest, JobsRunOnOtherMachinesOverSsh) {
  const Outcome run = Run(Environment() + Batch("-j 1 -S one,two jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Expect_every_result();
}

// Repetitions run elsewhere as well: the stratified files made here are
// sent to the machine that runs each job.
TEST_F(BatchHostsTest, RepetitionsRunOnOtherMachines) {
  Put("jobs.txt", "data/six.txt cv.cfg\ndata/nine.txt cv.cfg\n");
  const Outcome run = Run(
      Environment() + Batch("-j 1 -S one,two --repeat 2 --seed 3 jobs.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* data : {"six", "nine"}) {
    for (const char* seed : {"3", "4"}) {
      SCOPED_TRACE(std::string(data) + seed);
      EXPECT_EQ(
          Get("qen-results/" + std::string(data) + "-cv-s" + seed + ".txt"),
          Remote("qen-results/.qen-repeat/" + std::string(data) + "-k3-s" +
                     seed + ".txt",
                 "cv.cfg"));
    }
    EXPECT_EQ(qen_test::Lines_starting(
                  run.out,
                  (dir_ / "data" / (std::string(data) + ".txt")).string() + " ")
                  .size(),
              1u)
        << run.out;
  }
}

// Host two fails in the middle of a job: it dies, with its sshd and every
// session, or it stops answering (its processes stopped, as when the
// network cuts it off). The later jobs given to it find no sshd there, or
// one that does not answer.
class BatchHostFailureTest : public BatchHostsTest,
                             public ::testing::WithParamInterface<const char*> {
};

TEST_P(BatchHostFailureTest, TheJobsOfAFailingMachineRunOnTheOthers) {
  Put("hold", "");
  // The ssh options of the hosts' configuration give up on a host that
  // does not answer within a few seconds; a connection, after a second.
  const pid_t batch =
      Start_session("PARALLEL_SSH='ssh -o ConnectTimeout=1' " + Environment() +
                    Batch("-j 1 -S one,two jobs.txt"));
  ASSERT_GT(batch, 0);
  const bool waiting = Wait_for({"waiting-two"});
  Hosts(GetParam(), "two");
  EXPECT_EQ(Wait_session(batch, 60), 0) << Get("batch.err");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(Get("batch.err"), "");
  Expect_every_result();
}

INSTANTIATE_TEST_SUITE_P(DiesOrStopsAnswering, BatchHostFailureTest,
                         ::testing::Values("kill", "freeze"));

}  // namespace
