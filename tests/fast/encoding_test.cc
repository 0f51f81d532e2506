// The value codes of the fast evaluation: one code per distinct text of an
// attribute, dense and in the order the texts first come, whatever the
// number of texts; "?" is code 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "fast/encoding.h"

namespace {

qen::TExample_Base Two_attributes() {
  qen::TExample_Base EB;
  qen::TTAttribute number;
  number.name = "x";
  number.type = "continuous";
  number.min = 0.0f;
  number.max = 10.0f;
  qen::TTAttribute colour;
  colour.name = "class";
  colour.type = "enum";
  colour.Value_head = {"red", "green", "red"};
  EB.attributes = {number, colour};
  EB.Number_attrib = 2;
  EB.Decision_attrib = "class";
  EB.decision = EB.decision_copy = 1;
  EB.is_decision = {0, 1};
  return EB;
}

TEST(ValueCodesTest, EveryDistinctTextKeepsOneCodeInFirstSeenOrder) {
  const qen::TExample_Base EB = Two_attributes();
  qen::Value_codes codes(EB);
  EXPECT_EQ(codes.Intern(0, "?"), qen::kMissingCode);
  EXPECT_EQ(codes.Intern(1, "?"), qen::kMissingCode);
  // Far more texts than the first table holds, each met again after
  // others have been added, and texts that differ in one character only.
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i)
    texts.push_back(std::to_string(i % 1000) + "." + std::to_string(i / 1000));
  // Texts of up to 8 characters are kept whole in the table, longer ones by
  // their hash: texts around that length that share all but one character,
  // a prefix of another, the empty text.
  for (const char* text :
       {"", "1234567", "12345678", "123456789", "12345679", "123456780",
        "1234567800", "-0.00001", "-0.000010", "0.000001", "00000000",
        "000000000", "12345678901234567890", "12345678901234567891"}) {
    texts.push_back(text);
  }
  for (int i = 0; i < 2000; ++i)
    texts.push_back("12345678." + std::to_string(i));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(codes.Intern(0, texts[i]), static_cast<qen::Code>(i + 1));
    const std::size_t again = i / 2;
    ASSERT_EQ(codes.Intern(0, texts[again]), static_cast<qen::Code>(again + 1));
  }
  // The tables given back by Shrink are made again at the next lookup, of
  // a text of either kind; the codes stay.
  codes.Shrink();
  std::uint64_t word = 0;
  std::memcpy(&word, "1234567", 7);
  EXPECT_EQ(codes.Intern_word(0, word, 7), codes.Intern(0, "1234567"));
  codes.Shrink();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const qen::Code code = static_cast<qen::Code>(i + 1);
    ASSERT_EQ(codes.Text(0, code), texts[i]);
    ASSERT_EQ(codes.Intern(0, texts[i]), code);
  }
  const qen::Code next = static_cast<qen::Code>(texts.size() + 1);
  codes.Shrink();
  EXPECT_EQ(codes.Intern(0, "a new text"), next);
  EXPECT_EQ(codes.Text(0, next), "a new text");
  EXPECT_DOUBLE_EQ(codes.Number(0, codes.Intern(0, "7.25")), 7.25);
  EXPECT_FLOAT_EQ(codes.Normalised(0, codes.Intern(0, "2.5")), 0.25f);
  // Each attribute counts its own codes; declared values find their first
  // declaration.
  const qen::Code green = codes.Intern(1, "green");
  const qen::Code red = codes.Intern(1, "red");
  const qen::Code blue = codes.Intern(1, "blue");
  EXPECT_EQ(green, 1);
  EXPECT_EQ(red, 2);
  EXPECT_EQ(codes.Declared(1, green), 1);
  EXPECT_EQ(codes.Declared(1, red), 0);
  EXPECT_EQ(codes.Declared(1, blue), -1);
  EXPECT_EQ(codes.Intern(1, "0.0"), 4);
}

TEST(ValueCodesTest, RoundTripRemovesOneFinalFullStop) {
  const struct {
    std::string_view text, back;
  } cases[] = {{"x", "x"}, {"x.", "x"}, {"x..", "x."},
               {".", ""},  {"", ""},    {"1.5", "1.5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(qen::Round_trip(c.text), c.back) << c.text;
  }
}

}  // namespace
