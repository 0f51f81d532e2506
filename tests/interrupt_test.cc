// A signal during the parts of the fast evaluation that run on several
// threads stops the run there, not after them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "run_util.h"

namespace {

using qen_test::Config;

class InterruptTest : public qen_test::Run_fixture {};

// Qen1's trace of the first fold of 200,000 examples compares 5 * 10^9
// pairs, far longer on two threads than the wait before the signal: the
// learner's block must end at the signal, without its closing count.
TEST_F(InterruptTest, SignalStopsTheParallelTrace) {
  std::string data =
      "**ATTRIBUTES\ndecision: class\na: (continuous)\nb: (continuous)\n"
      "class: [x, y]\n**EXAMPLES\n";
  for (int i = 0; i < 200000; ++i) {
    data += std::to_string(i % 997) + ", " + std::to_string((i * 7) % 991) +
            (i % 3 ? ", x\n" : ", y\n");
  }
  Put("data.txt", data);
  Put("qen.cfg", Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "2"}}));
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(99);
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_WRONLY);
      dup2(out, 1);
      dup2(null, 2);
      setenv("QEN_THREADS", "2", 1);
      execl(QEN_BINARY, "qen", "data.txt", "out.txt", nullptr);
      _exit(98);
    }
    for (int i = 0; i < 6000 && !Exists("set2.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, signal_number);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 128 + signal_number);
    Expect_no_temporary_files();
    EXPECT_EQ(Get("stdout.txt").rfind("BLAD - przerwano sygnalem " +
                                          std::to_string(signal_number) + "\n",
                                      0),
              0u);
    const std::string result = Get("out.txt");
    EXPECT_NE(result.find("---------przetwarzanie algorytmu QEN1-------------\n"),
              std::string::npos);
    EXPECT_EQ(result.find("Liczba przypadkow w CD"), std::string::npos);
    // What was written is whole trace lines.
    const std::size_t last = result.rfind('\n');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(last + 1, result.size());
  }
}

}  // namespace
