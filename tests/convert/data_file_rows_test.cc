/*
 * Checks how the text of a data file is split into a head, one line per example and a tail, and
 * how these are joined again in a chosen row order. Read_data_file_rows fills a Data_file_rows,
 * and Data_file_text writes it out with the examples picked by their index, so one text can be
 * followed through both steps. Further tests cover the messages for faulty text and the check that
 * tells a data file from other input by its content.
 */
#include "convert/data_file_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen {
namespace {

using Values = std::vector<std::string>;

// Four attributes, the first declared over two lines.
const char kHead[] =
    "! pets\n"
    "**ATTRIBUTES\n"
    "decision: kind\n"
    "colour: [red, green,\n"
    "         blue]\n"
    "tag: (omitt)\n"
    "size: (continuous)\n"
    "kind: [a, b]\n"
    "**EXAMPLES\n";

TEST(DataFileRowsTest, ExamplesAreReorderedAndTheRestKept) {
  const std::string text = std::string(kHead) +
                           "red, x1, 1.5, a.  ! the first one\n"
                           "  green x2 ? b\r\n"
                           "! a comment line\n"
                           "\n"
                           "blue, x3,\n"
                           "   0.7, a.   ! spans two lines\n"
                           "# one more\n"
                           "**END\n"
                           "after\n";
  Data_file_rows rows;
  std::string error;
  ASSERT_TRUE(Read_data_file_rows("d.txt", text, &rows, &error)) << error;
  EXPECT_EQ(rows.head, kHead);
  // An example that fits on one line keeps its own text, comment and full stop included, and loses
  // only the outer white space and the line end. One that spans lines is rebuilt from its values,
  // so the third has neither its comment nor its final full stop.
  EXPECT_EQ(rows.examples, (Values{"red, x1, 1.5, a.  ! the first one",
                                   "green x2 ? b", "blue,x3,0.7,a"}));
  EXPECT_EQ(rows.decision, "kind");
  EXPECT_EQ(rows.classes, (Values{"a", "b", "a"}));
  EXPECT_EQ(rows.joined, 1);
  // The ! and # lines count; the blank line and the comments behind values do not.
  EXPECT_EQ(rows.comment_lines, 2);
  EXPECT_EQ(rows.tail, "**END\nafter\n");
  EXPECT_EQ(Data_file_text(rows, {2, 0, 1}),
            std::string(kHead) +
                "blue,x3,0.7,a\n"
                "red, x1, 1.5, a.  ! the first one\n"
                "green x2 ? b\n"
                "**END\nafter\n");
}

TEST(DataFileRowsTest, EdgesOfTheExamplesSection) {
  struct Case {
    const char* name;
    std::string text;
    Values examples;
    std::string written;  // in the order read
  };
  const std::string head(kHead);
  // The head without its "**EXAMPLES\n".
  const std::string declarations = head.substr(0, head.size() - 11);
  // The last case joins an example whose second value is empty: the lone . is read as an empty
  // value and written as . again, so the value keeps its place.
  const Case cases[] = {
      {"no examples", head, {}, head},
      {"no line end at the end",
       head + "red x 1 a",
       {"red x 1 a"},
       head + "red x 1 a\n"},
      {"an example on the line of **EXAMPLES",
       declarations + "**EXAMPLES red x 1 a\nblue y 2 b\n",
       {"red x 1 a", "blue y 2 b"},
       declarations + "**EXAMPLES\nred x 1 a\nblue y 2 b\n"},
      {"a value spread over lines with empty values",
       head + "red,\n.,2 a\n",
       {"red,.,2,a"},
       head + "red,.,2,a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data_file_rows rows;
    std::string error;
    ASSERT_TRUE(Read_data_file_rows("d.txt", c.text, &rows, &error)) << error;
    EXPECT_EQ(rows.examples, c.examples);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < rows.examples.size(); ++i) order.push_back(i);
    EXPECT_EQ(Data_file_text(rows, order), c.written);
  }
}

TEST(DataFileRowsTest, FaultsAreTheReadersMessages) {
  Data_file_rows rows;
  std::string error;
  EXPECT_FALSE(Read_data_file_rows(
      "d.txt", "**ATTRIBUTES\ndecision: k\nv: [a]\n**EXAMPLES\na\n", &rows,
      &error));
  EXPECT_EQ(error, "d.txt:2: atrybut decyzyjny 'k' nie jest zadeklarowany");
  EXPECT_FALSE(Read_data_file_rows("d.txt", std::string(kHead) + "red 1\n",
                                   &rows, &error));
  EXPECT_NE(error.find("d.txt:"), std::string::npos) << error;
}

TEST(DataFileRowsTest, DataFilesAreToldFromOtherInputsByTheirContent) {
  struct Case {
    const char* text;
    bool data_file;
  };
  // The keyword has to stand first on its line, after white space at most, and no letter may
  // follow it directly. Comment lines may come before it.
  const Case cases[] = {
      {"**ATTRIBUTES\ndecision: k\n", true},
      {"! x\r\n  **ATTRIBUTES", true},
      {"a,b\n1,2\n", false},
      {"a,**ATTRIBUTES\n1,2\n", false},
      {"**ATTRIBUTESX\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Is_data_file_text(c.text), c.data_file);
  }
}

}  // namespace
}  // namespace qen
