// Small helpers shared by the unit tests: a case base read from a data-file
// text, and examples read from example lines.
#ifndef QEN_TESTS_TEST_UTIL_H_
#define QEN_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/data_file.h"
#include "core/records.h"
#include "core/scanner.h"
#include "literal/statistics.h"

namespace qen {

// A numeric attribute A (min 0, max 10), a nominal one B and the decision
// attribute D, with two examples that set A's bounds.
inline constexpr char kNumericNominalData[] =
    "**ATTRIBUTES\n"
    "decision: D\n"
    "A: (continuous)\n"
    "B: [red, blue, green]\n"
    "D: [yes, no]\n"
    "**EXAMPLES\n"
    "0, red, yes\n"
    "10, blue, no\n";

// The declarations and the ranges of the data file `text`.
inline TExample_Base Make_base(const std::string& text) {
  Scanner is("data.txt", text);
  TExample_Base EB;
  std::string error;
  EXPECT_TRUE(Read_attributes(is, EB, &error)) << error;
  EXPECT_TRUE(Get_range(is, EB, &error)) << error;
  return EB;
}

// One example read from the example line `line`.
inline TTExample_Group Make_example(const TExample_Base& EB,
                                    const std::string& line) {
  Scanner is("example.txt", line);
  TTExample_Group ex;
  std::string error;
  EXPECT_TRUE(Read_example(is, ex, EB.Number_attrib, &error)) << error;
  return ex;
}

// A numeric attribute `name` with the bounds `min` and `max`.
inline TTAttribute Numeric_attribute(std::string name, float min, float max) {
  TTAttribute number;
  number.name = std::move(name);
  number.type = "continuous";
  number.min = min;
  number.max = max;
  return number;
}

// A nominal attribute `name` declared with `values`.
inline TTAttribute Nominal_attribute(std::string name,
                                     std::vector<std::string> values) {
  TTAttribute nominal;
  nominal.name = std::move(name);
  nominal.type = "enum";
  nominal.Value_head = std::move(values);
  return nominal;
}

// Appends the decision attribute "class" declared with `classes` after the
// attributes of EB and makes it EB's decision.
inline void Add_decision(TExample_Base& EB, std::vector<std::string> classes) {
  EB.attributes.push_back(Nominal_attribute("class", std::move(classes)));
  const std::size_t width = EB.attributes.size();
  EB.Number_attrib = static_cast<long>(width);
  EB.Decision_attrib = "class";
  EB.decision = EB.decision_copy = width - 1;
  EB.is_decision.assign(width, 0);
  EB.is_decision[width - 1] = 1;
}

// The value statistics of EB gathered afresh from the training lines
// `lines`, as from set1.txt.
inline ::testing::AssertionResult Gather_statistics(TExample_Base& EB,
                                                    const std::string& lines) {
  Create_stat_struct(EB);
  Scanner training("set1.txt", lines);
  std::string error;
  if (Make_statistics(training, EB, &error))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << error;
}

}  // namespace qen

#endif  // QEN_TESTS_TEST_UTIL_H_
