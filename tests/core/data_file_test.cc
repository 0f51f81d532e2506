/*
 * Follows a data file from its declarations to the values of its examples. Read_attributes fills a
 * TExample_Base, and Get_range goes on with the same Scanner to count the examples and set the
 * bounds of the numeric attributes, either in one walk or in pieces. Find_examples, Next_example
 * and Read_example form a second path that yields the values of one example at a time. Load and
 * Examples wrap these two paths and File builds small texts for them. Error messages are compared
 * in full, so their Polish wording and line numbers are part of what is checked.
 */
#include "core/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/output.h"
#include "core/records.h"
#include "core/scanner.h"

namespace qen {
namespace {

using Values = std::vector<std::string>;

// The small data file of the format description. Its lines:
//   1 "! animals" ... 10 "**EXAMPLES", 11 to 14 the three examples.
const char kAnimals[] =
    "! animals\n"
    "**ATTRIBUTES\n"
    "decision: kind\n"
    "colour: [red, green,\n"
    "         blue]\n"
    "size: (continuous)\n"
    "legs: (integer)\n"
    "code: (omitt)\n"
    "kind: [a, b]\n"
    "**EXAMPLES\n"
    "red, 1.5, 4, x1, a.\n"
    "green ? 2 x2 b\n"
    "blue, 0.7,\n"
    "   0, x3, a.   ! the third example spans two lines\n";

// Reads the declarations and walks the examples for the ranges, as the run
// does before any evaluation.
bool Load(const std::string& text, TExample_Base& EB, std::string* error) {
  // One Scanner serves both calls because Get_range starts where Read_attributes stopped. If the
  // declarations fail, the && keeps Get_range from running, and the first message stays in error.
  Scanner is("d.txt", text);
  return Read_attributes(is, EB, error) && Get_range(is, EB, error);
}

// The examples of the file, read with the example walk.
std::vector<Values> Examples(const std::string& text, long number) {
  // This path never reads the declarations, so the caller has to say how many values make up an
  // example. A wrong number would join or split examples, as line ends do not separate them.
  Scanner is("d.txt", text);
  std::vector<Values> examples;
  if (!Find_examples(is)) {
    ADD_FAILURE() << "no **EXAMPLES";
    return examples;
  }
  // Next_example has to come before each Read_example: it passes over comments and blank lines and
  // tells whether another example follows.
  while (Next_example(is)) {
    TTExample_Group ex;
    std::string error;
    if (!Read_example(is, ex, number, &error)) {
      ADD_FAILURE() << error;
      break;
    }
    examples.push_back(ex.values);
  }
  return examples;
}

// A file declaring `declarations` (decision "k") whose examples section
// holds `examples`.
std::string File(const std::string& declarations, const std::string& examples) {
  return "**ATTRIBUTES\ndecision: k\n" + declarations + "**EXAMPLES\n" +
         examples;
}

TEST(DataFileTest, ReadsTheAttributeTableOfTheSmallFile) {
  TExample_Base EB;
  std::string error;
  Scanner is("d.txt", kAnimals);
  ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
  EXPECT_EQ(EB.Decision_attrib, "kind");
  EXPECT_EQ(EB.Number_attrib, 5);
  struct Row {
    const char* name;
    const char* type;
    Values values;
  };
  const Row rows[] = {
      {"colour", "enum", {"red", "green", "blue"}},
      {"size", "continuous", {}},
      {"legs", "integer", {}},
      {"code", "omitt", {}},
      {"kind", "enum", {"a", "b"}},
  };
  ASSERT_EQ(EB.attributes.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(EB.attributes[k].name, rows[k].name);
    EXPECT_EQ(EB.attributes[k].type, rows[k].type);
    EXPECT_EQ(EB.attributes[k].Value_head, rows[k].values);
    EXPECT_EQ(EB.attributes[k].weight, 1);
  }
  EXPECT_EQ(Find_decision_attrib(EB).name, "kind");
}

TEST(DataFileTest, WalksTheThreeExamplesOfTheSmallFile) {
  const std::vector<Values> expected = {
      {"red", "1.5", "4", "x1", "a"},
      {"green", "?", "2", "x2", "b"},
      {"blue", "0.7", "0", "x3", "a"},
  };
  // The second example has a missing value, which is kept as the plain text "?". The third is put
  // together from two lines, and its final full stop is gone.
  EXPECT_EQ(Examples(kAnimals, 5), expected);
}

TEST(DataFileTest, GetRangeSetsTheBoundsOfNumericAttributesAndCounts) {
  TExample_Base EB;
  std::string error;
  ASSERT_TRUE(Load(kAnimals, EB, &error)) << error;
  EXPECT_EQ(EB.Number_test_examples, 3);
  struct Row {
    const char* name;
    float min;
    float max;
  };
  // Bounds start at 0 and are only widened. The sizes are 1.5, missing and 0.7, so the minimum
  // stays 0 and not 0.7, and the "?" changes nothing. Attributes that are not numeric keep 0 for
  // both bounds.
  const Row rows[] = {
      {"colour", 0.0f, 0.0f}, {"size", 0.0f, 1.5f}, {"legs", 0.0f, 4.0f},
      {"code", 0.0f, 0.0f},   {"kind", 0.0f, 0.0f},
  };
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(EB.attributes[k].min, rows[k].min);
    EXPECT_EQ(EB.attributes[k].max, rows[k].max);
  }
}

TEST(DataFileTest, GetRangeWidensBelowZeroAndSkipsANumericDecision) {
  TExample_Base EB;
  std::string error;
  const std::string text =
      "**ATTRIBUTES\ndecision: k\nx: (continuous)\nk: (integer)\n"
      "y: (Continuous)\n**EXAMPLES\n2 5 1\n-0.7 6 3\n";
  ASSERT_TRUE(Load(text, EB, &error)) << error;
  // The values of x are 2 and -0.7, so both bounds move away from 0. The expected numbers are
  // floats, as the bounds are stored in single precision.
  EXPECT_EQ(EB.attributes[0].min, -0.7f);
  EXPECT_EQ(EB.attributes[0].max, 2.0f);
  EXPECT_EQ(EB.attributes[1].max, 0.0f);  // the decision gets no bounds
  EXPECT_EQ(EB.attributes[2].max, 0.0f);  // not one of the numeric words
}

// What Get_range gives for a text: its answer, message, warnings, bounds,
// count, class order, distinct counts, the place it stops at and, walked
// in pieces, the values it keeps.
struct Range_outcome {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::pair<float, float>> bounds;
  long count = 0, classes = 0, runs = 0;
  std::vector<long> distinct;
  std::size_t position = 0;
  int line = 0;
  // The comparison below leaves this one out, because a walk without places keeps no values. The
  // test compares it with the result of Examples instead.
  std::vector<Values> kept;

  bool operator==(const Range_outcome& other) const {
    // Bounds are compared by their bit patterns, since == on floats takes -0 and 0 as equal and
    // would hide a difference between the walks. Each pair is packed into one number, the minimum
    // in the upper 32 bits and the maximum in the lower.
    auto bits = [](const std::vector<std::pair<float, float>>& b) {
      std::vector<std::uint64_t> out;
      for (const auto& [min, max] : b) {
        // Copying the bytes is the defined way to see the bits of a float; reading it through a
        // pointer to an integer type would break the aliasing rules.
        std::uint32_t lo, hi;
        std::memcpy(&lo, &min, 4);
        std::memcpy(&hi, &max, 4);
        out.push_back(std::uint64_t{lo} << 32 | hi);
      }
      return out;
    };
    // A failed walk stops the run with its message alone.
    if (!ok || !other.ok) return ok == other.ok && error == other.error;
    return warnings == other.warnings && bits(bounds) == bits(other.bounds) &&
           count == other.count && classes == other.classes &&
           runs == other.runs && distinct == other.distinct &&
           position == other.position && line == other.line;
  }
};

// A null walk asks for one plain walk over the text, which gives the reference result. The
// Scanner's position and line are taken after the walk, so a walk in pieces also has to leave it
// at the same place.
Range_outcome Range_of(const std::string& text, const Range_walk* walk) {
  Range_outcome out;
  Scanner is("d.txt", text);
  TExample_Base EB;
  if (!Read_attributes(is, EB, &out.error)) {
    ADD_FAILURE() << out.error;
    return out;
  }
  Class_order order;
  out.ok =
      Get_range(is, EB, &out.error, &out.warnings, &order, &out.distinct, walk);
  for (const TTAttribute& at : EB.attributes) {
    out.bounds.emplace_back(at.min, at.max);
  }
  out.count = EB.Number_test_examples;
  out.classes = order.classes;
  out.runs = order.runs;
  out.position = is.position();
  out.line = is.line();
  // Values are collected after a successful walk only; a failed one may have stopped before its
  // pieces were filled.
  if (walk != nullptr && walk->places != nullptr && out.ok) {
    for (const Example_places::Piece& piece : walk->places->pieces) {
      for (std::size_t j = 0; j < piece.examples; ++j) {
        Values values;
        for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
          // Each value is a word and a length, stored by attribute k and then by example j. A
          // value of at most kWordBytes characters lies in the bytes of the word itself, and for a
          // longer one the word is its offset in the text. The length has to be checked first, as
          // the word alone does not show which of the two it is.
          const std::uint64_t word = piece.words[k][j];
          const std::size_t length = piece.lengths[k][j];
          values.push_back(
              length <= Example_places::kWordBytes
                  ? std::string(reinterpret_cast<const char*>(&word), length)
                  : text.substr(word, length));
        }
        out.kept.push_back(values);
      }
    }
  }
  return out;
}

// Runs the pieces on three threads, each taking every third.
void On_three_threads(std::size_t pieces,
                      const std::function<void(std::size_t)>& work) {
  // With 5 pieces the threads take 0 and 3, 1 and 4, and 2. Pieces thus finish in no fixed order,
  // which would show a result that depends on it.
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 3; ++t) {
    // The work is captured by reference. That holds because all threads are joined before this
    // function returns.
    threads.emplace_back([&work, pieces, t] {
      for (std::size_t i = t; i < pieces; i += 3) work(i);
    });
  }
  // The joins also make sure that every piece is finished when the caller goes on to combine the
  // results.
  for (std::thread& thread : threads) thread.join();
}

TEST(DataFileTest, GetRangeInPiecesGivesWhatOneWalkGives) {
  // Numeric x and y, nominal c, the decision k; every kind of line and
  // fault, so that cuts of every size fall on each of them.
  const std::string head =
      "**ATTRIBUTES\ndecision: k\nx: (continuous)\nc: [r, g]\n"
      "y: (integer)\nk: [a, b]\n**EXAMPLES";
  // The pieces may be cut at any of these bytes: between a carriage return and its line feed,
  // inside a comment, or between the two lines of one example. The values -0 and 0 are here for
  // the comparison of bounds by their bits.
  const std::string body =
      " 1.5 r 2 a\n"
      "-0 g 3 a. ! a comment after the values\r\n"
      "\n"
      "# a whole comment line, long enough to hold a cut or two .........\n"
      "0 r 1\n"
      "  b\n"                     // an example over two lines
      "2.25, g, 7, b, 9, 9\n"     // values beyond the example
      "3. r.. 4 b\r\n"            // a final "." kept once
      "? ? ? a\n"                 // missing values
      "1e3 blue 0x1 z\n"          // undeclared, not a number
      "-7.125 g 12345678901 b\n"  // a value longer than a word
      "5\tr\t,6\t. \n"            // tabs, an empty decision
      "0.0 r 1 a\n";
  // One character more than the 40 that a value may have.
  const std::string n41(41, 'n');
  struct Case {
    const char* name;
    std::string text;
  };
  // Faults are placed between two copies of the body, so that pieces behind the fault hold good
  // examples. With two faults, a later piece may meet its own first, yet the message has to be
  // that of the earlier one. The fault behind the *END line must not be reported at all, as the
  // examples end there.
  const Case cases[] = {
      {"clean file", head + body},
      {"no final line feed", head + body.substr(0, body.size() - 1)},
      {"ends inside an example", head + body + "4 r\n"},
      {"ends inside an example after a comment", head + body + "4 r ! x\n\n"},
      {"value too long in the middle",
       head + body + "1 " + n41 + " 2 a\n" + body},
      {"number beyond a float in the middle",
       head + body + "1e39 r 2 a\n" + body},
      {"two faults: the first one counts",
       head + body + "1 r 1e39 a\n" + body + "1 " + n41 + "\n"},
      {"a star line ends the examples",
       head + body + "*END\n" + "1 " + n41 + " x\n" + body},
      {"a star after white space", head + body + "   *\n1e39 r 2 a\n"},
      {"comment lines at the end", head + body + "! one\n# two\n\n\n"},
      {"empty examples section", head + "\n\n! nothing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Range_outcome one = Range_of(c.text, nullptr);
    // Sizes from 1 to 13 bytes are shorter than many of the lines, so pieces begin and end inside
    // examples. The size of 1000 leaves the shorter texts in a single piece.
    for (std::size_t bytes : {1, 2, 3, 5, 8, 13, 40, 1000}) {
      for (const bool threads : {false, true}) {
        SCOPED_TRACE(std::to_string(bytes) + (threads ? " threads" : ""));
        // The places and the walk are made anew for each round, so no values of an earlier round
        // can be taken for those of this one.
        Example_places places;
        Range_walk walk;
        // Without this line the walk keeps its default run, which covers the pieces without the
        // three threads.
        if (threads) walk.run = On_three_threads;
        walk.piece_bytes = bytes;
        walk.places = &places;
        const Range_outcome pieces = Range_of(c.text, &walk);
        EXPECT_TRUE(pieces == one);
        EXPECT_EQ(pieces.error, one.error);
        // When both walks fail, the comparison above looks at the message alone, so this line is
        // what compares the warnings in those cases.
        EXPECT_EQ(pieces.warnings, one.warnings);
        // A failed walk has no kept values, and Examples would report the faulty value as a test
        // failure of its own.
        if (!one.ok) continue;
        // The 4 is the number of attributes declared in the head.
        EXPECT_EQ(pieces.kept, Examples(c.text, 4));
      }
    }
  }
}

TEST(DataFileTest, SaveAttribWritesTheListingOfTheSmallFile) {
  TExample_Base EB;
  std::string error;
  ASSERT_TRUE(Load(kAnimals, EB, &error)) << error;
  // The listing is collected in memory and compared as a whole, so the length of each dashed line
  // and the spaces in the range lines count too. An enum shows its values, a numeric type its
  // range, and an omitt attribute neither.
  Sink os;
  Save_attrib(os, EB);
  EXPECT_EQ(os.text(),
            "\n"
            "-------Wykaz atrybutow wczytanej bazy danych----------\n"
            "Nazwa: colour\n"
            "Typ: enum\n"
            "Wartosci : [red,green,blue]\n"
            "------------------------\n"
            "Nazwa: size\n"
            "Typ: continuous\n"
            "Zakres  min:0.000000    max:1.500000\n"
            "------------------------\n"
            "Nazwa: legs\n"
            "Typ: integer\n"
            "Zakres  min:0.000000    max:4.000000\n"
            "------------------------\n"
            "Nazwa: code\n"
            "Typ: omitt\n"
            "------------------------\n"
            "Nazwa: kind\n"
            "Typ: enum\n"
            "Wartosci : [a,b]\n"
            "------------------------\n"
            "Atrybut decyzyjny : kind\n"
            "Liczba atrybutow : 5\n"
            "-----------------Koniec wykazu atrybutow----------------\n");
}

TEST(DataFileTest, SaveAttribShowsOneValueEmptyListsAndUnboundedTypes) {
  TExample_Base EB;
  std::string error;
  // The lone "." in the example loses its full stop and becomes an empty value for e. The type
  // text is not numeric, so its range is listed but stays at 0.
  ASSERT_TRUE(Load(File("k: [a]\ne: []\nt: (text)\n", "a . w\n"), EB, &error))
      << error;
  Sink os;
  Save_attrib(os, EB);
  EXPECT_NE(os.text().find("Nazwa: k\nTyp: enum\nWartosci : [a]\n"),
            std::string::npos);
  EXPECT_NE(os.text().find("Nazwa: e\nTyp: enum\nWartosci : []\n"),
            std::string::npos);
  EXPECT_NE(os.text().find("Nazwa: t\nTyp: text\n"
                           "Zakres  min:0.000000    max:0.000000\n"),
            std::string::npos);
}

// White space and commas both separate values, and a comma with white space around it is still one
// separator. Two commas in a row enclose an empty value, while [] gives no value at all.
TEST(DataFileTest, ValueListsWithAndWithoutCommas) {
  struct Case {
    const char* list;
    Values values;
  };
  const Case cases[] = {
      {"[p q r]", {"p", "q", "r"}},
      {"[p,q,r]", {"p", "q", "r"}},
      {"[p, q, r]", {"p", "q", "r"}},
      {"[ p ,\tq ,r ]", {"p", "q", "r"}},
      {"[p,,q]", {"p", "", "q"}},
      {"[p]", {"p"}},
      {"[]", {}},
      {"[p, ! a comment\n q]", {"p", "q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TExample_Base EB;
    std::string error;
    // The comment in the last list runs to the end of its line, so the list goes on with q on the
    // next one.
    Scanner is("d.txt", File(std::string("k: ") + c.list + "\n", "p\n"));
    ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
    ASSERT_EQ(EB.Number_attrib, 1);
    EXPECT_EQ(EB.attributes[0].type, "enum");
    EXPECT_EQ(EB.attributes[0].Value_head, c.values);
  }
}

TEST(DataFileTest, SpaceBeforeTheColonStaysInTheName) {
  TExample_Base EB;
  std::string error;
  Scanner is("d.txt", File("k : [a]\nk: [b]\n", "b\n"));
  ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
  // Names are compared exactly. The decision "k" therefore passes over "k " and finds the second
  // attribute, whose only value is b.
  EXPECT_EQ(EB.attributes[0].name, "k ");
  EXPECT_EQ(EB.attributes[1].name, "k");
  EXPECT_EQ(Find_decision_attrib(EB).Value_head, Values{"b"});
}

TEST(DataFileTest, SpacesInsideParenthesesStayInTheType) {
  TExample_Base EB;
  std::string error;
  ASSERT_TRUE(
      Load(File("x: ( continuous )\nk: [a]\n", "5 a\n7 a\n"), EB, &error))
      << error;
  // With its spaces the word is no longer the numeric type "continuous", so the values 5 and 7
  // leave the bounds at 0.
  EXPECT_EQ(EB.attributes[0].type, " continuous ");
  EXPECT_EQ(EB.attributes[0].min, 0.0f);
  EXPECT_EQ(EB.attributes[0].max, 0.0f);
}

TEST(DataFileTest, ListWithoutItsBracketLosesItsFirstCharacter) {
  TExample_Base EB;
  std::string error;
  Scanner is("d.txt", File("k: red, blue]\n", "ed\n"));
  ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
  // The first character after the white space is consumed as if it were the bracket, which turns
  // red into ed. The list then ends at its "]" as usual.
  EXPECT_EQ(EB.attributes[0].Value_head, (Values{"ed", "blue"}));
}

TEST(DataFileTest, NamesTypesAndValuesOfFortyCharactersAreKept) {
  // Forty is the longest length that is accepted; the faulty files further down use 41 for the
  // same places.
  const std::string n40(40, 'n'), t40(40, 't'), v40(40, 'v');
  TExample_Base EB;
  std::string error;
  const std::string text = "**ATTRIBUTES\ndecision: " + n40 + "\n" + n40 +
                           ": [" + v40 + "]\nx: (" + t40 + ")\n**EXAMPLES\n" +
                           v40 + " " + v40 + "\n";
  ASSERT_TRUE(Load(text, EB, &error)) << error;
  EXPECT_EQ(EB.Decision_attrib, n40);
  EXPECT_EQ(EB.attributes[0].Value_head, Values{v40});
  EXPECT_EQ(EB.attributes[1].type, t40);
  EXPECT_EQ(EB.Number_test_examples, 1);
}

TEST(DataFileTest, ExampleFormsThatChangeWhatIsRead) {
  struct Case {
    const char* name;
    std::string examples;
    std::vector<Values> read;
  };
  // Each example takes exactly three values, wherever the line ends fall. Values beyond the third
  // are dropped up to the end of the line, and missing ones are taken from the next line. A value
  // loses one final full stop, so "3.5." gives 3.5, "a.." gives "a." and a lone "." gives an empty
  // value.
  const Case cases[] = {
      {"only spaces between values", "a b c\n", {{"a", "b", "c"}}},
      {"tabs and commas mixed", "a,\tb ,c\n", {{"a", "b", "c"}}},
      {"one final full stop removed", "x. 3.5. .\n", {{"x", "3.5", ""}}},
      {"only one full stop removed", "a.. b c\n", {{"a.", "b", "c"}}},
      {"empty value between commas", "a,,c\n", {{"a", "", "c"}}},
      {"more values: the rest is ignored",
       "a b c d e\nf g h\n",
       {{"a", "b", "c"}, {"f", "g", "h"}}},
      {"fewer values: taken from the next line",
       "a b\nc d e\nf g h\n",
       {{"a", "b", "c"}, {"f", "g", "h"}}},
      {"comment lines between values and examples",
       "a, ! first\n# whole line\n b, c\n\n| between\n\nd e f\n",
       {{"a", "b", "c"}, {"d", "e", "f"}}},
      {"a line beginning with * ends the examples",
       "a b c\n*end\nd e f\n",
       {{"a", "b", "c"}}},
      {"a star after white space ends them too",
       "a b c\n   * x\nd e f\n",
       {{"a", "b", "c"}}},
      {"last value at the end without a line feed", "a b c", {{"a", "b", "c"}}},
      {"empty section", "", {}},
      {"only comments", "! none\n\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Examples(File("p: [a]\nq: [b]\nk: [c]\n", c.examples), 3),
              c.read);
  }
}

TEST(DataFileTest, StarLineEndsTheDeclarations) {
  TExample_Base EB;
  std::string error;
  const std::string text =
      "**ATTRIBUTES\ndecision: k\nk: [a]\n*END\nx: [b]\n**EXAMPLES\na\n";
  ASSERT_TRUE(Load(text, EB, &error)) << error;
  // The attribute x behind *END is not declared, which leaves one value per example. The search
  // for **EXAMPLES still goes on past that line.
  EXPECT_EQ(EB.Number_attrib, 1);
  EXPECT_EQ(EB.Number_test_examples, 1);
}

TEST(DataFileTest, EmptyExamplesSectionCountsNothing) {
  TExample_Base EB;
  std::string error;
  // A section without examples is no error: the load succeeds with a count of 0 and untouched
  // bounds.
  ASSERT_TRUE(Load(File("x: (integer)\nk: [a]\n", "! nothing\n"), EB, &error))
      << error;
  EXPECT_EQ(EB.Number_test_examples, 0);
  EXPECT_EQ(EB.attributes[0].min, 0.0f);
  EXPECT_EQ(EB.attributes[0].max, 0.0f);
}

TEST(DataFileTest, DecisionLookupsTakeTheFirstAttributeOfThatName) {
  TExample_Base EB;
  std::string error;
  Scanner is("d.txt", File("p: [x]\nk: [a, b]\nk: [c]\n", "x b c\n"));
  ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
  EXPECT_EQ(Find_decision_attrib(EB).Value_head, (Values{"a", "b"}));
  TTExample_Group ex;
  ex.values = {"x", "b", "c"};
  // The value is taken at the position of the first k, index 1, which gives b. The second k at
  // index 2 would give c.
  EXPECT_EQ(Get_decision_value(EB, ex), "b");
}

TEST(DataFileTest, FaultyFilesAreReportedWithTheirLine) {
  // The 40-character name is the part that a message shows of a name that is too long, followed by
  // "...".
  const std::string n41(41, 'n'), n40(40, 'n');
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      // Two lines: the end of the file is on line 2.
      {"no **ATTRIBUTES", "! animals\ncolour: [red]\n",
       "d.txt:2: brak slowa **ATTRIBUTES"},
      {"no **EXAMPLES, the file ends on line 3",
       "**ATTRIBUTES\ndecision: k\nk: [a, b]\n",
       "d.txt:3: brak slowa **EXAMPLES"},
      {"no **EXAMPLES, only another star line",
       "**ATTRIBUTES\ndecision: k\nk: [a, b]\n*END\na",
       "d.txt:5: brak slowa **EXAMPLES"},
      // The list opened on line 3 runs to the end of the file.
      {"value list without ]",
       "**ATTRIBUTES\ndecision: k\nk: [a, b\n**EXAMPLES\na\n",
       "d.txt:3: lista wartosci atrybutu 'k' nie ma zamykajacego nawiasu ]"},
      // The third example starts on line 13 and has 4 of its 5 values.
      {"file ends inside an example",
       std::string(kAnimals).substr(0, std::string(kAnimals).find(", a.   !")),
       "d.txt:13: oczekiwano 5 wartosci, znaleziono 4"},
      {"file ends inside an example after a comment",
       std::string(kAnimals).substr(0, std::string(kAnimals).find(", a.   !")) +
           "  ! no class\n",
       "d.txt:13: oczekiwano 5 wartosci, znaleziono 4"},
      {"decision attribute not declared",
       "**ATTRIBUTES\ndecision: kind\ncolour: [red]\n**EXAMPLES\nred\n",
       "d.txt:2: atrybut decyzyjny 'kind' nie jest zadeklarowany"},
      {"space before the colon: the decision matches nothing",
       "**ATTRIBUTES\ndecision: colour\ncolour : [red]\n**EXAMPLES\nred\n",
       "d.txt:2: atrybut decyzyjny 'colour' nie jest zadeklarowany"},
      {"decision name of 41 characters",
       "**ATTRIBUTES\ndecision: " + n41 + "\n" + n41 + ": [a]\n**EXAMPLES\n",
       "d.txt:2: nazwa atrybutu decyzyjnego '" + n40 +
           "...' jest dluzsza niz 40 znakow"},
      {"attribute name of 41 characters",
       "**ATTRIBUTES\ndecision: k\nk: [a]\n" + n41 + ": (integer)\n",
       "d.txt:4: nazwa atrybutu '" + n40 + "...' jest dluzsza niz 40 znakow"},
      {"type word of 41 characters",
       "**ATTRIBUTES\ndecision: k\nk: [a]\nx: (" + std::string(41, 't') + ")\n",
       "d.txt:4: typ atrybutu 'x' jest dluzszy niz 40 znakow"},
      {"declared value of 41 characters on the list's second line",
       "**ATTRIBUTES\ndecision: k\nk: [a,\n  " + std::string(41, 'v') + "]\n",
       "d.txt:4: wartosc '" + std::string(40, 'v') +
           "...' atrybutu 'k' jest dluzsza niz 40 znakow"},
      {"example value of 41 characters",
       "**ATTRIBUTES\ndecision: k\nk: [a]\n**EXAMPLES\na\n\n" +
           std::string(41, 'w') + "\n",
       "d.txt:7: wartosc '" + std::string(40, 'w') +
           "...' jest dluzsza niz 40 znakow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TExample_Base EB;
    std::string error;
    // Load runs both steps, so a case may fail in the declarations or only during the walk over
    // the examples.
    EXPECT_FALSE(Load(c.text, EB, &error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(DataFileTest, LastValueEndingTheFileWithoutLineFeedIsComplete) {
  TExample_Base EB;
  std::string error;
  std::string text(kAnimals);
  // The cut falls behind the a, so the example has all five values and the end of the text closes
  // the last one. The faulty files above cut before the comma and are left with four.
  text = text.substr(0, text.find(".   !"));  // "... 0, x3, a" at the end
  ASSERT_TRUE(Load(text, EB, &error)) << error;
  EXPECT_EQ(EB.Number_test_examples, 3);
  EXPECT_EQ(Examples(text, 5).back(), (Values{"blue", "0.7", "0", "x3", "a"}));
}

}  // namespace
}  // namespace qen
