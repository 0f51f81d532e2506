#include "core/data_file.h"

#include <gtest/gtest.h>

#include <string>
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
  Scanner is("d.txt", text);
  return Read_attributes(is, EB, error) && Get_range(is, EB, error);
}

// The examples of the file, read with the example walk.
std::vector<Values> Examples(const std::string& text, long number) {
  Scanner is("d.txt", text);
  std::vector<Values> examples;
  if (!Find_examples(is)) {
    ADD_FAILURE() << "no **EXAMPLES";
    return examples;
  }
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
  EXPECT_EQ(EB.attributes[0].min, -0.7f);
  EXPECT_EQ(EB.attributes[0].max, 2.0f);
  EXPECT_EQ(EB.attributes[1].max, 0.0f);  // the decision gets no bounds
  EXPECT_EQ(EB.attributes[2].max, 0.0f);  // not one of the numeric words
}

TEST(DataFileTest, SaveAttribWritesTheListingOfTheSmallFile) {
  TExample_Base EB;
  std::string error;
  ASSERT_TRUE(Load(kAnimals, EB, &error)) << error;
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
  EXPECT_EQ(EB.attributes[0].type, " continuous ");
  EXPECT_EQ(EB.attributes[0].min, 0.0f);
  EXPECT_EQ(EB.attributes[0].max, 0.0f);
}

TEST(DataFileTest, ListWithoutItsBracketLosesItsFirstCharacter) {
  TExample_Base EB;
  std::string error;
  Scanner is("d.txt", File("k: red, blue]\n", "ed\n"));
  ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
  EXPECT_EQ(EB.attributes[0].Value_head, (Values{"ed", "blue"}));
}

TEST(DataFileTest, NamesTypesAndValuesOfFortyCharactersAreKept) {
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
  EXPECT_EQ(EB.Number_attrib, 1);
  EXPECT_EQ(EB.Number_test_examples, 1);
}

TEST(DataFileTest, EmptyExamplesSectionCountsNothing) {
  TExample_Base EB;
  std::string error;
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
  EXPECT_EQ(Get_decision_value(EB, ex), "b");
}

TEST(DataFileTest, FaultyFilesAreReportedWithTheirLine) {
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
    EXPECT_FALSE(Load(c.text, EB, &error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(DataFileTest, LastValueEndingTheFileWithoutLineFeedIsComplete) {
  TExample_Base EB;
  std::string error;
  std::string text(kAnimals);
  text = text.substr(0, text.find(".   !"));  // "... 0, x3, a" at the end
  ASSERT_TRUE(Load(text, EB, &error)) << error;
  EXPECT_EQ(EB.Number_test_examples, 3);
  EXPECT_EQ(Examples(text, 5).back(), (Values{"blue", "0.7", "0", "x3", "a"}));
}

}  // namespace
}  // namespace qen
