/*
 * Checks how the examples of a data file are shared between two outputs. The sorted number lists
 * come first, then the random draw that fills them, then Write_split, which reads a text through a
 * Scanner and sends each example it reads to one of two sinks as a mask tells. Expected draws hold
 * only from the generator's start state, so each case builds its own Random. The last tests follow
 * an example's written line back through the reader.
 */
#include "core/splitting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/output.h"
#include "core/random.h"
#include "core/records.h"
#include "core/scanner.h"

namespace qen {
namespace {

using List = std::vector<long>;

// A data file of one attribute whose examples are the texts e1 .. en.
std::string Numbered_file(int n) {
  // The one attribute, k, is also the decision, so calls on this text pass 1 to Write_split, as
  // the text with three attributes goes with 3.
  std::string text = "**ATTRIBUTES\ndecision: k\nk: (text)\n**EXAMPLES\n";
  for (int i = 1; i <= n; ++i) text += "e" + std::to_string(i) + "\n";
  return text;
}

// The example lines of e<numbers>.
std::string Lines(const std::vector<int>& numbers) {
  std::string text;
  for (int i : numbers) text += "e" + std::to_string(i) + "\n";
  return text;
}

TEST(SplittingTest, AddToListTNKeepsTheOrder) {
  struct Case {
    const char* name;
    List list;
    long number;
    List result;
  };
  const Case cases[] = {
      {"into an empty list", {}, 4, {4}},
      {"between", {3, 7}, 5, {3, 5, 7}},
      {"appended", {3, 7}, 9, {3, 7, 9}},
      {"first", {3, 7}, 1, {1, 3, 7}},
      {"equal to the first goes in front", {3, 7}, 3, {3, 3, 7}},
      {"equal to a later one goes behind it", {3, 7}, 7, {3, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list = c.list;
    add_to_listTN(list, c.number);
    EXPECT_EQ(list, c.result);
  }
}

// The answer is 1 for a number not yet in the list and 0 for one already there, the reverse of a
// usual search; further down, a 0 proves that a number was drawn.
TEST(SplittingTest, SearchListTNTellsWhetherANumberIsFree) {
  EXPECT_EQ(search_listTN({}, 1), 1);
  EXPECT_EQ(search_listTN({3, 7}, 5), 1);
  EXPECT_EQ(search_listTN({3, 7}, 3), 0);
  EXPECT_EQ(search_listTN({3, 7}, 7), 0);
}

TEST(SplittingTest, CreateListTNDrawsTheIntegerPartOfTheShare) {
  struct Case {
    long num_test;
    long part;
    std::size_t count;
  };
  const Case cases[] = {
      {10, 70, 7},                             // 10 * 0.7
      {151, 70, 105},                          // 151 * 0.7 = 105.7
      {10, 30, 3},    {10, 0, 0}, {9, 10, 0},  // 0.9
      {10, 100, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num_test) + " at " + std::to_string(c.part));
    Random random;
    const List list = create_listTN(c.num_test, c.part, random);
    EXPECT_EQ(list.size(), c.count);
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_GE(list[i], 1);
      EXPECT_LE(list[i], c.num_test);
      // Strictly less rules out duplicates as well as disorder: a number taken twice would stand
      // beside itself and fail here.
      if (i > 0) {
        EXPECT_LT(list[i - 1], list[i]);
      }
    }
  }
}

TEST(SplittingTest, CreateListTNDrawsFromTheGeneratorsStart) {
  // Draws 346, 130, 10982 (see the generator's test): mod 10, plus 1, give
  // 7, 1 and 3, all distinct.
  Random random;
  EXPECT_EQ(create_listTN(10, 30, random), (List{1, 3, 7}));
  // The fourth draw follows: 1090 from state 71484141.
  EXPECT_EQ(random.Next(), 1090);
}

TEST(SplittingTest, CreateListTNConsumesRejectedDraws) {
  // For 10 numbers out of 10 the draws mod 10 plus 1 run 7 1 3 1 7 8 6 6 9 7
  // 5 9 2 10 3 1 3 2 4: nineteen draws, nine of them rejected; the next
  // draw is the twentieth, 25047.
  Random random;
  // Ten distinct numbers out of ten are complete only when the last free one is drawn, the 4 in
  // nineteenth place.
  EXPECT_EQ(create_listTN(10, 100, random),
            (List{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(random.Next(), 25047);
}

TEST(SplittingTest, CreateListTNAbove32768UsesTwoDrawsPerNumber) {
  Random random;
  const List list = create_listTN(40000, 1, random);  // 400 numbers
  // Fatal on a wrong size, since back() below is undefined on an empty list.
  ASSERT_EQ(list.size(), 400u);
  // The first number: (346 * 32768 + 130) mod 40000 + 1 = 17859.
  EXPECT_EQ(search_listTN(list, 17859), 0);
  EXPECT_GT(list.back(), 32769);  // one draw could never reach these
}

TEST(SplittingTest, AFoldGoesToTheSecondFile) {
  struct Case {
    const char* name;
    long pos;
    long number;
    std::vector<int> first;
    std::vector<int> second;
  };
  // Positions count from 1 and a fold covers pos to pos + number - 1: 4 and 3 give 4, 5, 6, while
  // 9 and 2 end exactly at the last example. An empty fold, or one starting past the end, leaves
  // all ten in the first file.
  const Case cases[] = {
      {"pos 4 number 3", 4, 3, {1, 2, 3, 7, 8, 9, 10}, {4, 5, 6}},
      {"first example", 1, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10}, {1}},
      {"last block", 9, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10}},
      {"number 0", 4, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
      {"pos beyond the end", 11, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner is("d.txt", Numbered_file(10));
    Sink os1, os2;
    std::string error;
    ASSERT_TRUE(
        Write_split(is, os1, os2, 1, Fold_mask(10, c.pos, c.number), &error))
        << error;
    EXPECT_EQ(os1.text(), Lines(c.first));
    EXPECT_EQ(os2.text(), Lines(c.second));
  }
}

// The choice works the other way round from a fold: examples picked by Random_mask go to the first
// sink, those of Fold_mask to the second, through the same Write_split.
TEST(SplittingTest, TheDrawnExamplesGoToTheFirstFile) {
  struct Case {
    const char* name;
    long part;
    std::vector<int> first;
    std::vector<int> second;
  };
  const Case cases[] = {
      // Drawn 7, 1, 3 from the generator's start (see above).
      {"30 percent", 30, {1, 3, 7}, {2, 4, 5, 6, 8, 9, 10}},
      {"0 percent", 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"100 percent", 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner is("d.txt", Numbered_file(10));
    Sink os1, os2;
    Random random;
    std::string error;
    ASSERT_TRUE(
        Write_split(is, os1, os2, 1, Random_mask(10, c.part, random), &error))
        << error;
    EXPECT_EQ(os1.text(), Lines(c.first));
    EXPECT_EQ(os2.text(), Lines(c.second));
  }
}

TEST(SplittingTest, CommentAndBlankLinesBetweenExamplesAreNotCounted) {
  const std::string text =
      "! data\n**ATTRIBUTES\ndecision: k\nk: (text)\n**EXAMPLES\n"
      "e1\n\n! a comment\ne2\n   # another\n\ne3\ne4\n*\ne5\n";
  Scanner is("d.txt", text);
  Sink os1, os2;
  std::string error;
  // The fold is the second and third example by count, not by line. The mask is made for five
  // examples though only four are read, and the call still succeeds.
  ASSERT_TRUE(Write_split(is, os1, os2, 1, Fold_mask(5, 2, 2), &error))
      << error;
  EXPECT_EQ(os1.text(), "e1\ne4\n");  // e5 stands after the "*" line
  EXPECT_EQ(os2.text(), "e2\ne3\n");
}

TEST(SplittingTest, WriteSplitReportsAFileWithoutExamplesSection) {
  Scanner is("d.txt", "**ATTRIBUTES\ndecision: k\nk: (text)\n");
  Sink os1, os2;
  std::string error;
  EXPECT_FALSE(Write_split(is, os1, os2, 1, Fold_mask(1, 1, 1), &error));
  EXPECT_EQ(error, "d.txt:3: brak slowa **EXAMPLES");
}

TEST(SplittingTest, SaveExampleWritesOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    const char* line;
  };
  // Commas stand only between values. An empty value is written as a lone point, wherever it
  // stands, and "?" passes unchanged.
  const Case cases[] = {
      {"three values", {"x", "y", "z"}, "x,y,z\n"},
      {"one value", {"x"}, "x\n"},
      {"missing value", {"?", "1.5"}, "?,1.5\n"},
      {"empty value last", {"a", "b", ""}, "a,b,.\n"},
      {"empty value between", {"a", "", "b"}, "a,.,b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTExample_Group ex;
    ex.values = c.values;
    Sink os;
    Save_example(ex, os);
    EXPECT_EQ(os.text(), c.line);
  }
}

TEST(SplittingTest, TemporaryLineReadsBackThroughReadExample) {
  // The data file's values pass the reader twice: once from the data file,
  // once from the temporary file.
  const std::string data =
      "**ATTRIBUTES\ndecision: k\np: [a]\nq: [b]\nk: [c]\n**EXAMPLES\n"
      "a.., , c.\n"
      "x,y,.\n"
      "?, 2., z\n";
  Scanner is("d.txt", data);
  Sink os1, os2;
  std::string error;
  // A fold of 0 examples sends all three to the first sink, whose text then serves as the
  // temporary file.
  ASSERT_TRUE(Write_split(is, os1, os2, 3, Fold_mask(3, 1, 0), &error))
      << error;
  // Each reading takes one closing point off a value: "a.." is "a." here and "a" after the second
  // reading, whereas "2." is already "2" and stays so. The lone point of an empty value reads back
  // as empty.
  EXPECT_EQ(os1.text(), "a.,.,c\nx,y,.\n?,2,z\n");

  Scanner temp("set1.txt", os1.text());
  std::vector<std::vector<std::string>> read;
  // Next_example finds the next example and is false when none is left, so it comes before each
  // Read_example.
  while (Next_example(temp)) {
    TTExample_Group ex;
    ASSERT_TRUE(Read_example(temp, ex, 3, &error)) << error;
    read.push_back(ex.values);
  }
  const std::vector<std::vector<std::string>> expected = {
      {"a", "", "c"}, {"x", "y", ""}, {"?", "2", "z"}};
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace qen
