// A signal during the parts of the fast evaluation that run on several
// threads stops the run there, not after them.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "run_util.h"

namespace {

using qen_test::Config;
using qen_test::Outcome;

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
    // The signal comes a moment after the first split's files appear; the
    // trace compares with the whole CD, which takes long enough that the
    // signal finds it running (the index would finish it at once).
    const Outcome outcome =
        Run(std::string("(QEN_THREADS=2 QEN_INDEX=off '") + QEN_BINARY +
            "' data.txt out.txt & qen=$!; i=0; while [ ! -e set2.txt ] && "
            "[ $i -lt 6000 ]; do sleep 0.01; i=$((i + 1)); done; sleep 0.3; "
            "kill -" +
            std::to_string(signal_number) + " $qen; wait $qen)");
    EXPECT_EQ(outcome.status, 128 + signal_number);
    Expect_no_temporary_files();
    EXPECT_EQ(outcome.out.rfind("BLAD - przerwano sygnalem " +
                                    std::to_string(signal_number) + "\n",
                                0),
              0u);
    // Whether the signal came during the trace or (on a slow machine)
    // before it, the learner's block is not finished.
    const std::string result = Get("out.txt");
    EXPECT_EQ(result.find("Liczba przypadkow w CD"), std::string::npos);
    // What was written is whole trace lines.
    const std::size_t last = result.rfind('\n');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(last + 1, result.size());
  }
}

}  // namespace
