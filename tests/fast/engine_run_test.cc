// Whole runs that the fast evaluation serves: a nominal attribute with a
// very long value list under value statistics, in bounded memory, and data
// files whose attribute names repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace {

using qen_test::Config;
using qen_test::Outcome;

// AddressSanitizer reserves far more address space than any bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceBounded = false;
#else
constexpr bool kAddressSpaceBounded = true;
#endif

// The result file without its listings of the nominal statistics, which
// name every declared value.
std::string Without_value_listings(const std::string& result) {
  const std::string head =
      "\n-------Wykaz czestosci wystepowania wartosci nominalnych-------\n";
  const std::string tail =
      "-----------------------------Koniec wykazu---------------------------\n";
  std::string kept;
  std::size_t at = 0;
  for (;;) {
    const std::size_t begin = result.find(head, at);
    if (begin == std::string::npos) break;
    kept.append(result, at, begin - at);
    at = result.find(tail, begin) + tail.size();
  }
  kept.append(result, at);
  return kept;
}

class EngineRunTest : public qen_test::Run_fixture {};

// 30,000 declared values: a full table of their distance terms would take
// 3.6 GB. The examples use five of them, spread over the list, so the run
// must write what the same data with only those five declared writes,
// apart from the statistics listings.
TEST_F(EngineRunTest, LongValueListRunsInBoundedMemory) {
  const std::vector<std::string> used = {"w0", "w7777", "w15000", "w29998",
                                         "w29999"};
  std::string long_list;
  for (int v = 0; v < 30000; ++v) {
    long_list += (v ? ", w" : "w") + std::to_string(v);
  }
  std::string short_list;
  for (const std::string& value : used) {
    short_list += (short_list.empty() ? "" : ", ") + value;
  }
  std::string examples;
  for (int i = 0; i < 120; ++i) {
    const std::string value = i % 11 == 0   ? "?"
                              : i % 13 == 0 ? "zz"
                                            : used[(i * 7 / 3) % 5];
    examples += value + ", " + std::to_string(i % 9) + ", " +
                ((i * 5) % 7 < 3 ? "x" : "y") + "\n";
  }
  const auto data = [&](const std::string& list) {
    return "**ATTRIBUTES\ndecision: class\nbig: [" + list +
           "]\nn: (continuous)\nclass: [x, y]\n**EXAMPLES\n" + examples;
  };
  for (const char* mode : {"1", "2"}) {
    SCOPED_TRACE(std::string("statistics mode ") + mode);
    Put("qen.cfg", Config({{1, "+"},
                           {2, "+"},
                           {3, "+"},
                           {4, "+"},
                           {5, "+"},
                           {7, "90"},
                           {8, "75"},
                           {9, "1"},
                           {10, "+"},
                           {11, mode},
                           {17, "+"},
                           {18, "3"}}));
    Put("data.txt", data(long_list));
    const Outcome bounded =
        Run(std::string(kAddressSpaceBounded ? "ulimit -v 1000000 && " : "") +
            "'" + QEN_BINARY + "' data.txt result.txt");
    ASSERT_EQ(bounded.status, 0) << bounded.out << bounded.err;
    const std::string long_result = Get("result.txt");
    Put("data.txt", data(short_list));
    ASSERT_EQ(Qen("data.txt result.txt").status, 0);
    EXPECT_EQ(Without_value_listings(long_result),
              Without_value_listings(Get("result.txt")));
    EXPECT_NE(long_result.find("  Wartosc : w29999\n"), std::string::npos);
  }
}

// A thread stack larger than the address space lets no worker of the team
// start: the run goes on on its own thread, with one warning, and writes
// what a run on one thread writes.
TEST_F(EngineRunTest, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
  if (!kAddressSpaceBounded) GTEST_SKIP() << "no address-space bound here";
  std::string data = qen_test::Class_declaration(3);
  for (int i = 0; i < 90; ++i) {
    data += std::to_string((i * 37) % 17) + ", " + std::to_string(i % 5) +
            ", c" + std::to_string((i * 7) % 3) + "\n";
  }
  Put("data.txt",
      "**ATTRIBUTES\ndecision: class\na: (continuous)\n"
      "b: (integer)\n" +
          data);
  Put("qen.cfg", Config({{1, "+"},
                         {2, "+"},
                         {3, "+"},
                         {4, "+"},
                         {5, "+"},
                         {7, "90"},
                         {8, "75"},
                         {9, "1"},
                         {17, "+"},
                         {18, "3"}}));
  Put("result.txt", "an earlier result\n");
  const Outcome bounded =
      Run(std::string("ulimit -v 2000000 && ulimit -s 2100000 && "
                      "QEN_THREADS=8 QEN_SPLIT_CD=1 '") +
          QEN_BINARY + "' data.txt result.txt");
  ASSERT_EQ(bounded.status, 0) << bounded.out << bounded.err;
  EXPECT_EQ(qen_test::Lines_starting(bounded.err, "UWAGA - "),
            std::vector<std::string>{
                "UWAGA - system nie uruchomil watku 2 z 8 (brak zasobow: "
                "limit procesow lub pamieci); obliczenia ida dalej na "
                "uruchomionych (1), z tym samym wynikiem"});
  const std::string result = Get("result.txt");
  const Outcome alone = Run(std::string("QEN_THREADS=1 '") + QEN_BINARY +
                            "' data.txt result.txt");
  ASSERT_EQ(alone.status, 0);
  EXPECT_EQ(result, Get("result.txt"));
  EXPECT_EQ(bounded.out, alone.out);
}

// The fast evaluation (which counts its similarity pairs for the
// benchmarks) serves a file whose names repeat, the decision attribute's
// name among them.
TEST_F(EngineRunTest, RepeatedNamesAreServedByTheFastEvaluation) {
  Put("data.txt",
      "**ATTRIBUTES\ndecision: class\nclass: [x, y]\na: [p, q]\n"
      "a: (continuous)\nclass: [y, x]\n**EXAMPLES\n"
      "x, p, 1, y\ny, q, 2, x\nx, p, 3, x\ny, q, 1, y\n");
  Put("qen.cfg", Config({{1, "+"},
                         {5, "+"},
                         {9, "1"},
                         {10, "+"},
                         {11, "2"},
                         {17, "+"},
                         {18, "2"}}));
  const Outcome outcome = Run(std::string("QEN_COUNT_PAIRS=1 '") + QEN_BINARY +
                              "' data.txt result.txt");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("pairs "), std::string::npos) << outcome.err;
}

}  // namespace
