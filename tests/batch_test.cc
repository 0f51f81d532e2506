// The batch runner, as a process over GNU parallel: jobs in directories of
// their own, result files collected under names made from the data file and
// the configuration, one report over all of them, and clear messages for a
// bad jobs file or a failing job.
#include <gtest/gtest.h>

#include <cstdlib>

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
    Put("cv.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"},
                          {18, "3"}}));
    Put("my configs/two.cfg",
        Config({{1, "+"}, {2, "+"}, {5, "+"}, {6, "+"}, {9, "1"},
                {17, "+"}, {18, "3"}, {21, "-"}}));
  }

  // Runs `command` in the directory, with the build's programs.
  Outcome Shell(const std::string& command) const {
    return Run(std::string("QEN='") + QEN_BINARY + "' QEN_REPORT='" +
               QEN_REPORT_BINARY + "' " + command);
  }

  std::string Batch(const std::string& arguments) const {
    return std::string("'") + QEN_BATCH_SCRIPT + "' " + arguments;
  }

  // What qen writes when run by hand in a directory of its own.
  std::string Direct(const std::string& data, const std::string& config) {
    fs::create_directories(dir_ / "direct");
    fs::copy_file(dir_ / config, dir_ / "direct/qen.cfg",
                  fs::copy_options::overwrite_existing);
    const Outcome run = Shell("cd direct && '" + std::string(QEN_BINARY) +
                              "' '" + (dir_ / data).string() +
                              "' result.txt");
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
  EXPECT_EQ(Get("qen-results/six-cv.txt"), Direct("data/six.txt", "cv.cfg"));
  EXPECT_EQ(Get("qen-results/six-cv-2.txt"), Get("qen-results/six-cv.txt"));
  EXPECT_EQ(Get("qen-results/nine-two.txt"),
            Direct("data/nine.txt", "my configs/two.cfg"));
  EXPECT_TRUE(Exists("qen-results/nine-two.log"));
  // No job directory, no temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(dir_ / "qen-results")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".txt") || name.ends_with(".log")) << name;
  }

  // The table is the report over the three result files.
  const Outcome report = Shell(
      "'" + std::string(QEN_REPORT_BINARY) + "' --config '" +
      (dir_ / "cv.cfg").string() + "' '" + results + "/six-cv.txt' " +
      "--config '" + (dir_ / "my configs/two.cfg").string() + "' '" +
      results + "/nine-two.txt' --config '" + (dir_ / "cv.cfg").string() +
      "' '" + results + "/six-cv-2.txt'");
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(run.out, report.out);
}

TEST_F(BatchTest, BadJobsFilesAreRefusedBeforeAnythingRuns) {
  const struct {
    const char* jobs;
    const char* message;
  } cases[] = {
      {"data/six.txt cv.cfg\ndata/six.txt cv.cfg extra\n",
       "BLAD - jobs.txt:2: oczekiwano 2 pol (plik danych, plik "
       "konfiguracji), znaleziono 3\n"},
      {"data/six.txt\n",
       "BLAD - jobs.txt:1: oczekiwano 2 pol (plik danych, plik "
       "konfiguracji), znaleziono 1\n"},
      {"# only a comment\n\n", "BLAD - jobs.txt: brak zadan\n"},
      {"data/none.txt cv.cfg\n",
       "BLAD - jobs.txt:1: nie mozna czytac pliku danych data/none.txt\n"},
      {"data/six.txt none.cfg\n",
       "BLAD - jobs.txt:1: nie mozna czytac pliku konfiguracji none.cfg\n"},
  };
  for (const auto& c : cases) {
    Put("jobs.txt", c.jobs);
    const Outcome run = Shell(Batch("-o out jobs.txt"));
    EXPECT_EQ(run.status, 1) << c.jobs;
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(Exists("out/six-cv.txt")) << c.jobs;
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
  const Outcome other =
      Shell("PATH='" + (dir_ / "other").string() + "':\"$PATH\" " +
            Batch("jobs.txt"));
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
}

TEST_F(BatchTest, AJobThatEndsWellWithoutAResultIsAFailure) {
  Put("jobs.txt", "data/six.txt cv.cfg\n");
  const Outcome run = Run("QEN=true " + Batch("jobs.txt"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "BLAD - zadanie 1 (six-cv): brak pliku wynikowego " +
                         (dir_ / "qen-results/six-cv.txt").string() + "\n");
  EXPECT_EQ(run.out, "");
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
  const Outcome run = Shell("HOME='" + (dir_ / "home").string() +
                            "' PATH='" + (dir_ / "bin").string() +
                            "':\"$PATH\" PARALLEL_SSH='" +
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
  EXPECT_TRUE(Exists("qen-results/nine-two.txt"));
  EXPECT_TRUE(Exists("qen-results/nine-two.log"));
}

}  // namespace
