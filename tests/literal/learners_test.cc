#include "literal/learners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "core/random.h"
#include "literal/acceptance.h"
#include "literal/statistics.h"
#include "test_util.h"

namespace qen {
namespace {

// A numeric (min 0, max 10), B nominal, D the decision attribute.
constexpr const char* kData = kNumericNominalData;

// The texts of one value of every CD example, in list order.
std::vector<std::string> List_values(const TExample_Base& EB,
                                     std::size_t attribute = 0) {
  std::vector<std::string> values;
  for (std::size_t p = 1; p <= EB.CD.size(); ++p) {
    values.push_back(EB.CD[List_index(p, EB.CD.size())].values[attribute]);
  }
  return values;
}

const TTExample_Group& At(const TExample_Base& EB, std::size_t position) {
  return EB.CD[List_index(position, EB.CD.size())];
}

std::string Qen1_block(const std::string& lines, int count) {
  return "\n---------przetwarzanie algorytmu QEN1-------------\n" + lines +
         "\nLiczba przypadkow w CD : " + std::to_string(count) +
         "\n---------koniec przetwarzania algorytmu QEN1-------------\n\n";
}

std::string Qen2_block(const std::string& lines, int count) {
  return "\n---------przetwarzanie algorytmu QEN2-------------\n" + lines +
         "\nLiczba przypadkow w CD : " + std::to_string(count) +
         "\n---------koniec przetwarzania algorytmu QEN2-------------\n\n";
}

TEST(LearnersTest, Qen1KeepsEveryExampleBehindTheHead) {
  TExample_Base EB = Make_base(kData);
  Scanner is("set1.txt", "2,red,yes\n4,red,no\n5,red,no\n9,red,yes\n");
  is.get_line();  // the learner rewinds
  Sink os;
  std::string error;
  ASSERT_TRUE(Qen1(EB, is, os, 1, 0, 1, 0, &error)) << error;
  EXPECT_EQ(List_values(EB), (std::vector<std::string>{"2", "9", "5", "4"}));
  EXPECT_EQ(EB.Number_CD_examples, 4);
  // 4 against 2: distance 0.2; 5 against 4 (0.5 against f(0.4)) prints
  // the float rounding; 9 is nearest to 5.
  EXPECT_EQ(os.text(), Qen1_block("5.000000 - incorrect\n"
                                  "10.000001 - correct\n"
                                  "2.500000 - incorrect\n",
                                  4));
}

TEST(LearnersTest, Qen1CountsStatisticsWhenStatIsOne) {
  TExample_Base EB = Make_base(kData);
  Create_stat_struct(EB);
  Scanner is("set1.txt", "2,red,yes\n4,red,no\n5,blue,no\n9,?,yes\n");
  Sink os;
  std::string error;
  ASSERT_TRUE(Qen1(EB, is, os, 1, 1, 1, 1, &error)) << error;
  EXPECT_EQ(os.text(), "");
  const TTStat& stat = EB.Head_stat[0];
  EXPECT_EQ(stat.number,
            (std::vector<std::vector<long>>{{1, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(stat.missing_value, 1);
}

TEST(LearnersTest, Qen2KeepsTheFirstAndTheMisclassified) {
  struct Case {
    const char* name;
    const char* training;
    long knn;
    std::string trace;
    std::vector<std::string> cd;  // values of B in list order
  };
  const Case cases[] = {
      {"no examples", "", 1, "", {}},
      {"one example", "2,red,yes\n", 1, "", {"red"}},
      {"same class as the only CD example",
       "2,red,yes\n9,blue,yes\n",
       5,
       "0.819232 - correct\n",
       {"red"}},
      {"class of no CD example",
       "2,red,yes\n2,green,no\n",
       1,
       "1.000000 - incorrect\n",
       {"red", "green"}},
      {"tied pair of both classes, knn 1",
       "2,red,yes\n2,red,no\n2,red,yes\n",
       1,
       "10000.000000 - incorrect\n10000.000000 - incorrect\n",
       {"red", "red", "red"}},
      {"tied pair of both classes, knn 5",
       "2,red,yes\n2,red,no\n2,red,yes\n",
       5,
       "10000.000000 - incorrect\n10000.000000 - incorrect\n",
       {"red", "red", "red"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TExample_Base EB = Make_base(kData);
    Scanner is("set1.txt", c.training);
    Sink os;
    std::string error;
    ASSERT_TRUE(Qen2(EB, is, os, 1, 0, c.knn, 0, &error)) << error;
    EXPECT_EQ(List_values(EB, 1), c.cd);
    EXPECT_EQ(EB.Number_CD_examples, static_cast<long>(c.cd.size()));
    EXPECT_EQ(os.text(), Qen2_block(c.trace, static_cast<int>(c.cd.size())));
  }
}

TEST(LearnersTest, Qen2TiedPairAddsTheExampleOfAClassAmongTheTied) {
  TExample_Base EB = Make_base(kData);
  Scanner is("set1.txt", "2,red,yes\n2,red,no\n2,red,yes\n");
  Sink os;
  std::string error;
  ASSERT_TRUE(Qen2(EB, is, os, 1, 1, 3, 0, &error)) << error;
  EXPECT_EQ(List_values(EB, 2), (std::vector<std::string>{"yes", "yes", "no"}));
}

TEST(LearnersTest, Qen3SecondExampleIsMisclassifiedAndKept) {
  // The only CD example is not acceptable (low bound about 0.3772), so the
  // neighbour is drawn and the example is "incorrect" even when the drawn
  // neighbour is of its own class.
  struct Case {
    const char* name;
    const char* training;
    int first_correct, first_incorrect;
  };
  const Case cases[] = {
      {"second of another class", "2,red,yes\n4,red,no\n", 1, 1},
      {"second of the same class", "2,red,yes\n4,red,yes\n", 2, 0},
  };
  const float levels[] = {0.125f, 0.255f, 0.44f,  0.525f, 0.675f, 0.843f,
                          1.037f, 1.285f, 1.645f, 1.881f, 2.325f};
  for (const Case& c : cases) {
    for (float drop : levels) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(drop));
      TExample_Base EB = Make_base(kData);
      Scanner is("set1.txt", c.training);
      Sink os;
      Random random;
      std::string error;
      ASSERT_TRUE(Qen3(EB, is, os, 1, 1.285, drop, 0, 1, 0, random, &error))
          << error;
      EXPECT_EQ(os.text(),
                "\n---------przetwarzanie algorytmu QEN3-------------\n"
                "5.000000 - incorrect Akceptowalny:0\n"
                "\nLiczba przypadk\xF3"
                "w w CD: 2\n"
                "---------koniec przetwarzania algorytmu QEN3-------------\n"
                "\n");
      ASSERT_EQ(EB.Number_CD_examples, 2);
      EXPECT_EQ(List_values(EB), (std::vector<std::string>{"2", "4"}));
      EXPECT_EQ(At(EB, 1).correct, c.first_correct);
      EXPECT_EQ(At(EB, 1).incorrect, c.first_incorrect);
      EXPECT_EQ(At(EB, 2).correct, 1);
      EXPECT_EQ(At(EB, 2).incorrect, 0);
      // The random neighbour took the first draw (346) of the generator.
      EXPECT_EQ(random.Next(), 130);
    }
  }
}

TEST(LearnersTest, Qen3WithoutExamplesWritesTheEmptyBlock) {
  TExample_Base EB = Make_base(kData);
  Scanner is("set1.txt", "*\n");
  Sink os;
  Random random;
  std::string error;
  ASSERT_TRUE(Qen3(EB, is, os, 1, 1.285, 1.285, 0, 1, 0, random, &error));
  EXPECT_EQ(os.text(),
            "\n---------przetwarzanie algorytmu QEN3-------------\n"
            "\nLiczba przypadk\363w w CD: 0\n"
            "---------koniec przetwarzania algorytmu QEN3-------------\n\n");
  EXPECT_TRUE(EB.CD.empty());
}

std::string Qen4_block(const std::string& lines, int count, int a, int b) {
  return "\n---------przetwarzanie algorytmu QEN4-------------\n" + lines +
         "\nLiczba przypadkow w CD: " + std::to_string(count) +
         "\n---------koniec przetwarzania algorytmu QEN4-------------\n\n"
         "\n-------Wykaz wag atrybutow bazy danych----------\n"
         "Nazwa: A\nWaga: " +
         std::to_string(a) + "\nNazwa: B\nWaga: " + std::to_string(b) +
         "\nNazwa: D\nWaga: 1\n"
         "\n-----------------Koniec wykazu wag atrybutow----------------\n";
}

// No CD example is ever acceptable here, so every neighbour is drawn: the
// draws 346, 130, 10982 give the positions 0 (range 1), 0 (range 2) and
// 1 (range 3).
//   2: 3,blue,no   against 2,red: A agrees, B differs; incorrect: A stays
//                  1, B becomes 2.
//   3: 2,green,no  nearest 2,red (A agrees, B differs): A stays 1, B 3.
//   4: 9,blue,yes  list 3,blue / 2,green / 2,red (the last two tied); the
//                  second, 2,green, differs on both: A 2, B 4. The records
//                  of all three are updated (the tie included).
const char kQen4Training[] = "2,red,yes\n3,blue,no\n2,green,no\n9,blue,yes\n";

TEST(LearnersTest, Qen4LearnsWeightsStepByStep) {
  struct Case {
    const char* name;
    int fs;
    std::string trace;
  };
  const Case cases[] = {
      // Weighted standard similarity: 2,green against 2,red gives
      // 1/sqrt(1/2) with B at 2.
      {"standard becomes 3", 1,
       "0.995037 - incorrect Akceptacja:0\n"
       "1.414214 - incorrect Akceptacja:0\n"
       "1.102078 - incorrect Akceptacja:0\n"},
      {"weighted standard as given", 3,
       "0.995037 - incorrect Akceptacja:0\n"
       "1.414214 - incorrect Akceptacja:0\n"
       "1.102078 - incorrect Akceptacja:0\n"},
      // Weighted NN similarity: 2,green against 2,red matches A only, 1 of
      // the weights 1 + 2.
      {"NN becomes 4", 2,
       "0.000000 - incorrect Akceptacja:0\n"
       "0.333333 - incorrect Akceptacja:0\n"
       "0.000000 - incorrect Akceptacja:0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TExample_Base EB = Make_base(kData);
    Scanner is("set1.txt", kQen4Training);
    Sink os;
    Random random;
    std::string error;
    ASSERT_TRUE(Qen4(EB, is, os, c.fs, 1.285, 1.285, 0, 1, 0, random, &error))
        << error;
    EXPECT_EQ(os.text(), Qen4_block(c.trace, 4, 2, 4));
    EXPECT_EQ(EB.attributes[0].weight, 2);
    EXPECT_EQ(EB.attributes[1].weight, 4);
    EXPECT_EQ(EB.attributes[2].weight, 1);
    EXPECT_EQ(List_values(EB, 1),
              (std::vector<std::string>{"red", "blue", "green", "blue"}));
    struct Record {
      int correct, incorrect;
    };
    const Record records[] = {{2, 2}, {1, 0}, {1, 1}, {1, 1}};
    for (std::size_t p = 1; p <= 4; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(At(EB, p).correct, records[p - 1].correct);
      EXPECT_EQ(At(EB, p).incorrect, records[p - 1].incorrect);
    }
  }
}

TEST(LearnersTest, Qen4StartsFromWeightOne) {
  TExample_Base EB = Make_base(kData);
  for (TTAttribute& at : EB.attributes) at.weight = 50;
  Scanner is("set1.txt", "*\n");
  Sink os;
  Random random;
  std::string error;
  ASSERT_TRUE(Qen4(EB, is, os, 1, 1.285, 1.285, 0, 1, 0, random, &error));
  EXPECT_EQ(os.text(), Qen4_block("", 0, 1, 1));
}

// One numeric attribute A (min 0, max 100) and twelve classes. With accept
// 0.125 and drop 2.325:
//   X   at 0, class K: kept first;
//   c1  at 1: misclassified by X (X gets 1 of 2), kept;
//   K1  at 100: X is no longer acceptable, c1 misclassifies it, kept;
//   eleven more K at 100: K1 classifies them correctly, none kept;
//   c2 .. c11 at 40, 45, ..., 85: each misclassified by its nearest
//   acceptable neighbour, kept.
// That makes 13 CD examples. At the end K holds 13 of 24 examples and X
// with 1 of 2 is the only unacceptable one; twelve are acceptable, so the
// sweep removes X.
std::string Sweep_data() {
  return "**ATTRIBUTES\n"
         "decision: D\n"
         "A: (continuous)\n"
         "D: [K, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11]\n"
         "**EXAMPLES\n"
         "0, K\n"
         "100, K\n";
}

std::string Sweep_training() {
  std::string text = "0,K\n1,c1\n";
  for (int i = 0; i < 12; ++i) text += "100,K\n";
  for (int i = 2; i <= 11; ++i) {
    text += std::to_string(40 + 5 * (i - 2)) + ",c" + std::to_string(i) + "\n";
  }
  return text;
}

std::string Count_line(const std::string& text, const std::string& start) {
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at + 1) - at);
}

TEST(LearnersTest, CountLineOfQen4PrecedesTheSweepAndOfQen3FollowsIt) {
  struct Case {
    const char* name;
    bool weighted;
    const char* count_line;
  };
  const Case cases[] = {
      {"Qen3", false, "\nLiczba przypadk\363w w CD: 12"},
      {"Qen4", true, "\nLiczba przypadkow w CD: 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TExample_Base EB = Make_base(Sweep_data());
    ASSERT_EQ(EB.attributes[0].max, 100.0f);
    Scanner is("set1.txt", Sweep_training());
    Sink os;
    Random random;
    std::string error;
    const bool ok =
        c.weighted ? Qen4(EB, is, os, 1, 0.125, 2.325, 0, 1, 0, random, &error)
                   : Qen3(EB, is, os, 1, 0.125, 2.325, 0, 1, 0, random, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(Count_line(os.text(), "\nLiczba"), c.count_line);
    EXPECT_EQ(EB.Number_CD_examples, 12);
    std::vector<std::string> values = List_values(EB);
    // The kept examples were linked anew: c11 .. c2, K1, c1 before, so
    // c11, c1, K1, c2, ..., c10 now.
    EXPECT_EQ(values,
              (std::vector<std::string>{"85", "1", "100", "40", "45", "50",
                                        "55", "60", "65", "70", "75", "80"}));
    // K1 classified the eleven later K examples correctly.
    EXPECT_EQ(At(EB, 3).correct, 12);
    EXPECT_EQ(At(EB, 3).incorrect, 0);
    // No neighbour was drawn.
    EXPECT_EQ(random.Next(), 346);
  }
}

TEST(LearnersTest, InfoOneWritesNothingYetBuildsTheSameCd) {
  for (int learner = 1; learner <= 4; ++learner) {
    SCOPED_TRACE(learner);
    std::vector<std::vector<std::string>> cds;
    std::vector<std::vector<int>> records;
    std::vector<std::vector<int>> weights;
    for (int info : {0, 1}) {
      TExample_Base EB = Make_base(Sweep_data());
      Scanner is("set1.txt", Sweep_training());
      Sink os;
      Random random;
      std::string error;
      bool ok = false;
      switch (learner) {
        case 1:
          ok = Qen1(EB, is, os, 1, info, 1, 0, &error);
          break;
        case 2:
          ok = Qen2(EB, is, os, 1, info, 1, 0, &error);
          break;
        case 3:
          ok = Qen3(EB, is, os, 1, 0.125, 2.325, info, 1, 0, random, &error);
          break;
        default:
          ok = Qen4(EB, is, os, 1, 0.125, 2.325, info, 1, 0, random, &error);
          break;
      }
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(os.text().empty(), info == 1);
      cds.push_back(List_values(EB));
      std::vector<int> record;
      for (const TTExample_Group& ex : EB.CD) {
        record.push_back(ex.correct);
        record.push_back(ex.incorrect);
      }
      records.push_back(record);
      std::vector<int> weight;
      for (const TTAttribute& at : EB.attributes) weight.push_back(at.weight);
      weights.push_back(weight);
    }
    EXPECT_EQ(cds[0], cds[1]);
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(weights[0], weights[1]);
  }
}

}  // namespace
}  // namespace qen
