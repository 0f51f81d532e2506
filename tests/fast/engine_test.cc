// The fast evaluation must write exactly what the literal readers and
// learners write: random small data sets (numeric and nominal attributes,
// ties, missing, undeclared and odd values) under random settings, each run
// both ways and compared byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/output.h"
#include "core/scanner.h"
#include "core/splitting.h"
#include "fast/engine.h"
#include "fast/parallel.h"
#include "in_process.h"
#include "run_util.h"
#include "scoped_directory.h"

namespace {

namespace fs = std::filesystem;

std::string Random_data(std::mt19937& random) {
  const int numeric = 1 + static_cast<int>(random() % 3);
  const int nominal = static_cast<int>(random() % 3);
  const int examples = 4 + static_cast<int>(random() % 30);
  const int classes = 2 + static_cast<int>(random() % 2);
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < numeric; ++a) {
    text += "n" + std::to_string(a) +
            (a == 2 ? ": (integer)\n" : ": (continuous)\n");
  }
  for (int a = 0; a < nominal; ++a) {
    text += "v" + std::to_string(a) + ": [p, q, r]\n";
  }
  if (random() % 3 == 0) text += "id: (omitt)\n";
  const bool omitted = text.find("(omitt)") != std::string::npos;
  text += qen_test::Class_declaration(classes);
  for (int e = 0; e < examples; ++e) {
    for (int a = 0; a < numeric; ++a) {
      const unsigned roll = random() % 20;
      if (roll == 0) {
        text += "?";
      } else if (roll == 1) {
        text += "2.";  // a full stop the reader removes
      } else {
        text += std::to_string(random() % 5) + (roll % 3 ? "" : ".5");
      }
      text += ", ";
    }
    for (int a = 0; a < nominal; ++a) {
      const unsigned roll = random() % 12;
      text += roll == 0   ? "?"
              : roll == 1 ? "s"
                          : std::string(1, "pqr"[random() % 3]);
      text += ", ";
    }
    if (omitted) text += "id" + std::to_string(e) + ", ";
    text += "c" + std::to_string(random() % classes) + "\n";
  }
  return text;
}

// Many nominal attributes of few values (so that the sums are counted by
// bits), sometimes one of 70 values, a numeric one for the NN form, an
// "omitt" one; "?" and undeclared values in the examples and rows that are
// "?" throughout, and few distinct rows, so that ties are many.
std::string Nominal_data(std::mt19937& random) {
  const int nominal = 18 + static_cast<int>(random() % 60);
  const bool wide = random() % 3 == 0;
  const bool numeric = random() % 3 == 0;
  const int examples = 8 + static_cast<int>(random() % 40);
  const int classes = 2 + static_cast<int>(random() % 2);
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < nominal; ++a) {
    text += "v" + std::to_string(a) + ": [";
    const int values = wide && a == 0 ? 70 : 1 + a % 3;
    for (int v = 0; v < values; ++v)
      text += (v ? ", w" : "w") + std::to_string(v);
    text += "]\n";
  }
  if (numeric) text += "n: (integer)\n";
  if (random() % 3 == 0) text += "id: (omitt)\n";
  const bool omitted = text.find("(omitt)") != std::string::npos;
  text += qen_test::Class_declaration(classes);
  for (int e = 0; e < examples; ++e) {
    const bool missing = random() % 10 == 0;
    for (int a = 0; a < nominal; ++a) {
      const unsigned roll = random() % 16;
      const int values = wide && a == 0 ? 70 : 1 + a % 3;
      text += missing || roll == 0 ? "?"
              : roll == 1          ? "s"
                                   : "w" + std::to_string(random() % values);
      text += ", ";
    }
    if (numeric) text += missing ? "?, " : std::to_string(random() % 4) + ", ";
    if (omitted) text += "id" + std::to_string(e) + ", ";
    text += "c" + std::to_string(random() % classes) + "\n";
  }
  return text;
}

// Nominal attributes of 2 to 20 declared values, so that the value
// statistics' table rows are of every length the kernel reads in its own
// way (up to 8 indices, up to 16, more), with values never counted, values
// that are not declared, "?", one class at times, and enough examples that
// the CD is read in blocks of sixteen for several test examples at once.
std::string Table_data(std::mt19937& random) {
  const int numeric = static_cast<int>(random() % 3);
  const int nominal = 1 + static_cast<int>(random() % 4);
  const int examples = 20 + static_cast<int>(random() % 70);
  const int classes = 1 + static_cast<int>(random() % 3);
  const int sizes[] = {2, 5, 9, 14, 20};
  std::vector<int> values(static_cast<std::size_t>(nominal));
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < numeric; ++a)
    text += "n" + std::to_string(a) + ": (continuous)\n";
  for (int a = 0; a < nominal; ++a) {
    const int count = sizes[random() % 5];
    values[static_cast<std::size_t>(a)] = count;
    text += "v" + std::to_string(a) + ": [";
    for (int v = 0; v < count; ++v)
      text += (v ? ", w" : "w") + std::to_string(v);
    text += "]\n";
  }
  text += qen_test::Class_declaration(classes);
  for (int e = 0; e < examples; ++e) {
    for (int a = 0; a < numeric; ++a) {
      text += random() % 15 == 0 ? "?" : std::to_string(random() % 7);
      text += ", ";
    }
    for (int a = 0; a < nominal; ++a) {
      const unsigned roll = random() % 16;
      // The values past the first half are rare, the last never drawn.
      const int count = values[static_cast<std::size_t>(a)];
      const int half = std::max(count / 2, 1);
      const int v = roll < 12
                        ? static_cast<int>(random() % half)
                        : static_cast<int>(random() % std::max(count - 1, 1));
      text += roll == 14 ? "?" : roll == 15 ? "u" : "w" + std::to_string(v);
      text += ", ";
    }
    text += "c" + std::to_string(random() % classes) + "\n";
  }
  return text;
}

// Numeric attributes of few values, a nominal one at times, "?" and rows
// repeated many times (so that the tree's searches give up on some of a
// fold's examples), one class at times: for Qen1's cross validation of many
// folds, where each fold's CD is the data less one run of examples.
std::string Fold_data(std::mt19937& random) {
  const int numeric = 1 + static_cast<int>(random() % 3);
  const bool nominal = random() % 3 == 0;
  const int examples = 12 + static_cast<int>(random() % 60);
  const int classes = 1 + static_cast<int>(random() % 3);
  const int spread = 2 + static_cast<int>(random() % 6);
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < numeric; ++a)
    text += "n" + std::to_string(a) + ": (continuous)\n";
  if (nominal) text += "v: [p, q, r]\n";
  text += qen_test::Class_declaration(classes);
  std::string repeated;
  for (int e = 0; e < examples; ++e) {
    if (!repeated.empty() && random() % 3 == 0) {
      text += repeated;
      continue;
    }
    std::string line;
    for (int a = 0; a < numeric; ++a) {
      line += random() % 12 == 0 ? "?" : std::to_string(random() % spread);
      line += ", ";
    }
    if (nominal) line += std::string(1, "pqr"[random() % 3]) + ", ";
    line += "c" + std::to_string(random() % classes) + "\n";
    if (random() % 4 == 0) repeated = line;
    text += line;
  }
  return text;
}

// Qen1 (with Qen2 at times) in cross validation of 2 to 24 folds, leave-one-out
// at times, without value statistics and missing-value treatment: one to
// five neighbours, the NN similarity at times, detail lines or not.
std::string Fold_config(std::mt19937& random) {
  auto flag = [&](unsigned odds) { return random() % odds == 0 ? "+" : "-"; };
  std::string text;
  text += "[+] [" + std::string(flag(4)) + "] [-] [-]\n";
  text += "[+] [" + std::string(flag(4)) + "]\n[90] [75]\n";
  text += "[" + std::to_string(1 + random() % 5) + "]\n";
  text += "[-] [0]\n[-] [0]\n";
  text += "[" + std::string(flag(4)) + "] [2] [70]\n";
  text += "[+] [" + std::to_string(2 + random() % 23) + "]\n";
  text += "[" + std::string(flag(4)) + "]\n[-]\n[" + flag(2) + "]\n[-]\n";
  return text;
}

// With `statistics`, value statistics are on (mode 1 or 2).
std::string Random_config(std::mt19937& random, bool statistics = false) {
  auto flag = [&](unsigned odds) { return random() % odds == 0 ? "-" : "+"; };
  const unsigned stat = statistics ? 1 + random() % 2 : random() % 3;
  const unsigned missing = random() % 3;
  const char* levels[] = {"55", "70", "90", "99", "65"};
  std::string text;
  text += "[" + std::string(flag(2)) + "] [" + flag(2) + "] [" + flag(2) +
          "] [" + flag(2) + "]\n";
  text += "[+] [" + std::string(flag(2)) + "]\n";
  text += "[" + std::string(levels[random() % 5]) + "] [" +
          levels[random() % 5] + "]\n";
  text += "[" + std::to_string(1 + random() % 10) + "]\n";
  text += "[" + std::string(stat ? "+" : "-") + "] [" + std::to_string(stat) +
          "]\n";
  text += "[" + std::string(missing ? "+" : "-") + "] [" +
          std::to_string(missing) + "]\n";
  text += "[" + std::string(flag(2)) + "] [2] [" +
          std::to_string(random() % 101) + "]\n";
  text += "[+] [" + std::to_string(1 + random() % 5) + "]\n";
  text += "[" + std::string(flag(3)) + "]\n[+]\n[+]\n[+]\n";
  return text;
}

}  // namespace

namespace {

// Large enough that the trace of Qen1 and the test run on several threads:
// the merged output must still be exactly the literal one, ties included.
TEST(EngineTest, ParallelPartsWriteWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-engine", true);
  const fs::path& dir = scoped.path();
  std::mt19937 random(99);
  std::string data = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < 8; ++a)
    data += "x" + std::to_string(a) + ": (continuous)\n";
  data += "class: [p, q, r]\n**EXAMPLES\n";
  for (int e = 0; e < 1500; ++e) {
    for (int a = 0; a < 8; ++a) {
      data += std::to_string(random() % 6) + "." +
              std::to_string(random() % 2) + ", ";
    }
    data += std::string(1, "pqr"[random() % 3]) + "\n";
  }
  std::ofstream(dir / "data.txt", std::ios::binary) << data;
  for (const char* knn : {"1", "3"}) {
    SCOPED_TRACE(knn);
    std::ofstream(dir / "qen.cfg", std::ios::binary)
        << "[+] [-] [-] [-] [+] [+] [90] [75] [" << knn
        << "] [-] [0] [-] [0] [-] [2] [50] [+] [2] [-] [-] [+] [-]\n";
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1, true);
    const qen_test::Result fast = qen_test::Run_in(dir, false, 4, true);
    const qen_test::Result alone = qen_test::Run_in(dir, false, 1, true);
    ASSERT_EQ(literal.status, 0);
    ASSERT_EQ(literal.file, fast.file);
    ASSERT_EQ(literal.predictions, fast.predictions);
    ASSERT_EQ(alone.predictions, fast.predictions);
    ASSERT_EQ(qen_test::Rows_disagree(literal.file, literal.predictions), "");
  }
}

}  // namespace

namespace {

// Data files whose attribute names repeat: two nominal attributes, a
// numeric and a nominal one, a second attribute with the decision
// attribute's name before or after it; and a nominal attribute with a value
// list long enough that its distance terms are worked out on demand.
std::string Namesake_data(std::mt19937& random) {
  struct Declared {
    std::string name;
    std::vector<std::string> values;  // empty: numeric
  };
  const bool long_list = random() % 2 == 0;
  std::vector<std::string> many;
  const int count = long_list ? 1030 + static_cast<int>(random() % 40) : 12;
  for (int v = 0; v < count; ++v) many.push_back("w" + std::to_string(v));
  std::vector<Declared> attributes = {
      {random() % 3 == 0 ? "v0" : "n0", {}},
      {"v0", {"p", "q", "r"}},
      {random() % 2 ? "v0" : "v1", {"r", "s", "p"}},
      {random() % 3 == 0 ? "v0" : "many", many},
      {"class", {"c0", "c1", "c2"}}};
  if (random() % 2) attributes.push_back({"class", {"c2", "c0", "x"}});
  std::shuffle(attributes.begin(), attributes.end(), random);
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (const Declared& at : attributes) {
    text += at.name + ": ";
    if (at.values.empty()) {
      text += "(continuous)\n";
      continue;
    }
    text += "[";
    for (std::size_t v = 0; v < at.values.size(); ++v) {
      text += (v ? ", " : "") + at.values[v];
    }
    text += "]\n";
  }
  text += "**EXAMPLES\n";
  const int examples = 4 + static_cast<int>(random() % 30);
  for (int e = 0; e < examples; ++e) {
    for (std::size_t a = 0; a < attributes.size(); ++a) {
      const auto& values = attributes[a].values;
      const unsigned roll = random() % 14;
      if (a > 0) text += ", ";
      if (values.empty()) {
        text += roll == 0 ? "?" : std::to_string(random() % 4);
      } else if (roll == 0) {
        text += "?";
      } else if (roll == 1) {
        text += "zz";  // declared nowhere
      } else {
        // Mostly a few values, so that they are counted more than once.
        const std::size_t range = roll == 2 ? values.size() : 4;
        text += values[random() % std::min(range, values.size())];
      }
    }
    text += "\n";
  }
  return text;
}

// Qen2 to Qen4's classifications split over threads even on the smallest
// CD, on two to four threads: the class counts of a decision name declared
// twice.
TEST(EngineTest, RepeatedNamesWithSplitLearningWriteWhatTheLiteralOneWrites) {
  const qen_test::Scoped_directory scoped("qen-engine", true);
  const fs::path& dir = scoped.path();
  std::mt19937 random(17);
  for (int trial = 0; trial < 20; ++trial) {
    const std::string data = Namesake_data(random);
    const std::string config = Random_config(random);
    std::ofstream(dir / "data.txt", std::ios::binary) << data;
    std::ofstream(dir / "qen.cfg", std::ios::binary) << config;
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + config + data);
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1, true);
    qen::Run_options way;
    way.evaluation = qen::Evaluation_choice::automatic;
    way.threads = 2 + trial % 3;
    way.split_cd = 1;
    const qen_test::Result fast = qen_test::Run_with(dir, way, true);
    ASSERT_EQ(literal.status, fast.status);
    ASSERT_EQ(literal.console, fast.console);
    ASSERT_EQ(literal.file, fast.file);
    ASSERT_EQ(literal.predictions, fast.predictions);
  }
}

}  // namespace

namespace {

// The temporary files of a split: the literal evaluation copies the example
// lines of the data file, the fast one writes them from its codes. A value
// that still ends in a full stop after the reader removed one ("2.." read
// as "2."), empty values, missing ones, an example over two lines and
// comments must all come out as the copy writes them. The examples after
// the first few span several of the blocks that the codes and the lines
// are made in side by side, with such values on every side of the seams.
TEST(EngineTest, SplitFilesHoldWhatTheDataFileCopyHolds) {
  std::string data =
      "**ATTRIBUTES\ndecision: class\nn: (continuous)\nv: [p, q., ?]\n"
      "class: [c0, c1]\n**EXAMPLES\n"
      "2.., p, c0\n"
      "2., q.., c1  ! a comment\n"
      "., .., c0.\n"
      "?., ..., c1..\n"
      "# a comment line\n"
      "7.5...,\n  p, c0\n"
      "?, ?, c1\n"
      "1234567.25.., q.., c1\n"
      "12345678., p, c0\n";
  const std::size_t more = 40000;
  for (std::size_t i = 0; i < more; ++i) {
    data += std::to_string(i % 1000) + (i % 7 == 0 ? ".5.." : ".5") + ", " +
            (i % 5 == 0 ? "q.." : "p") + ", c" + std::to_string(i % 2) +
            (i % 3 == 0 ? "\r\n" : "\n");
  }
  const std::size_t examples = 8 + more;
  std::vector<qen::Training_mask> masks = {
      qen::Training_mask(examples, 1), qen::Training_mask(examples, 0),
      qen::Fold_mask(static_cast<long>(examples), 2, 3)};
  for (std::size_t i = 0; i < examples; i += 2) masks[2][i] ^= 1;
  qen::TExample_Base literal_base;
  qen::TExample_Base fast_base;
  qen::Scanner literal_data("data.txt", data);
  qen::Scanner fast_data("data.txt", data);
  std::string error;
  for (auto [base, scanner] : {std::pair{&literal_base, &literal_data},
                               std::pair{&fast_base, &fast_data}}) {
    ASSERT_TRUE(qen::Read_attributes(*scanner, *base, &error)) << error;
    ASSERT_TRUE(qen::Get_range(*scanner, *base, &error)) << error;
  }
  // The same coded from the values kept by a walk in pieces on threads.
  qen::TExample_Base placed_base;
  qen::Scanner placed_data("data.txt", data);
  qen::Example_places places;
  qen::Range_walk walk;
  walk.piece_bytes = 997;
  walk.places = &places;
  walk.run = [](std::size_t pieces,
                const std::function<void(std::size_t)>& work) {
    qen::Parallel_for(pieces, 3, [&work](std::size_t i, int) { work(i); });
  };
  ASSERT_TRUE(qen::Read_attributes(placed_data, placed_base, &error)) << error;
  ASSERT_TRUE(qen::Get_range(placed_data, placed_base, &error, nullptr, nullptr,
                             nullptr, &walk))
      << error;
  ASSERT_GT(places.pieces.size(), 100u);
  ASSERT_EQ(literal_base.Number_test_examples, static_cast<long>(examples));
  qen::Run_settings settings;
  settings.threads = 2;
  qen::Engine engine(fast_base, fast_data, settings);
  qen::Engine placed(placed_base, placed_data, settings, nullptr, &places);
  for (std::size_t m = 0; m < masks.size(); ++m) {
    SCOPED_TRACE("mask " + std::to_string(m));
    qen::Sink literal1, literal2, fast1, fast2;
    ASSERT_TRUE(qen::Write_split(literal_data, literal1, literal2,
                                 literal_base.Number_attrib, masks[m], &error));
    ASSERT_TRUE(engine.Write_split(masks[m], fast1, fast2, &error));
    EXPECT_EQ(literal1.text(), fast1.text());
    EXPECT_EQ(literal2.text(), fast2.text());
    qen::Sink placed1, placed2;
    ASSERT_TRUE(placed.Write_split(masks[m], placed1, placed2, &error));
    EXPECT_EQ(literal1.text(), placed1.text());
    EXPECT_EQ(literal2.text(), placed2.text());
  }
}

}  // namespace

namespace {

// Random data files, and files of repeated names and long value lists,
// each under a random configuration, run literally and in every way of the
// fast evaluation (Fast_ways) with each kernel form, the AVX2 one on a
// processor that has it: every way must write the literal bytes and
// predictions. The literal run is made once for both kernel forms, with
// predictions and without them too: the predictions change nothing else,
// and their rows agree with the test trace. Each family is cut into shards
// of trials that run as tests of their own.
struct Family {
  const char* name;
  unsigned seed;
  int trials;
  int shards;
  std::string (*make_data)(std::mt19937&);
  bool statistics;  // configurations with value statistics on
  // Configurations of Fold_config instead of Random_config.
  bool folds;
};
const Family kFamilies[] = {
    {"RandomData", 2024, 150, 16, Random_data, false, false},
    {"RepeatedNames", 7, 80, 25, Namesake_data, false, false},
    {"NominalCounts", 25, 60, 10, Nominal_data, false, false},
    {"TableData", 31, 48, 12, Table_data, true, false},
    {"FoldTests", 43, 60, 10, Fold_data, false, true},
};

struct Ways_shard {
  const Family* family;
  int shard;
};

std::vector<Ways_shard> All_shards() {
  std::vector<Ways_shard> shards;
  for (const Family& family : kFamilies) {
    for (int shard = 0; shard < family.shards; ++shard) {
      shards.push_back({&family, shard});
    }
  }
  return shards;
}

void PrintTo(const Ways_shard& p, std::ostream* os) {
  *os << p.family->name << " shard " << p.shard;
}

class EngineWaysTest : public ::testing::TestWithParam<Ways_shard> {};

TEST_P(EngineWaysTest, EveryWayWritesWhatTheLiteralOneWrites) {
  const Ways_shard& p = GetParam();
  const qen_test::Scoped_directory scoped("qen-ways", true);
  const fs::path& dir = scoped.path();
  std::mt19937 random(p.family->seed);
  for (int trial = 0; trial < p.family->trials; ++trial) {
    const std::string data = p.family->make_data(random);
    const std::string config =
        p.family->folds ? Fold_config(random)
                        : Random_config(random, p.family->statistics);
    if (trial % p.family->shards != p.shard) continue;
    std::ofstream(dir / "data.txt", std::ios::binary) << data;
    std::ofstream(dir / "qen.cfg", std::ios::binary) << config;
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + config + data);
    const qen_test::Result literal = qen_test::Run_in(dir, true, 1, true);
    const qen_test::Result plain = qen_test::Run_in(dir, true, 1);
    ASSERT_EQ(plain.status, literal.status);
    ASSERT_EQ(plain.console, literal.console);
    ASSERT_EQ(plain.warnings, literal.warnings);
    ASSERT_EQ(plain.file, literal.file);
    if (literal.status == 0) {
      ASSERT_EQ(qen_test::Rows_disagree(literal.file, literal.predictions), "");
    }
    for (const qen::Kernel_form kernel :
         {qen::Kernel_form::kAvx2, qen::Kernel_form::kScalar}) {
      ASSERT_EQ(qen_test::Ways_disagree(dir, literal, kernel), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shards, EngineWaysTest, ::testing::ValuesIn(All_shards()),
    [](const ::testing::TestParamInfo<Ways_shard>& param_info) {
      return param_info.param.family->name +
             std::to_string(param_info.param.shard);
    });

}  // namespace
