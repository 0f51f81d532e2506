/*
 * Checks the conversions from text to numbers and the printf-like Format. Text_to_number is held
 * first against fixed values, then bit for bit against strtod on listed and random decimals, and
 * last on a view that ends inside a longer text. Text_to_int16 is checked for where it stops
 * reading and how it wraps.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace qen {
namespace {

TEST(TextTest, TextToNumberReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double expected;
  };
  // Above 2^53 = 9007199254740992 only even integers are doubles: ...993 lies halfway between
  // ...992 and ...994 and goes to ...992, and ...995 goes to ...996, the neighbours with an even
  // last bit. 2.4703282292062328e-324 is just over half the least subnormal, so it rounds up to
  // it, not down to 0.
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
      // Correctly rounded, ties to even, and beyond the range of a double
      // as strtod reads them: an infinity, the least subnormal, 0.
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"+1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {"1e-400", 0.0},
      {"2.2250738585072011e-308", 2.2250738585072009e-308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(Text_to_number(c.text), c.expected);
  }
}

// The common forms are read without the general conversion; each must be
// the correctly rounded number that strtod gives, to the bit and the sign.
TEST(TextTest, TextToNumberGivesStrtodsNumberForEveryForm) {
  // The bytes are compared because == takes 0.0 and -0.0 for equal, which would hide a lost sign
  // in "-0" or "-.0". Words such as "inf" and hexadecimal forms must stay out of these texts:
  // strtod reads them, while Text_to_number gives 0.
  auto same = [](const std::string& text) {
    const double expected = std::strtod(text.c_str(), nullptr);
    const double got = Text_to_number(text);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
        << "text \"" << text << "\": " << got << " instead of " << expected;
  };
  // Digit counts around 15 to 17 matter: 15 digits always fit below 2^53 and are exact as an
  // integer, while some of 16 no longer are.
  for (const char* text : {"0",
                           "-0",
                           "+0",
                           "-0.0",
                           "-.0",
                           "0.",
                           "-0.",
                           "007",
                           "-007.50",
                           "000000000000000000001",
                           ".5",
                           "+.5",
                           "-.5",
                           "5.",
                           "-5.",
                           "1e5",
                           "-1.25e-3",
                           "1.e2",
                           "123456789012345",
                           "-123456789012345",
                           "1234567890123456",
                           "12345678901234567",
                           "9007199254740993",
                           "0.000000000000001",
                           "0.0000000000000001",
                           "99999999999999.9",
                           "999999999999999.9",
                           "0.1",
                           "0.3",
                           "-118.26",
                           "199.79",
                           "1.01",
                           "  12.5",
                           "\t-3.75",
                           "2.2250738585072011e-308",
                           "1e400"}) {
    same(text);
  }
  // Random decimals of 1 to 18 digits, the point anywhere, with and
  // without a sign.
  std::mt19937 random(25);
  // The fixed seed makes a failing text come up again on the next run.
  for (int trial = 0; trial < 200000; ++trial) {
    const int digits = 1 + static_cast<int>(random() % 18);
    std::string text = random() % 2 ? "-" : "";
    // Ranges from -1 to digits: -1 leaves the point out, 0 puts it before the first digit, and
    // digits puts it after the last, which the loop never reaches and the line below it adds.
    const int point = static_cast<int>(random() % (digits + 2)) - 1;
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) text += '.';
    same(text);
  }
}

TEST(TextTest, TextToNumberStopsAtTheEndOfAView) {
  const std::string text = "12345";
  // The view has no terminator of its own: reading on to the string's end would give 12345.
  EXPECT_EQ(Text_to_number(std::string_view(text).substr(0, 2)), 12.0);
}

TEST(TextTest, TextToInt16ReadsLikeAtolAndKeepsTheLow16Bits) {
  struct Case {
    const char* text;
    int expected;
  };
  // Outside -32768..32767 the result differs from the number by a multiple of 65536: 65535 - 65536
  // = -1 and -70000 + 65536 = -4464.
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
  // With the brackets the result has 302 characters, so a cut at 256, say, would show.
  const std::string long_text(300, 'x');
  EXPECT_EQ(Format("<%s>", long_text.c_str()), "<" + long_text + ">");
}

}  // namespace
}  // namespace qen
