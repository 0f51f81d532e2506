/*
 * Checks the progress line first as text and then in whole runs. The formatting of times and of
 * the line is compared with fixed tables, without a terminal. The runs start qen on a
 * pseudo-terminal, collect the bytes it sends there and compare the files it writes with those of
 * a run without a terminal. Together they hold the rule that the line appears only on a terminal
 * that the console output does not use, and that it changes nothing in the output.
 */
#include "run/progress.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "run_util.h"

namespace qen {
namespace {

using qen_test::Config;
using qen_test::Numbered_data;

// Negative times count as 0, and seconds are rounded before they are split, so 59.6 becomes 1:00
// and not 0:60. Hours appear from 3600 on: 45296 is 12 * 3600 + 34 * 60 + 56.
TEST(ProgressTest, Durations) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"},       {-3, "0:00"},       {59.4, "0:59"},
               {59.6, "1:00"},    {754, "12:34"},     {3599, "59:59"},
               {3600, "1:00:00"}, {45296, "12:34:56"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Progress::Duration(c.seconds), c.text) << c.seconds;
  }
}

// A negative time left is unknown and shown as "?". One column stays free, so a width of 30 leaves
// 29: the label is gone by then and the end of the text is cut as well.
TEST(ProgressTest, LineNeverWrapsAndShortensTheLabelFirst) {
  const struct {
    const char* label;
    long split, splits;
    double elapsed, left;
    int width;
    const char* line;
  } cases[] = {
      {"QEN1 NN 10-fold CV", 3, 10, 12, 28, 80,
       "QEN1 NN 10-fold CV: podzial 3/10, 0:12, pozostalo ok. 0:28"},
      {"QEN2 standardowa 5-fold CV", 1, 5, 0, -1, 80,
       "QEN2 standardowa 5-fold CV: podzial 1/5, 0:00, pozostalo ?"},
      // 49 columns for the text: 40 for the counts and times, 9 of label.
      {"QEN1 NN 10-fold CV", 3, 10, 12, 28, 50,
       "QEN1 NN 1: podzial 3/10, 0:12, pozostalo ok. 0:28"},
      {"QEN1 NN 10-fold CV", 3, 10, 12, 28, 30,
       ": podzial 3/10, 0:12, pozosta"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        Progress::Line(c.label, c.split, c.splits, c.elapsed, c.left, c.width),
        c.line)
        << c.width;
  }
}

// Runs qen in `dir` with standard error on a pseudo-terminal, and standard
// output on the same terminal or in stdout.txt. Returns what reached the
// terminal.
std::string Run_on_terminal(const std::filesystem::path& dir,
                            bool stdout_on_terminal, int* status) {
  int master = -1;
  winsize size{};
  // 100 columns are enough for the texts searched for below to appear uncut.
  size.ws_col = 100;
  size.ws_row = 24;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    // After the fork the child leaves with _exit, so it neither flushes buffers copied from the
    // test nor runs its exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!stdout_on_terminal) {
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(126);
      close(out);
    }
    execl(QEN_BINARY, QEN_BINARY, "data.txt", "result.txt",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  // Without a child *status keeps the value the caller gave it, which is why callers start it at
  // -1.
  if (child < 0) return seen;
  char buffer[4096];
  for (;;) {
    // The terminal is read until the child is done and only then waited for; a child blocked on a
    // full terminal buffer would never end.
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  close(master);
  int raw = 0;
  waitpid(child, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return seen;
}

class ProgressRunTest : public qen_test::Run_fixture {
 protected:
  // Writes the input for one run. Field 22 switches the console output on, and every call rewrites
  // both files, so a test can change the setting between runs.
  void Put_run(bool console) {
    Put("data.txt", Numbered_data(60));
    // Qen1 and Qen2, standard similarity, 4-fold cross validation and
    // leave-one-out.
    std::map<int, std::string> fields = {{1, "+"},  {2, "+"},  {5, "+"},
                                         {9, "1"},  {17, "+"}, {18, "4"},
                                         {19, "+"}, {21, "-"}};
    if (console) fields[22] = "+";
    Put("qen.cfg", Config(fields));
  }
};

TEST_F(ProgressRunTest, DrawnOnTerminalAndErasedWithoutTouchingTheOutput) {
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console ? "console on" : "console off");
    Put_run(console);
    // This run without a terminal gives the output and result that the run on the terminal must
    // reproduce.
    const qen_test::Outcome plain = Qen("data.txt result.txt");
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");  // standard error is a file: no progress line
    const std::string result = Get("result.txt");

    int status = -1;
    const std::string seen = Run_on_terminal(dir_, false, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Get("stdout.txt"), plain.out);
    EXPECT_EQ(Get("result.txt"), result);
    // Each text starts with a carriage return, since the line is redrawn in place. The first and
    // last split of a method show that it is drawn from start to end.
    for (const char* text :
         {"\rQEN1 standardowa 4-fold CV: podzial 1/4, ",
          "\rQEN1 standardowa 4-fold CV: podzial 4/4, ",
          "\rQEN2 standardowa leave-one-out (60): podzial 60/60, "}) {
      EXPECT_NE(seen.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(seen.find("QEN3"), std::string::npos);
    // The last thing on the terminal erases the line.
    ASSERT_GE(seen.size(), 4u);
    // Carriage return and the erase sequence leave the cursor on an empty line for whatever is
    // printed next.
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");
  }
}

TEST_F(ProgressRunTest, LeftToTheConsoleOutputOnTheSameTerminal) {
  Put_run(true);
  int status = -1;
  const std::string seen = Run_on_terminal(dir_, true, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(seen.find("Koniec PROGRAMU!"), std::string::npos);
  // Drawing in place would mix with the lines of the console output, so no progress may appear
  // here.
  EXPECT_EQ(seen.find("podzial"), std::string::npos);

  // Without the console output the terminal shows only the progress line.
  Put_run(false);
  const std::string quiet = Run_on_terminal(dir_, true, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(quiet.find("podzial 4/4"), std::string::npos);
  EXPECT_EQ(quiet.find("Koniec"), std::string::npos);
}

}  // namespace
}  // namespace qen
