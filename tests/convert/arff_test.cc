/*
 * Checks Read_arff from both sides: one rich text that must be read into a Table, and a list of
 * small texts that must be refused. The accepted text runs with three kinds of line end, so that
 * column parsing and line counting are shown not to depend on them. Refusals are compared as whole
 * messages, so the file name, the line number and the Polish wording are all part of what the
 * reader has to keep.
 */
#include "convert/arff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen {
namespace {

using Values = std::vector<std::string>;

// Lines 1 to 16; rows on lines 12, 14 and 16.
const std::string kWeather = R"(% a comment before the relation
@RELATION 'weather data'
   % an indented comment

@attribute outlook {sunny, 'over cast', "rain\\y"}   % after a declaration
@Attribute 'wind speed' NUMERIC
@ATTRIBUTE count integer
@attribute ratio Real
@attribute "note" String
@attribute play{yes,no}
@data
sunny, 1.5, 3, 2.0, 'it\'s fine', yes
% a comment among the rows
'over cast',?,?,1e3,  plain text  ,no

"rain\\y", -2, 4, ?, '\%x\q', ?
)";

// `text` with each line feed replaced by `line_end`.
std::string With_line_ends(const std::string& text,
                           const std::string& line_end) {
  // The result is built in a new string instead of being replaced in place, because "\r\n" itself
  // holds a line feed that a search in the same string would meet again.
  std::string changed;
  for (const char c : text) {
    if (c == '\n') {
      changed += line_end;
    } else {
      changed += c;
    }
  }
  return changed;
}

TEST(ArffTest, ReadsDeclarationsCommentsAndQuotedTexts) {
  // The three passes share one list of expectations, so a lone "\r" has to end a line and count as
  // one, and "\r\n" must count once, not twice.
  for (const char* line_end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(line_end));
    const std::string text = With_line_ends(kWeather, line_end);
    Table table;
    std::string error;
    ASSERT_TRUE(Read_arff("w.arff", text, &table, &error)) << error;
    struct Column {
      const char* name;
      Column_kind kind;
      Values declared;
    };
    // The expected names and values stand without their quotes and with escapes resolved: the file
    // holds rain\\y with two backslashes, and the C++ literal here stands for rain\y with one.
    // `numeric` and `real` share a kind, `integer` has its own, and only the nominal columns carry
    // declared values.
    const Column columns[] = {
        {"outlook", Column_kind::kNominal, {"sunny", "over cast", "rain\\y"}},
        {"wind speed", Column_kind::kNumeric, {}},
        {"count", Column_kind::kInteger, {}},
        {"ratio", Column_kind::kNumeric, {}},
        {"note", Column_kind::kString, {}},
        {"play", Column_kind::kNominal, {"yes", "no"}},
    };
    // Fatal on purpose, since the loop below indexes six columns without looking at the size
    // again.
    ASSERT_EQ(table.columns.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE(columns[k].name);
      EXPECT_EQ(table.columns[k].name, columns[k].name);
      EXPECT_EQ(table.columns[k].kind, columns[k].kind);
      EXPECT_EQ(table.columns[k].declared, columns[k].declared);
    }
    ASSERT_EQ(table.rows.size(), 3u);
    // Row lines count everything in the file, blank and comment lines included, which is why
    // consecutive rows stand on 12, 14 and 16.
    EXPECT_EQ(table.rows[0].line, 12);
    // Values stay texts at this stage: "2.0" keeps its zero and is not turned into a number.
    EXPECT_EQ(table.rows[0].values,
              (Values{"sunny", "1.5", "3", "2.0", "it's fine", "yes"}));
    EXPECT_EQ(table.rows[1].line, 14);
    // Blanks around an unquoted value are dropped while those inside it stay, and a missing value
    // is kept as the text "?".
    EXPECT_EQ(table.rows[1].values,
              (Values{"over cast", "?", "?", "1e3", "plain text", "no"}));
    EXPECT_EQ(table.rows[2].line, 16);
    // A backslash before % disappears, but one before q stays, so '\%x\q' is read as %x\q.
    EXPECT_EQ(table.rows[2].values,
              (Values{"rain\\y", "-2", "4", "?", "%x\\q", "?"}));
  }
}

TEST(ArffTest, FaultsNameTheFileAndTheLine) {
  // Rows start on line 5.
  const std::string head =
      "@relation r\n@attribute a numeric\n@attribute b {x,y}\n@data\n";
  // Tail shared by the messages about an unsupported type; it lists the accepted types, so
  // supporting another one changes these expectations too.
  const std::string types =
      " (obslugiwane: numeric, real, integer, string i lista wartosci {...})";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"sparse row", head + "1,x\n  {0 1, 1 x}\n",
       "d.arff:6: wiersz rzadki {indeks wartosc, ...} nie jest obslugiwany - "
       "zapisz dane w postaci pelnej"},
      {"date", "@relation r\n@attribute when DATE 'yyyy-MM-dd'\n",
       "d.arff:2: nieobslugiwany typ 'DATE' atrybutu 'when'" + types},
      {"relational", "@attribute bag relational\n",
       "d.arff:1: nieobslugiwany typ 'relational' atrybutu 'bag'" + types},
      {"misspelt type", "@attribute a numerical\n",
       "d.arff:1: nieobslugiwany typ 'numerical' atrybutu 'a'" + types},
      {"no type", "@attribute a   % none\n",
       "d.arff:1: brak typu atrybutu 'a'"},
      {"text after the type", "@attribute a numeric extra\n",
       "d.arff:1: nadmiarowy tekst po typie atrybutu 'a': 'extra'"},
      {"list without }", "@attribute b {x, y\n",
       "d.arff:1: lista wartosci atrybutu 'b': brak zamykajacego nawiasu }"},
      {"value twice in a list", "@attribute b {x, 'x'}\n",
       "d.arff:1: wartosc 'x' wystepuje w liscie atrybutu 'b' wiecej niz raz"},
      {"too few values", head + "1\n",
       "d.arff:5: oczekiwano 2 wartosci, znaleziono 1"},
      {"too many values", head + "1,x,2\n",
       "d.arff:5: oczekiwano 2 wartosci, znaleziono 3"},
      {"value outside the list", head + "1,x\n2,z\n",
       "d.arff:6: wartosc 'z' atrybutu 'b' nie nalezy do jego listy wartosci"},
      {"not a number", head + "1x,y\n",
       "d.arff:5: wartosc '1x' atrybutu 'a' nie jest liczba"},
      {"number beyond the float range", head + "-1e39,x\n",
       "d.arff:5: wartosc '-1e39' atrybutu 'a' przekracza zakres liczb "
       "32-bitowych (okolo 3.4e38)"},
      {"quote left open", head + "1,'x\n",
       "d.arff:5: cudzyslow otwarty w tej linii nie zostal zamkniety"},
      {"text after a quoted value", head + "1,'x'y\n",
       "d.arff:5: po wartosci w cudzyslowie oczekiwano przecinka, jest 'y'"},
      {"no @data", "@relation r\n@attribute a numeric\n",
       "d.arff:2: brak sekcji @data"},
      {"@data without attributes", "@relation r\n@data\n",
       "d.arff:2: brak deklaracji @attribute przed @data"},
      {"stray line", "@relation r\nhello\n",
       "d.arff:2: oczekiwano @relation, @attribute albo @data"},
      {"unknown keyword", "@attrib a numeric\n",
       "d.arff:1: nieznane slowo kluczowe '@attrib'"},
      {"byte 0", head + std::string("1,\0\n", 4),
       "d.arff:5: plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {"byte 0 after CR line ends",
       With_line_ends(head, "\r") + std::string("1,x\r\0", 6),
       "d.arff:6: plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {"byte-order mark in a row", head + "1,\xEF\xBB\xBFx\n",
       "d.arff:5: znacznik BOM (bajty EF BB BF) poza poczatkiem pliku - "
       "zapewne sklejono kilka plikow; usun go"},
      {"value outside the list after CR line ends",
       With_line_ends(head + "1,x\n2,z\n", "\r"),
       "d.arff:6: wartosc 'z' atrybutu 'b' nie nalezy do jego listy wartosci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    std::string error;
    // Only the return value and the message are checked; what a refused text leaves in `table` is
    // not pinned down.
    EXPECT_FALSE(Read_arff("d.arff", c.text, &table, &error));
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
}  // namespace qen
