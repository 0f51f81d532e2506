// Qen2, Qen3 and Qen4 split each classification of their learning over
// threads by ranges of the CD once the CD is large enough. A split size of
// one example (QEN_SPLIT_CD=1) splits even the smallest CD, so that small data
// sets with ties, duplicates, missing values and nominal attributes take every
// path of the merge; each run must write what the literal evaluation writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "in_process.h"
#include "scoped_directory.h"

namespace {

namespace fs = std::filesystem;

struct Shape {
  int numeric;
  int nominal;
  int examples;
  int values;          // distinct numbers per numeric attribute: ties
  unsigned missing;    // one value in `missing` is "?" (0: none)
  unsigned duplicate;  // one example in `duplicate` repeats an earlier one
};

std::string Data(const Shape& shape, std::mt19937& random) {
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < shape.numeric; ++a) {
    text += "x" + std::to_string(a) + ": (continuous)\n";
  }
  for (int a = 0; a < shape.nominal; ++a) {
    text += "k" + std::to_string(a) + ": [p, q, r]\n";
  }
  text += "class: [c0, c1, c2]\n**EXAMPLES\n";
  std::vector<std::string> lines;
  for (int e = 0; e < shape.examples; ++e) {
    if (!lines.empty() && shape.duplicate && random() % shape.duplicate == 0) {
      lines.push_back(lines[random() % lines.size()]);
      continue;
    }
    std::string line;
    auto missing = [&] {
      return shape.missing && random() % shape.missing == 0;
    };
    for (int a = 0; a < shape.numeric; ++a) {
      line +=
          missing()
              ? "?"
              : std::to_string(random() % static_cast<unsigned>(shape.values));
      line += ", ";
    }
    for (int a = 0; a < shape.nominal; ++a) {
      line += missing() ? "?" : std::string(1, "pqr"[random() % 3]);
      line += ", ";
    }
    line += "c" + std::to_string(random() % 3) + "\n";
    lines.push_back(line);
  }
  for (const std::string& line : lines) text += line;
  return text;
}

// Qen2, Qen3 and Qen4 with both similarities, 3-fold cross validation, the
// CD listings and the detail lines.
std::string Config(int knn, int stat, int missing, const char* levels) {
  return std::string("[-] [+] [+] [+] [+] [+] ") + levels + " [" +
         std::to_string(knn) + "] [" + (stat ? "+" : "-") + "] [" +
         std::to_string(stat) + "] [" + (missing ? "+" : "-") + "] [" +
         std::to_string(missing) + "] [-] [2] [50] [+] [3] [-] [+] [+] [-]\n";
}

// The trials of split learning: every shape with knn 1, 4, 7 and 10 and
// cycling statistics modes, missing-value modes and confidence levels,
// each written into `dir` as data.txt and qen.cfg before `check` runs.
template <typename Check>
void For_each_trial(const fs::path& dir, Check check) {
  const Shape shapes[] = {
      {3, 0, 90, 3, 0, 4},     // numeric ties and duplicates
      {2, 2, 120, 5, 9, 6},    // nominal attributes, missing values
      {0, 3, 80, 1, 0, 3},     // nominal only: large top groups
      {4, 1, 150, 40, 20, 0},  // few ties
  };
  const char* levels[] = {"[90] [75]", "[55] [99]", "[70] [60]"};
  std::mt19937 random(4711);
  int trial = 0;
  for (const Shape& shape : shapes) {
    for (int knn = 1; knn <= 10; knn += 3) {
      const int stat = trial % 3;
      const int missing = shape.missing ? 1 + trial % 2 : 0;
      const std::string data = Data(shape, random);
      const std::string config = Config(knn, stat, missing, levels[trial % 3]);
      std::ofstream(dir / "data.txt", std::ios::binary) << data;
      std::ofstream(dir / "qen.cfg", std::ios::binary) << config;
      SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + config + data);
      ++trial;
      check();
    }
  }
}

TEST(SplitLearningTest, SplitClassificationsWriteWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-split");
  const fs::path& dir = scoped.path();
  For_each_trial(dir, [&dir] {
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1);
    ASSERT_EQ(literal.status, 0);
    for (const int threads : {1, 3, 7}) {
      SCOPED_TRACE(threads);
      qen::Run_options way;
      way.evaluation = qen::Evaluation_choice::automatic;
      way.threads = threads;
      way.split_cd = 1;
      const qen_test::Result fast = qen_test::Run_with(dir, way);
      ASSERT_EQ(literal.status, fast.status);
      ASSERT_EQ(literal.console, fast.console);
      ASSERT_EQ(literal.file, fast.file);
    }
  });
}

}  // namespace

namespace {

// The same trials in every way of the fast evaluation (Fast_ways) with
// each kernel form.
class SplitLearningWaysTest
    : public ::testing::TestWithParam<qen::Kernel_form> {};

TEST_P(SplitLearningWaysTest, EveryWayWritesWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-split-ways", true);
  const fs::path& dir = scoped.path();
  For_each_trial(
      dir, [&dir] { ASSERT_EQ(qen_test::Ways_disagree(dir, GetParam()), ""); });
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, SplitLearningWaysTest,
    ::testing::Values(qen::Kernel_form::kAvx2, qen::Kernel_form::kScalar),
    [](const auto& param_info) {
      return std::string(
          param_info.param == qen::Kernel_form::kScalar ? "Scalar" : "Avx2");
    });

}  // namespace

namespace {

// Qen2 with one neighbour counts a batch of examples against the CD tile
// by tile, and numeric attributes without "?" through the batch kernel
// (on the grid where the processor has one), in pieces that start from
// the bounds the pieces before them reached: a CD of more than one tile
// (1,024 examples), with ties and duplicates, and one whose values give
// sums of 0 and sums whose similarities are alike across pieces (0.0001
// against 0, a similarity of 10000 like a sum of 0; 0.0000999, above it),
// learned in every way of the fast evaluation, must write what the
// literal evaluation writes.
TEST(SplitLearningTest,
     Qen2BatchesOverSeveralTilesWriteWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-split-tiles");
  const fs::path& dir = scoped.path();
  std::mt19937 random(1234);
  std::string close =
      "**ATTRIBUTES\ndecision: class\nx: (continuous)\ny: (continuous)\n"
      "class: [c0, c1, c2]\n**EXAMPLES\n";
  const char* values[] = {"0", "0", "0.0001", "0.0000999", "1", "0.00010001"};
  for (int e = 0; e < 2500; ++e) {
    close += std::string(values[random() % 6]) + ", " + values[random() % 6] +
             ", c" + std::to_string(random() % 3) + "\n";
  }
  for (const std::string& data :
       {Data({4, 0, 3000, 30, 0, 5}, random), close}) {
    std::ofstream(dir / "data.txt", std::ios::binary) << data;
    std::ofstream(dir / "qen.cfg", std::ios::binary)
        << "[-] [+] [-] [-] [+] [-] [90] [75] [1] [-] [0] [-] [0] [-] [2] [50] "
           "[+] [3] [-] [-] [+] [-]\n";
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1, true);
    ASSERT_EQ(literal.status, 0);
    // The CD of each fold outgrows a tile.
    const std::string count = "Liczba przypadkow w CD : ";
    int folds = 0;
    for (std::size_t at = literal.file.find(count); at != std::string::npos;
         at = literal.file.find(count, at + 1), ++folds) {
      ASSERT_GT(std::stol(literal.file.substr(at + count.size())), 1024);
    }
    ASSERT_EQ(folds, 3);
    for (const qen::Kernel_form kernel :
         {qen::Kernel_form::kAvx2, qen::Kernel_form::kScalar}) {
      ASSERT_EQ(qen_test::Ways_disagree(dir, literal, kernel), "");
    }
  }
}

}  // namespace

namespace {

// Qen3 and Qen4 with one neighbour and the standard similarity vote and
// update the records from the sums, and leave out the groups of a block of
// the CD (512 examples) past the bound of its most similar acceptable node.
// Values of x whose sums differ and whose similarities do not (the
// squares of 0.9999995 and 0.9999996 against 0; of 0.0001, a similarity of
// 10000 like a sum of 0; of 0.0000999, above it), noisy classes, so that
// the CD outgrows a block, in every way of the fast evaluation.
TEST(SplitLearningTest, Qen3AndQen4FromSumsWriteWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-split-sums");
  const fs::path& dir = scoped.path();
  std::mt19937 random(2718);
  const char* close[] = {"0",         "0",          "0",         "1",
                         "0.0001",    "0.0000999",  "0.9999995", "0.9999996",
                         "0.9999990", "0.9999989",  "0.9999961", "0.9999960",
                         "?",         "0.00010001", "0.9999995", "0"};
  std::string data =
      "**ATTRIBUTES\ndecision: class\nx: (continuous)\nz: (integer)\n"
      "k: [p, q]\nclass: [c0, c1, c2]\n**EXAMPLES\n";
  for (int e = 0; e < 1500; ++e) {
    data += std::string(close[random() % 16]) + ", " +
            (random() % 4 == 0 ? std::to_string(random() % 10) : "0") + ", " +
            "pq"[random() % 2] + ", c" + std::to_string(random() % 3) + "\n";
  }
  std::ofstream(dir / "data.txt", std::ios::binary) << data;
  for (const char* levels : {"[55] [99]", "[90] [75]"}) {
    SCOPED_TRACE(levels);
    std::ofstream(dir / "qen.cfg", std::ios::binary)
        << "[-] [-] [+] [+] [+] [-] " << levels
        << " [1] [-] [0] [-] [0] [-] [2] [50] [+] [2] [-] [-] [+] [-]\n";
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1, true);
    ASSERT_EQ(literal.status, 0);
    // Qen4's count line: the CD before the final sweep.
    const std::string count = "Liczba przypadkow w CD: ";
    const std::size_t at = literal.file.find(count);
    ASSERT_NE(at, std::string::npos);
    if (std::string(levels) == "[55] [99]") {
      ASSERT_GT(std::stol(literal.file.substr(at + count.size())), 512);
    }
    for (const qen::Kernel_form kernel :
         {qen::Kernel_form::kAvx2, qen::Kernel_form::kScalar}) {
      ASSERT_EQ(qen_test::Ways_disagree(dir, literal, kernel), "");
    }
  }
}

}  // namespace

namespace {

// Qen3 with one neighbour on numeric attributes without "?" sums a batch of
// examples against the CD by the batch kernel, keeps for each only the CD
// examples that can stand in its top group under a guess of which are
// acceptable, and classifies from those and the examples added since,
// going the whole way where they cannot settle it. Trials against the
// literal evaluation in every way: x takes values whose sums differ and
// whose similarities do not (as above) and sums of 0; t values whose
// squares are subnormal; u many ties; the classes noisy (a CD of many
// blocks, removals), or one class (no node ever acceptable, so every
// example goes the whole way), or an attribute whose values span nearly
// the whole range of a float (its difference past it); nearly every value 0
// (more CD examples of the highest similarity than the batch keeps for an
// example, which then goes the whole way); and with four neighbours (no
// batch either).
TEST(SplitLearningTest, Qen3BatchesWriteWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-split-batches");
  const fs::path& dir = scoped.path();
  const char* close[] = {"0",          "0",         "0",         "1",
                         "0.0001",     "0.0000999", "0.9999995", "0.9999996",
                         "0.9999990",  "0.9999989", "0.9999961", "0.9999960",
                         "0.00010001", "0.9999995", "0.5",       "0"};
  const char* tiny[] = {"0", "1e-23", "3e-23", "1.5e-22", "1e-20", "1"};
  struct Trial {
    int examples;
    int classes;
    bool overflow;
    bool zeros;
    int knn;
    const char* levels;
  };
  const Trial trials[] = {
      {2400, 3, false, false, 1, "[55] [99]"},
      {2400, 3, false, false, 1, "[90] [75]"},
      {600, 1, false, false, 1, "[90] [75]"},
      {600, 3, true, false, 1, "[70] [60]"},
      {3000, 3, false, true, 1, "[55] [99]"},
      {600, 3, false, false, 4, "[70] [60]"},
  };
  std::mt19937 random(31415);
  for (const Trial& trial : trials) {
    std::string data =
        "**ATTRIBUTES\ndecision: class\nx: (continuous)\nz: (integer)\n"
        "t: (continuous)\nu: (continuous)\n";
    if (trial.overflow) data += "w: (continuous)\n";
    data += "class: [c0, c1, c2]\n**EXAMPLES\n";
    for (int e = 0; e < trial.examples; ++e) {
      if (trial.zeros && random() % 50 != 0) {
        data += "0, 0, 0, 0, c" + std::to_string(random() % 3) + "\n";
        continue;
      }
      data += std::string(close[random() % 16]) + ", " +
              (random() % 4 == 0 ? std::to_string(random() % 10) : "0") + ", " +
              tiny[random() % 6] + ", " + std::to_string(random() % 30) + ", ";
      if (trial.overflow) {
        data += e % 2 == 0 ? "-3e38, " : "3e38, ";
      }
      data += "c" +
              std::to_string(random() % static_cast<unsigned>(trial.classes)) +
              "\n";
    }
    std::ofstream(dir / "data.txt", std::ios::binary) << data;
    std::ofstream(dir / "qen.cfg", std::ios::binary)
        << "[-] [-] [+] [-] [+] [-] " << trial.levels << " [" << trial.knn
        << "] [-] [0] [-] [0] [-] [2] [50] [+] [2] [-] [-] [+] [-]\n";
    SCOPED_TRACE(std::to_string(trial.examples) + " examples, " +
                 std::to_string(trial.classes) + " classes, " + trial.levels);
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1, true);
    ASSERT_EQ(literal.status, 0);
    if (trial.classes == 3 && trial.knn == 1 && !trial.overflow &&
        !trial.zeros) {
      // The CD of the first fold, after the final sweep, outgrows the
      // first blocks of a batch.
      const std::string count = "Liczba przypadk\363w w CD: ";
      const std::size_t at = literal.file.find(count);
      ASSERT_NE(at, std::string::npos);
      ASSERT_GT(std::stol(literal.file.substr(at + count.size())), 200);
    }
    for (const qen::Kernel_form kernel :
         {qen::Kernel_form::kAvx2, qen::Kernel_form::kScalar}) {
      ASSERT_EQ(qen_test::Ways_disagree(dir, literal, kernel), "");
    }
  }
}

}  // namespace
