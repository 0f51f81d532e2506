// The index over the CD must pass over only examples that cannot vote:
// data sets built to make pruning hard (many duplicates and exact ties at
// the top, normalised values one unit in the last place apart, whose sums
// give similarities above that of a sum of 0, missing values, nominal
// attributes), under every learner, both similarity functions and 1 to 10
// neighbours, each run literally, fast without the index and fast with the
// index on every CD size, and compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "run_util.h"

namespace {

using qen_test::Outcome;

// The values of one numeric attribute are drawn from one of these pools.
const std::vector<std::vector<std::string>> kPools = {
    // 0.5 and its float neighbours on either side, on the range 0..1.
    {"0", "1", "0.5", "0.50000006", "0.49999997", "0.25", "0.75"},
    // Few values: long runs of exact ties.
    {"0", "1", "2", "3", "4"},
    // A wide range with neighbours one unit in the last place apart after
    // normalisation.
    {"0", "1000", "500", "500.00003", "499.99997", "250"},
};

// With `plain`, numeric attributes alone and no "?": the leaves take the
// screen on the squares expanded. `count` examples, or 40 to 159.
std::string Hard_data(std::mt19937& random, bool plain, int count = 0) {
  const int numeric = 2 + static_cast<int>(random() % 5);
  const int nominal = plain ? 0 : static_cast<int>(random() % 3);
  const int examples =
      count > 0 ? count : 40 + static_cast<int>(random() % 120);
  const int classes = 2 + static_cast<int>(random() % 2);
  std::vector<int> pool(static_cast<std::size_t>(numeric));
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  for (int a = 0; a < numeric; ++a) {
    pool[static_cast<std::size_t>(a)] = static_cast<int>(random() % 4);
    text += "n" + std::to_string(a) + ": (continuous)\n";
  }
  for (int a = 0; a < nominal; ++a) {
    text += "v" + std::to_string(a) + ": [p, q, r]\n";
  }
  text += qen_test::Class_declaration(classes);
  for (int e = 0; e < examples; ++e) {
    for (int a = 0; a < numeric; ++a) {
      const int p = pool[static_cast<std::size_t>(a)];
      if (!plain && random() % 12 == 0) {
        text += "?";
      } else if (p == 3) {
        // Spread values, with a duplicate now and then.
        text += std::to_string(random() % 50) + "." +
                std::to_string(random() % 1000);
      } else {
        const std::vector<std::string>& values =
            kPools[static_cast<std::size_t>(p)];
        text += values[random() % values.size()];
      }
      text += ", ";
    }
    for (int a = 0; a < nominal; ++a) {
      const unsigned roll = random() % 12;
      text += roll == 0   ? "?"
              : roll == 1 ? "s"  // declared nowhere
                          : std::string(1, "pqr"[random() % 3]);
      text += ", ";
    }
    text += "c" + std::to_string(random() % classes) + "\n";
  }
  return text;
}

std::string Hard_config(std::mt19937& random, int knn) {
  const auto flag = [&] { return random() % 2 ? "+" : "-"; };
  const unsigned stat = random() % 4 == 0 ? 1 + random() % 2 : 0;
  const unsigned missing = random() % 3;
  const bool loo = random() % 8 == 0;
  std::map<int, std::string> fields = {
      {1, "+"},
      {2, flag()},
      {3, flag()},
      {4, flag()},
      {5, "+"},
      {6, flag()},
      {7, "90"},
      {8, "75"},
      {9, std::to_string(knn)},
      {10, stat ? "+" : "-"},
      {11, std::to_string(stat)},
      {12, missing ? "+" : "-"},
      {13, std::to_string(missing)},
      {17, loo ? "-" : "+"},
      {18, std::to_string(2 + random() % 9)},
      {19, loo ? "+" : "-"},
      {20, "+"},
      {21, random() % 4 ? "+" : "-"},
  };
  return qen_test::Config(fields);
}

class CdIndexTest : public qen_test::Run_fixture {
 protected:
  // qen on data.txt and qen.cfg under `settings`: its console output with
  // the result file after it.
  Outcome run_with(const std::string& settings) {
    Outcome outcome = Run("env -u QEN_COUNT_PAIRS " + settings + " '" +
                          QEN_BINARY + "' data.txt result.txt");
    outcome.out += Get("result.txt");
    return outcome;
  }
};

TEST_F(CdIndexTest, IndexWritesWhatTheBruteKernelAndTheLiteralOneWrite) {
  std::mt19937 random(4733);
  for (int trial = 0; trial < 40; ++trial) {
    const std::string data = Hard_data(random, trial % 4 == 3);
    const std::string config = Hard_config(random, 1 + trial % 10);
    Put("data.txt", data);
    Put("qen.cfg", config);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + config);
    const std::string threads =
        "QEN_THREADS=" + std::to_string(1 + trial % 3) + " ";
    // Standard output, then the result file; the count of pairs, which the
    // index changes, is not asked for.
    const Outcome literal = run_with("QEN_EVALUATION=literal");
    const Outcome brute = run_with(threads + "QEN_INDEX=off");
    const Outcome indexed = run_with(threads + "QEN_INDEX=all");
    ASSERT_EQ(literal.status, 0) << literal.err;
    ASSERT_EQ(literal.status, brute.status);
    ASSERT_EQ(literal.out, brute.out);
    ASSERT_EQ(brute.status, indexed.status);
    ASSERT_EQ(brute.err, indexed.err);
    ASSERT_EQ(brute.out, indexed.out);
  }
}

// One neighbour on numeric data without "?": the leaves are read by the
// wide kernel, in the order of their bounds, widened to whole groups of
// sixteen (an example of a neighbouring leaf read twice must count once),
// the CD searched as a subset of a tree of all the data examples (cross
// validation), as a tree of its own (random splits) and example by example
// (leave-one-out, Qen1's trace); values one unit in the last place apart
// and long runs of ties from the pools. Small data under QEN_INDEX=all
// (leaves of eight), and over 512 examples as the tree serves by default,
// the test's probe keeping it; one "?" in the last example of some random
// splits, which a split's CD may lack while its test holds it: the group
// of that search goes back from the wide kernel to the tree, whose rows
// for the expanded screen are not packed then. On one thread and on three.
TEST_F(CdIndexTest, OneNeighbourOnNumericDataWritesWhatTheLiteralOneWrites) {
  std::mt19937 random(2512);
  for (int trial = 0; trial < 16; ++trial) {
    const bool large = trial % 4 == 3;
    std::string data = Hard_data(random, true, large ? 600 : 0);
    const bool splits = trial % 3 == 1;
    if (splits && trial % 2 == 1) {
      // One "?", in the last example.
      const std::size_t last = data.rfind('\n', data.size() - 2) + 1;
      data.replace(last, data.find(',', last) - last, "?");
    }
    const bool loo = trial % 3 == 2 && !large;
    std::map<int, std::string> fields = {{1, "+"},
                                         {5, "+"},
                                         {7, "90"},
                                         {8, "75"},
                                         {9, "1"},
                                         {14, splits ? "+" : "-"},
                                         {15, "3"},
                                         {16, "60"},
                                         {17, splits ? "-" : "+"},
                                         {18, "5"},
                                         {19, loo ? "+" : "-"},
                                         {20, "+"}};
    const std::string config = qen_test::Config(fields);
    Put("data.txt", data);
    Put("qen.cfg", config);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + config);
    const Outcome literal = run_with("QEN_EVALUATION=literal");
    ASSERT_EQ(literal.status, 0) << literal.err;
    for (const char* settings :
         {"QEN_THREADS=1 QEN_INDEX=all", "QEN_THREADS=3 QEN_INDEX=all",
          "QEN_THREADS=1", "QEN_THREADS=3"}) {
      SCOPED_TRACE(settings);
      const Outcome fast = run_with(settings);
      ASSERT_EQ(literal.status, fast.status) << fast.err;
      ASSERT_EQ(literal.out, fast.out);
    }
  }
}

// Exact ties that no bound can prune: every example identical, one nominal
// attribute of a value of its own in every example (each pair differs by
// the same term), half or a quarter of the examples identical beside
// spread ones, all but one identical (tested, that one sees a CD of one
// sum, not 0): the copies are taken whole, as runs. Beside spread examples
// with a nominal attribute of a value of its own in random order, one in
// eight of only "?" in the numeric attributes ties with every example in
// boxes of many sums: under cross validation the tree stays and those
// searches give up, and the examples are compared with the whole CD; left
// out alone, such an example is the whole sample of the probe, which gives
// up, and the tree is dropped. After an example of "?" in the first of two
// nominal attributes, which the top split parts from the rest, one of "?"
// in the second sees the rest as one box of one sum in Qen1's trace (left
// out, under leave-one-out), taken whole with one example below its limit,
// fewer than the neighbours, while the other searches of its group split
// the box further: none of its examples may be found again below it. None
// of it may show in any byte, with one neighbour or more, vote ties between
// the classes in list order, in the test and in Qen1's trace. With one
// neighbour on the numeric kinds the leaves are read by the wide kernel,
// which works out every copy's sum, unless a leaf holds more than 256
// copies (300 identical, half of 640): then the tree searches alone.
std::string Tied_data(int kind, int examples, std::mt19937& random) {
  // A value of its own in every example, in an order of their own.
  std::vector<int> order(static_cast<std::size_t>(examples));
  for (int e = 0; e < examples; ++e) order[static_cast<std::size_t>(e)] = e;
  std::shuffle(order.begin(), order.end(), random);
  const auto distinct = [&](const char* name) {
    std::string line = std::string(name) + ": [";
    for (int e = 0; e < examples; ++e)
      line += (e ? ", " : "") + std::string(name) + std::to_string(e);
    return line + "]\n";
  };
  std::string text = "**ATTRIBUTES\ndecision: class\n";
  if (kind == 6) {
    text += "a: [x]\nb: [w0, w1, w2, w3, w4, w5, w6, w7, w8, w9]\n" +
            qen_test::Class_declaration(2) + "x, w5, c0\n?, w3, c1\nx, ?, c0\n";
    for (int e = 3; e < examples; ++e) {
      text += "x, w" + std::to_string(random() % 10) + ", c" +
              std::to_string(random() % 2) + "\n";
    }
    return text;
  }
  if (kind == 1) {
    text += distinct("v");
  } else {
    text += "n0: (continuous)\nn1: (continuous)\nn2: (continuous)\n";
  }
  if (kind == 5) text += distinct("v");
  text += qen_test::Class_declaration(2);
  for (int e = 0; e < examples; ++e) {
    const std::string own = std::to_string(order[static_cast<std::size_t>(e)]);
    if (kind == 1) {
      text += "v" + std::to_string(e);
    } else if (kind == 3 && e == examples / 2) {
      text += "2, 7, 0.5";
    } else if (kind == 5 && random() % 8 == 0) {
      text += "?, ?, ?";
    } else if (kind != 5 && ((kind != 2 && kind != 4) ||
                             random() % (kind == 2 ? 2 : 4) == 0)) {
      text += "1.5, 7, 0.25";
    } else {
      text += std::to_string(random() % 10) + ", " +
              std::to_string(random() % 20) + "." +
              std::to_string(random() % 10) +
              (kind == 5 ? ", 0." + std::to_string(random() % 100) : ", 0.25");
    }
    if (kind == 5) text += ", v" + own;
    text += ", c" + std::to_string(random() % 2) + "\n";
  }
  return text;
}

TEST_F(CdIndexTest, ExactTiesThatThwartTheBoundWriteWhatTheLiteralOneWrites) {
  struct Case {
    int kind;  // see Tied_data
    int examples;
    const char* knn;
    const char* learners;  // fields 1 to 4
    bool loo;
  };
  const Case cases[] = {
      {0, 120, "1", "+---", false}, {0, 120, "4", "+---", false},
      {0, 60, "1", "++++", true},   {1, 150, "1", "+---", false},
      {1, 150, "3", "+---", false}, {1, 70, "2", "++--", true},
      {2, 160, "1", "+---", false}, {2, 160, "5", "+---", false},
      {2, 90, "1", "+--+", true},   {3, 40, "1", "+---", false},
      {3, 40, "3", "+---", false},  {4, 200, "1", "+---", false},
      {4, 200, "3", "+---", false}, {5, 200, "1", "+---", false},
      {5, 200, "4", "+---", false}, {5, 150, "1", "+---", true},
      {6, 11, "2", "+---", true},   {0, 300, "1", "+---", false},
      {2, 640, "1", "+---", false},
  };
  std::mt19937 random(1111);
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", knn " + c.knn +
                 ", learners " + c.learners);
    Put("data.txt", Tied_data(c.kind, c.examples, random));
    std::map<int, std::string> fields = {{5, "+"},
                                         {6, "+"},
                                         {7, "90"},
                                         {8, "75"},
                                         {9, c.knn},
                                         {17, c.loo ? "-" : "+"},
                                         {18, c.kind == 3 ? "2" : "5"},
                                         {19, c.loo ? "+" : "-"}};
    for (int l = 0; l < 4; ++l)
      fields[1 + l] = c.learners[l] == '+' ? "+" : "-";
    Put("qen.cfg", qen_test::Config(fields));
    const Outcome literal = run_with("QEN_EVALUATION=literal");
    ASSERT_EQ(literal.status, 0) << literal.err;
    for (const char* settings :
         {"QEN_THREADS=1 QEN_INDEX=off", "QEN_THREADS=1 QEN_INDEX=all",
          "QEN_THREADS=3 QEN_INDEX=all"}) {
      SCOPED_TRACE(settings);
      const Outcome fast = run_with(settings);
      ASSERT_EQ(literal.status, fast.status) << fast.err;
      ASSERT_EQ(literal.out, fast.out);
    }
  }
}

// Without the tree, a test with one neighbour counts the top group of each
// tile of 2,048 CD examples as its sums come and merges the tiles' counts:
// a CD of more than one tile whose top group lies in several of them, as
// sums of 0 (copies of one example), as sums one unit in the last place
// apart of one similarity, or as one example, must give what the searches
// of the tree give (which the tests above hold to the literal evaluation;
// at this size it would take half a minute), on one thread and on three;
// three neighbours (every sum kept) beside it.
TEST_F(CdIndexTest, FlatTestCountsTheTopGroupTileByTile) {
  struct Case {
    int pool;  // of kPools, or -1: spread values
    const char* knn;
  };
  std::mt19937 random(2048);
  for (const Case c :
       {Case{1, "1"}, Case{0, "1"}, Case{-1, "1"}, Case{0, "3"}}) {
    SCOPED_TRACE(::testing::Message()
                 << "pool " << c.pool << ", knn " << c.knn);
    std::string text = "**ATTRIBUTES\ndecision: class\n";
    for (int a = 0; a < 3; ++a)
      text += "n" + std::to_string(a) + ": (continuous)\n";
    text += qen_test::Class_declaration(3);
    for (int e = 0; e < 5000; ++e) {
      for (int a = 0; a < 3; ++a) {
        if (c.pool < 0) {
          text += std::to_string(random() % 100) + "." +
                  std::to_string(random() % 1000);
        } else {
          const std::vector<std::string>& values =
              kPools[static_cast<std::size_t>(c.pool)];
          text += values[random() % values.size()];
        }
        text += ", ";
      }
      text += "c" + std::to_string(random() % 3) + "\n";
    }
    Put("data.txt", text);
    Put("qen.cfg", qen_test::Config({{1, "+"},
                                     {2, "-"},
                                     {3, "-"},
                                     {4, "-"},
                                     {5, "+"},
                                     {6, "-"},
                                     {7, "90"},
                                     {8, "75"},
                                     {9, c.knn},
                                     {17, "+"},
                                     {18, "2"},
                                     {19, "-"},
                                     {21, "-"}}));
    const Outcome indexed = run_with("QEN_THREADS=1 QEN_INDEX=all");
    ASSERT_EQ(indexed.status, 0) << indexed.err;
    for (const char* settings :
         {"QEN_THREADS=1 QEN_INDEX=off", "QEN_THREADS=3 QEN_INDEX=off"}) {
      SCOPED_TRACE(settings);
      const Outcome flat = run_with(settings);
      ASSERT_EQ(indexed.status, flat.status) << flat.err;
      ASSERT_EQ(indexed.out, flat.out);
    }
  }
}

// A CD of more than 8192 examples is split at its top on this thread and
// its subtrees are built side by side on the team; the tree must be the
// one built on one thread (the same sums are worked out, so the count of
// pairs is the same) and the searches exact, in a tree of the CD and
// within a tree of all the data examples. The values come from the
// pools of ties and neighbours one unit in the last place apart, with "?"
// and nominal values, so that the subtrees' boxes meet and overlap.
TEST_F(CdIndexTest, TreeBuiltOnTheTeamIsTheTreeBuiltAlone) {
  std::mt19937 random(8192);
  std::string data =
      "**ATTRIBUTES\ndecision: class\nn0: (continuous)\nn1: (continuous)\n"
      "n2: (continuous)\nv0: [p, q, r]\n" +
      qen_test::Class_declaration(3);
  for (int e = 0; e < 20000; ++e) {
    for (int a = 0; a < 3; ++a) {
      const std::vector<std::string>& values =
          kPools[static_cast<std::size_t>(a)];
      data += random() % 40 == 0 ? "?" : values[random() % values.size()];
      data += ", ";
    }
    data += random() % 30 == 0 ? "?" : std::string(1, "pqr"[random() % 3]);
    data += ", c" + std::to_string(random() % 3) + "\n";
  }
  Put("data.txt", data);
  // Qen1 and the standard form. Two folds: CDs of 10,000 examples, a tree
  // each; ten folds: the tests search within a tree over all 20,000.
  const std::pair<const char*, const char*> runs[] = {
      {"1", "2"}, {"4", "2"}, {"1", "10"}, {"3", "10"}};
  for (const auto& [knn, folds] : runs) {
    SCOPED_TRACE(std::string("knn ") + knn + ", folds " + folds);
    Put("qen.cfg",
        qen_test::Config(
            {{1, "+"}, {5, "+"}, {9, knn}, {17, "+"}, {18, folds}, {21, "-"}}));
    const auto counting = [&](const std::string& settings) {
      Outcome outcome = Run(settings + " QEN_COUNT_PAIRS=1 '" + QEN_BINARY +
                            "' data.txt result.txt");
      outcome.out += Get("result.txt");
      return outcome;
    };
    const Outcome brute = counting("QEN_THREADS=4 QEN_INDEX=off");
    const Outcome alone = counting("QEN_THREADS=1");
    const Outcome team = counting("QEN_THREADS=4");
    ASSERT_EQ(brute.status, 0) << brute.err;
    EXPECT_EQ(brute.out, alone.out);
    EXPECT_EQ(brute.out, team.out);
    EXPECT_NE(brute.err, alone.err);  // the index did work
    EXPECT_EQ(alone.err, team.err);   // the same pairs
  }
}

}  // namespace
