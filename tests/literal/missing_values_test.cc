/*
 * Checks how "?" entries are filled in from the statistics of the example's own class: a nominal
 * value with the most frequent one, a numeric value with the class average. The tests first scan
 * kTraining twice into the base, once for counts and once for averages, and then ask for
 * replacements, which read those statistics. The last test passes the same scanner on to the
 * repair step, so it also depends on the statistics passes leaving the text rewound.
 */
#include "literal/missing_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "literal/statistics.h"
#include "test_util.h"

namespace qen {
namespace {

const char kData[] =
    "**ATTRIBUTES\n"
    "decision: class\n"
    "colour: [red, blue, green]\n"
    "height: (continuous)\n"
    "id: (omitt)\n"
    "class: [yes, no]\n"
    "**EXAMPLES\n"
    "red, 1, a, yes\n";

// Class yes: red 2, blue 2, green 0; height 1.5 and 2.5, average 2.
// Class no: nothing counted.
const char kTraining[] =
    "red,1.5,a,yes\n"
    "red,2.5,b,yes\n"
    "blue,?,c,yes\n"
    "blue,?,d,yes\n";

// EXPECT is used because the ASSERT macros need a function returning void; a failed pass is
// reported but the base is still returned.
TExample_Base Base_with_statistics() {
  TExample_Base EB = Make_base(kData);
  Scanner is("set1.txt", kTraining);
  std::string error;
  EXPECT_TRUE(Make_statistics(is, EB, &error)) << error;
  EXPECT_TRUE(Make_nstatistics(is, EB, &error)) << error;
  return EB;
}

TEST(MissingValuesTest, GetMaxValueGivesTiesToTheLaterValue) {
  const TExample_Base EB = Base_with_statistics();
  EXPECT_EQ(Get_max_value(EB, 0, "yes"), "blue");
  EXPECT_EQ(Get_max_value(EB, 0, "no"), "green");
}

// For yes the average is (1.5 + 2.5) / 2, written with six decimals. For no the count is zero, so
// there is no average to write and "?" stays.
TEST(MissingValuesTest, GetAverageValueFormatsOrKeepsMissing) {
  const TExample_Base EB = Base_with_statistics();
  EXPECT_EQ(Get_average_value(EB, 1, "yes"), "2.000000");
  EXPECT_EQ(Get_average_value(EB, 1, "no"), "?");
}

TEST(MissingValuesTest, ReplacesOnlyNominalAndNumericValues) {
  const TExample_Base EB = Base_with_statistics();
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> values;
  };
  // The third column is the omitted attribute and the fourth the decision, so a "?" there must
  // survive. With nothing counted, the nominal value is still replaced, because a tie at zero goes
  // to the last declared value.
  const Case cases[] = {
      {"class yes", "?,?,?,yes", {"blue", "2.000000", "?", "yes"}},
      {"class with nothing counted", "?,?,x,no", {"green", "?", "x", "no"}},
      {"missing decision", "red,3,x,?", {"red", "3", "x", "?"}},
      {"nothing missing", "green,7,x,no", {"green", "7", "x", "no"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTExample_Group ex = Make_example(EB, c.line);
    Delete_missing_value_in_example(EB, ex);
    EXPECT_EQ(ex.values, c.values);
  }
}

TEST(MissingValuesTest, ReplacesInEveryCdExample) {
  TExample_Base EB = Base_with_statistics();
  EB.CD.push_back(Make_example(EB, "?,1,a,yes"));
  EB.CD.push_back(Make_example(EB, "red,?,b,yes"));
  Delete_missing_value_in_CD(EB);
  EXPECT_EQ(EB.CD[0].values,
            (std::vector<std::string>{"blue", "1", "a", "yes"}));
  EXPECT_EQ(EB.CD[1].values,
            (std::vector<std::string>{"red", "2.000000", "b", "yes"}));
}

TEST(MissingValuesTest, MissingValueFreeFileRepeatsTheRepairedExamples) {
  TExample_Base EB = Make_base(kData);
  Scanner is("set1.txt", kTraining);
  std::string error;
  ASSERT_TRUE(Make_statistics(is, EB, &error)) << error;
  ASSERT_TRUE(Make_nstatistics(is, EB, &error)) << error;
  Sink os;
  ASSERT_TRUE(Make_missing_value_free_file(is, EB, os, &error)) << error;
  EXPECT_EQ(os.text(),
            "red,1.5,a,yes\n"
            "red,2.5,b,yes\n"
            "blue,2.000000,c,yes\n"
            "blue,2.000000,d,yes\n");
  EXPECT_TRUE(is.at_end());
}

}  // namespace
}  // namespace qen
