#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace qen {
namespace {

TEST(TextTest, TextToNumberReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"1.5", 1.5},
      {"  -1.5e2abc", -150.0},
      {"+2", 2.0},
      {".5", 0.5},
      {"7.", 7.0},
      {"1e", 1.0},  // an exponent without digits is not part of it
      {"1e+", 1.0},
      {"2E3", 2000.0},
      {"3.5.", 3.5},
      {"\t 4x", 4.0},
      {".", 0.0},
      {"", 0.0},
      {"?", 0.0},
      {"abc", 0.0},
      {"-", 0.0},
      {"inf", 0.0},
      {"-inf", 0.0},
      {"nan", 0.0},
      {"NAN", 0.0},
      {"infinity", 0.0},
      {"0x1p3", 0.0},  // only the "0" is a decimal number
      {"0x10", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(Text_to_number(c.text), c.expected);
  }
}

TEST(TextTest, TextToNumberStopsAtTheEndOfAView) {
  const std::string text = "12345";
  EXPECT_EQ(Text_to_number(std::string_view(text).substr(0, 2)), 12.0);
}

TEST(TextTest, TextToInt16ReadsLikeAtolAndKeepsTheLow16Bits) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"12", 12},       {" 12 ", 12},      {"12abc", 12},   {"abc", 0}, {"", 0},
      {"-3", -3},       {"+7", 7},         {"70000", 4464},  // 70000 - 65536
      {"32767", 32767}, {"32768", -32768},  // 0x8000 read as signed
      {"65535", -1},    {"-70000", -4464}, {"1.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(Text_to_int16(c.text), c.expected);
  }
}

TEST(TextTest, FormatWritesLikePrintfAtAnyLength) {
  EXPECT_EQ(Format("%d-%f", 3, 1.5), "3-1.500000");
  const std::string long_text(300, 'x');
  EXPECT_EQ(Format("<%s>", long_text.c_str()), "<" + long_text + ">");
}

}  // namespace
}  // namespace qen
