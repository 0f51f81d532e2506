/*
 * Checks the statistics kept in the example base: counts of nominal values per class in Head_stat,
 * and sums and averages of numeric values per class in Head_nstat. Both are shaped from the
 * declared attributes, then filled either by the Make functions, which read a whole training text,
 * or by Update_statistics, one example at a time after Create_stat_struct. The Save functions
 * print them as fixed text, which the tests compare exactly. Further tests cover the order of
 * records, undeclared values, resetting, and the position in which the scanner is left.
 */
#include "literal/statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "test_util.h"

namespace qen {
namespace {

// The line after each record (28 dashes) and the closing line.
const std::string kSeparator = std::string(28, '-') + "\n";
const std::string kClosing =
    std::string(29, '-') + "Koniec wykazu" + std::string(27, '-') + "\n";

// The example in this text serves to build the base and is not counted; the expected counts come
// from the training text alone.
const char kColourData[] =
    "**ATTRIBUTES\n"
    "decision: class\n"
    "colour: [red, blue, green]\n"
    "class: [yes, no]\n"
    "**EXAMPLES\n"
    "red, yes\n";

const char kColourTraining[] =
    "red,yes\n"
    "red,yes\n"
    "blue,no\n"
    "?,yes\n";

const char kHeightData[] =
    "**ATTRIBUTES\n"
    "decision: class\n"
    "height: (continuous)\n"
    "class: [yes, no]\n"
    "**EXAMPLES\n"
    "1, yes\n";

// The "?" in class no counts as missing and enters neither the sum nor the number of examples, so
// the average there is 4 / 1 and not 4 / 2.
const char kHeightTraining[] =
    "1.5,yes\n"
    "2.5,yes\n"
    "?,no\n"
    "4,no\n";

// The count of `value` in class `decision` (0 for an undeclared value or
// class), and over all classes (an empty `decision`).
long Count(const TExample_Base& EB, const TTStat& stat,
           const std::string& value, const std::string& decision = "") {
  // Counts are indexed by value first and class second. Both lookups give -1 for an undeclared
  // name, so the check has to come before the casts, which would turn -1 into a huge index. With
  // an empty decision the class index is set to 0 merely to pass that check.
  const long v = Find_value(EB, stat, value);
  const long c = decision.empty() ? 0 : Find_class(EB, decision);
  if (v < 0 || c < 0) return 0;
  const std::vector<long>& per_class = stat.number[static_cast<std::size_t>(v)];
  if (!decision.empty()) return per_class[static_cast<std::size_t>(c)];
  long total = 0;
  for (long n : per_class) total += n;
  return total;
}

TEST(StatisticsTest, CountsNominalValuesPerClass) {
  TExample_Base EB = Make_base(kColourData);
  Scanner is("set1.txt", kColourTraining);
  std::string error;
  ASSERT_TRUE(Make_statistics(is, EB, &error)) << error;
  ASSERT_EQ(EB.Head_stat.size(), 1u);
  const TTStat& stat = EB.Head_stat[0];
  EXPECT_EQ(stat.missing_value, 1);
  struct Case {
    const char* value;
    const char* decision;
    long count;
  };
  // The "?,yes" line goes to missing_value and not to a colour, so yes has two examples counted
  // here out of its three.
  const Case cases[] = {
      {"red", "yes", 2}, {"red", "no", 0},    {"blue", "yes", 0},
      {"blue", "no", 1}, {"green", "yes", 0}, {"green", "no", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.decision);
    EXPECT_EQ(Count(EB, stat, c.value, c.decision), c.count);
  }
  EXPECT_EQ(Count(EB, stat, "red"), 2);
  EXPECT_EQ(Count(EB, stat, "blue"), 1);
  EXPECT_EQ(Count(EB, stat, "green"), 0);
  EXPECT_EQ(Count_class_number(EB), 2);
}

TEST(StatisticsTest, SumsNumericValuesPerClass) {
  TExample_Base EB = Make_base(kHeightData);
  Scanner is("set1.txt", kHeightTraining);
  std::string error;
  ASSERT_TRUE(Make_nstatistics(is, EB, &error)) << error;
  ASSERT_EQ(EB.Head_nstat.size(), 1u);
  const TTNStat& stat = EB.Head_nstat[0];
  EXPECT_EQ(stat.missing_value, 1);
  // Head_class follows the declared order of the classes, so index 0 is yes with 1.5 + 2.5 and
  // index 1 is no with the single 4.
  ASSERT_EQ(stat.Head_class.size(), 2u);
  EXPECT_EQ(stat.Head_class[0].sum, 4.0f);
  EXPECT_EQ(stat.Head_class[0].number_examples, 2);
  EXPECT_EQ(stat.Head_class[0].average, 2.0f);
  EXPECT_EQ(stat.Head_class[1].sum, 4.0f);
  EXPECT_EQ(stat.Head_class[1].number_examples, 1);
  EXPECT_EQ(stat.Head_class[1].average, 4.0f);
}

// Class yes has no known value, so there is nothing to divide by and the average keeps its initial
// zero. Class no has two known values that sum to zero. Both averages read 0, and number_examples
// tells the cases apart.
TEST(StatisticsTest, AverageStaysZeroWithoutKnownValuesOrWithZeroSum) {
  TExample_Base EB = Make_base(kHeightData);
  Scanner is("set1.txt", "?,yes\n0,no\n0,no\n");
  std::string error;
  ASSERT_TRUE(Make_nstatistics(is, EB, &error)) << error;
  const TTNStat& stat = EB.Head_nstat[0];
  EXPECT_EQ(stat.Head_class[0].number_examples, 0);
  EXPECT_EQ(stat.Head_class[0].average, 0.0f);
  EXPECT_EQ(stat.Head_class[1].number_examples, 2);
  EXPECT_EQ(stat.Head_class[1].average, 0.0f);
}

TEST(StatisticsTest, NominalListingIsExact) {
  TExample_Base EB = Make_base(kColourData);
  Scanner is("set1.txt", kColourTraining);
  std::string error;
  ASSERT_TRUE(Make_statistics(is, EB, &error)) << error;
  Sink os;
  Save_statistics(os, EB);
  // Declared values and classes are printed in declaration order, including those with a count of
  // zero. The separator ends each attribute's record, the closing line the whole listing.
  EXPECT_EQ(os.text(),
            "\n"
            "-------Wykaz czestosci wystepowania wartosci nominalnych-------\n"
            "Nazwa: colour\n"
            "  Ilosc missing values : 1\n"
            "  Wartosc : red\n"
            "    Klasa : yes\n"
            "      Liczba wystapien : 2\n"
            "    Klasa : no\n"
            "      Liczba wystapien : 0\n"
            "  Wartosc : blue\n"
            "    Klasa : yes\n"
            "      Liczba wystapien : 0\n"
            "    Klasa : no\n"
            "      Liczba wystapien : 1\n"
            "  Wartosc : green\n"
            "    Klasa : yes\n"
            "      Liczba wystapien : 0\n"
            "    Klasa : no\n"
            "      Liczba wystapien : 0\n" +
                kSeparator + kClosing);
}

TEST(StatisticsTest, NumericListingIsExact) {
  TExample_Base EB = Make_base(kHeightData);
  Scanner is("set1.txt", kHeightTraining);
  std::string error;
  ASSERT_TRUE(Make_nstatistics(is, EB, &error)) << error;
  Sink os;
  Save_nstatistics(os, EB);
  // This listing has no level for values: each class stands directly under the attribute with its
  // number of known values and its average, printed with six decimals.
  EXPECT_EQ(os.text(),
            "\n"
            "-------Wykaz srednich wartosci atrybutow ilosciowych-------\n"
            "Nazwa: height\n"
            "  Ilosc missing values : 1\n"
            "    Klasa : yes\n"
            "    Liczba przypadkow : 2\n"
            "    Wartosc srednia   : 2.000000\n"
            "    Klasa : no\n"
            "    Liczba przypadkow : 1\n"
            "    Wartosc srednia   : 4.000000\n" +
                kSeparator + kClosing);
}

// The decision attribute is nominal but gets no record, and neither does the omitted one, so both
// lists are empty. Resetting and saving must still work on them. The two listings go to one sink
// and follow each other directly.
TEST(StatisticsTest, EmptyStructuresListOnlyHeadingAndClosing) {
  // No nominal attribute besides the decision, no numeric attribute.
  TExample_Base EB = Make_base(
      "**ATTRIBUTES\n"
      "decision: class\n"
      "id: (omitt)\n"
      "class: [yes, no]\n"
      "**EXAMPLES\n"
      "a, yes\n");
  Create_stat_struct(EB);
  Create_nstat_struct(EB);
  EXPECT_TRUE(EB.Head_stat.empty());
  EXPECT_TRUE(EB.Head_nstat.empty());
  Reset_stat_struct(EB);
  Reset_nstat_struct(EB);
  Sink os;
  Save_statistics(os, EB);
  Save_nstatistics(os, EB);
  EXPECT_EQ(
      os.text(),
      "\n"
      "-------Wykaz czestosci wystepowania wartosci nominalnych-------\n" +
          kClosing +
          "\n"
          "-------Wykaz srednich wartosci atrybutow ilosciowych-------\n" +
          kClosing);
}

// The first nominal attribute stays at the head and each later one is inserted right behind it, so
// colour, shape, size, taste become colour, taste, size, shape. Code that walks the records next
// to the attributes must match them by name, not by position.
TEST(StatisticsTest, RecordsFollowTheListOrder) {
  TExample_Base EB = Make_base(
      "**ATTRIBUTES\n"
      "decision: class\n"
      "colour: [red, blue]\n"
      "height: (continuous)\n"
      "shape: [round]\n"
      "size: [small, big]\n"
      "class: [x, y, z]\n"
      "taste: [sweet]\n"
      "id: (omitt)\n"
      "**EXAMPLES\n"
      "red, 1, round, small, x, sweet, a\n");
  Create_stat_struct(EB);
  Create_nstat_struct(EB);
  std::vector<std::string> nominal;
  for (const TTStat& stat : EB.Head_stat) {
    nominal.push_back(stat.name);
    // The inner vectors have one entry per class, three here, however many values the attribute
    // has.
    for (const auto& per_value : stat.number) {
      EXPECT_EQ(per_value.size(), 3u) << stat.name;
    }
  }
  EXPECT_EQ(nominal,
            (std::vector<std::string>{"colour", "taste", "size", "shape"}));
  ASSERT_EQ(EB.Head_nstat.size(), 1u);
  EXPECT_EQ(EB.Head_nstat[0].name, "height");
  EXPECT_EQ(EB.Head_nstat[0].Head_class.size(), 3u);
}

TEST(StatisticsTest, UndeclaredValueOrClassIsCountedNowhere) {
  TExample_Base EB = Make_base(kColourData);
  Create_stat_struct(EB);
  // The lines take the three paths in turn: an undeclared value, an undeclared class, and a
  // missing value with an undeclared class. The first two leave the counts as they are.
  for (const char* line : {"purple,yes", "red,maybe", "?,maybe"}) {
    const TTExample_Group ex = Make_example(EB, line);
    Update_statistics(EB, ex, ex.values[1]);
  }
  const TTStat& stat = EB.Head_stat[0];
  for (const auto& per_value : stat.number) {
    for (long n : per_value) EXPECT_EQ(n, 0);
  }
  EXPECT_EQ(stat.missing_value, 1);  // a "?" is missing whatever its class
  EXPECT_EQ(Find_value(EB, stat, "purple"), -1);
  EXPECT_EQ(Find_class(EB, "maybe"), -1);
}

// Resetting sets the counts to zero but keeps the three values by two classes, so counting can
// start again without creating the structure anew. Delete_stat drops the records and leaves the
// value list of the attribute alone, because that belongs to the declaration.
TEST(StatisticsTest, ResetKeepsTheShape) {
  TExample_Base EB = Make_base(kColourData);
  Scanner is("set1.txt", kColourTraining);
  std::string error;
  ASSERT_TRUE(Make_statistics(is, EB, &error)) << error;
  Reset_stat_struct(EB);
  ASSERT_EQ(EB.Head_stat.size(), 1u);
  EXPECT_EQ(EB.Head_stat[0].missing_value, 0);
  EXPECT_EQ(EB.Head_stat[0].number,
            (std::vector<std::vector<long>>(3, std::vector<long>(2, 0))));
  Delete_stat(EB);
  EXPECT_TRUE(EB.Head_stat.empty());
  EXPECT_EQ(EB.attributes[0].Value_head.size(), 3u);
}

TEST(StatisticsTest, MakeStatisticsLeavesTheFileRewound) {
  TExample_Base EB = Make_base(kColourData);
  struct Case {
    const char* name;
    const char* training;
  };
  const Case cases[] = {
      {"examples", kColourTraining},
      {"no examples", ""},
      {"closing line only", "*\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner is("set1.txt", c.training);
    // Moves the scanner off its start, so that a reader relying on its current position would miss
    // the first example.
    is.get_line();  // the readers rewind before they start
    std::string error;
    ASSERT_TRUE(Make_statistics(is, EB, &error)) << error;
    EXPECT_EQ(is.line(), 1);
    EXPECT_EQ(is.peek(), c.training[0] == '\0' ? kEnd : c.training[0]);
    // This base has no numeric attribute, yet the pass must still succeed and rewind.
    ASSERT_TRUE(Make_nstatistics(is, EB, &error)) << error;
    EXPECT_EQ(is.line(), 1);
    EXPECT_EQ(is.peek(), c.training[0] == '\0' ? kEnd : c.training[0]);
  }
  Scanner empty("set1.txt", "");
  std::string error;
  ASSERT_TRUE(Make_statistics(empty, EB, &error)) << error;
  // The base already holds statistics from the loop above. One record, not several, shows that a
  // new run replaces the old structure and does not add to it.
  ASSERT_EQ(EB.Head_stat.size(), 1u);
  EXPECT_EQ(EB.Head_stat[0].missing_value, 0);
}

}  // namespace
}  // namespace qen
