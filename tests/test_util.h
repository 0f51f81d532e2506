// Small helpers shared by the unit tests: a case base read from a data-file
// text, and examples read from example lines.
#ifndef QEN_TESTS_TEST_UTIL_H_
#define QEN_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>

#include "core/data_file.h"
#include "core/records.h"
#include "core/scanner.h"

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

}  // namespace qen

#endif  // QEN_TESTS_TEST_UTIL_H_
