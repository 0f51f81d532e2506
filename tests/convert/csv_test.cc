/*
 * Table-driven tests for the CSV reader, from raw text to typed-table input. Detect_separator
 * picks a delimiter from the text alone, Read_csv turns text into numbered rows or a single error
 * message, and Read_csv_table goes on to column names, missing-value marks and row names. Most
 * tests loop over a local array of cases, with SCOPED_TRACE putting the case name into a failure.
 * Inputs are string literals passed along with the file name "d.csv", which comes back as the
 * prefix of messages. Message texts are compared in full, so rewording one in the reader means
 * editing it here too.
 */
#include "convert/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen {
namespace {

// Expected row. The line is the 1-based line of the text on which the row starts, not its index
// among the rows: skipped blank lines and line breaks inside quotes both move it on.
struct Row {
  int line;
  std::vector<std::string> fields;
};

TEST(CsvTest, ReadsEachDialect) {
  struct Case {
    const char* name;
    std::string text;
    char separator;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"comma, LF",
       "a,b\n1,2\n3,4\n",
       ',',
       {{1, {"a", "b"}}, {2, {"1", "2"}}, {3, {"3", "4"}}}},
      {"semicolon with decimal commas, CRLF, no final line end",
       "a;b\r\n1,5;2\r\n3;4",
       ';',
       {{1, {"a", "b"}}, {2, {"1,5", "2"}}, {3, {"3", "4"}}}},
      {"tab: spaces trimmed, tabs separate",
       "name\tsize\n big red \t 3 \n",
       '\t',
       {{1, {"name", "size"}}, {2, {"big red", "3"}}}},
      {"comma: spaces and tabs trimmed",
       "a , b\n\t1\t, 2 \n",
       ',',
       {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"quoted separator, doubled quote, line break, blanks kept inside",
       "id,text\r\n1,\"a,b\"\r\n2,\"say \"\"hi\"\"\"\r\n3,\"two\r\nlines\"\r\n"
       "4, \"  kept  \" \r\n",
       ',',
       {{1, {"id", "text"}},
        {2, {"1", "a,b"}},
        {3, {"2", "say \"hi\""}},
        {4, {"3", "two\nlines"}},
        {6, {"4", "  kept  "}}}},
      {"byte-order mark and blank lines skipped",
       "\xEF\xBB\xBFx,y\n\n1,2\n   \n3,4\n",
       ',',
       {{1, {"x", "y"}}, {3, {"1", "2"}}, {5, {"3", "4"}}}},
      {"a quote inside an unquoted field is a character",
       "a,b\n5\",x\"y\n",
       ',',
       {{1, {"a", "b"}}, {2, {"5\"", "x\"y"}}}},
      {"empty quoted fields make a row",
       "a,b\n\"\",\n",
       ',',
       {{1, {"a", "b"}}, {2, {"", ""}}}},
      {"one column",
       "value\n1\n2\n",
       ',',
       {{1, {"value"}}, {2, {"1"}}, {3, {"2"}}}},
      {"CR line ends, one inside quotes, an empty line",
       "a;b\r1;\"x\ry\"\r\r2;3\r",
       ';',
       {{1, {"a", "b"}}, {2, {"1", "x\ny"}}, {5, {"2", "3"}}}},
      {"CR, CRLF and LF mixed",
       "a,b\r1,2\r\n3,4\n5,6",
       ',',
       {{1, {"a", "b"}}, {2, {"1", "2"}}, {3, {"3", "4"}}, {4, {"5", "6"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Csv_file csv;
    std::string error;
    // A failed ASSERT leaves the whole test function, so the cases after it do not run; the EXPECT
    // checks below let the loop go on.
    ASSERT_TRUE(Read_csv("d.csv", c.text, &csv, &error)) << error;
    EXPECT_EQ(csv.separator, c.separator);
    // Must stop on a mismatch, since the loop below indexes csv.rows by the expected count.
    ASSERT_EQ(csv.rows.size(), c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(csv.rows[r].line, c.rows[r].line) << "row " << r;
      EXPECT_EQ(csv.rows[r].fields, c.rows[r].fields) << "row " << r;
    }
  }
}

TEST(CsvTest, SeparatorIsTheConsistentOneWithTheMostFields) {
  struct Case {
    const char* name;
    const char* text;
    char separator;
  };
  // Field counts per line decide. For "a,b,c;d", "1;2,5", "3;4,5" the comma gives 3, 2, 2 and the
  // semicolon 2, 2, 2, so the semicolon wins despite its narrower header. Data rows that agree on
  // one field more than the header still count as consistent: "a;b", "1;2;3,5", "4;5;6" gives 2,
  // 3, 3 for the semicolon. With no consistent candidate the widest header decides, and with no
  // candidate in the header the result is a comma.
  const Case cases[] = {
      {"more fields win", "a;b,c;d\n1;2,5;3\n", ';'},
      {"consistency beats the count of the header", "a,b,c;d\n1;2,5\n3;4,5\n",
       ';'},
      {"separators inside quotes do not count", "\"a;b\",c\n1,2\n", ','},
      {"a tie goes to the comma", "a,b;c\n1,2;3\n", ','},
      {"tab", "a\tb\tc\n1\t2\t3\n", '\t'},
      {"rows a field longer than the header", "a;b\n1;2;3,5\n4;5;6\n", ';'},
      {"none consistent: the widest header", "a,b,c;d\n1\n", ','},
      {"no candidate: one column", "single\n1;2\n", ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Detect_separator(c.text), c.separator);
  }
}

TEST(CsvTest, FaultsNameTheFileAndTheLine) {
  struct Case {
    const char* name;
    // A std::string rather than const char*, because some cases hold a byte 0, which would end a C
    // string early.
    std::string text;
    std::string message;
  };
  const std::string no_header = "d.csv:1: brak wiersza naglowka - ";
  const std::string bom =
      "znacznik BOM (bajty EF BB BF) poza poczatkiem pliku - zapewne "
      "sklejono kilka plikow; usun go";
  // Byte-order marks followed by "a" are written as two adjacent literals, since a hex escape
  // takes in as many hex digits as follow and "\xBFa" would be one escape. The long header is
  // quoted up to 60 characters: 30 for the first number, 1 for the separator and 29 of the second.
  // An unclosed quote is reported at the line where it opens, but a mark inside a quoted value at
  // the line holding its bytes, here 3 in a row that starts on 2.
  const Case cases[] = {
      {"empty file", "", no_header + "plik jest pusty"},
      {"only a byte-order mark", "\xEF\xBB\xBF", no_header + "plik jest pusty"},
      {"empty first line", "\n1,2\n", no_header + "pierwszy wiersz jest pusty"},
      {"blank first line", "  \r\na,b\n",
       no_header + "pierwszy wiersz jest pusty"},
      {"header without a name", ",,\n1,2,3\n",
       no_header + "pierwszy wiersz ',,' ma same puste pola, a powinien "
                   "nazywac kolumny"},
      {"header of numbers", "1,2.5,3\n4,5,6\n",
       no_header + "pierwszy wiersz '1,2.5,3' zawiera same liczby, a powinien "
                   "nazywac kolumny; plik bez wiersza naglowka czyta opcja "
                   "--no-header"},
      {"header of numbers and empty fields", "1,,3\r\n4,5,6\r\n",
       no_header + "pierwszy wiersz '1,,3' zawiera same liczby i puste pola, "
                   "a powinien nazywac kolumny; plik bez wiersza naglowka "
                   "czyta opcja --no-header"},
      {"header of numbers, shown cut short",
       "0." + std::string(28, '1') + ";0." + std::string(38, '2') + "\n1;2\n",
       no_header + "pierwszy wiersz '0." + std::string(28, '1') + ";0." +
           std::string(27, '2') +
           "'... zawiera same liczby, a powinien nazywac kolumny; plik bez "
           "wiersza naglowka czyta opcja --no-header"},
      {"fields separated by blanks", "\"a\" \"b\"\n\"1\" 2 \"x y\"\n",
       "d.csv:1: pola rozdzielone spacjami (jak zapisuje write.table w R bez "
       "opcji sep) - czytam pliki rozdzielane ',', ';' albo tabulatorem; "
       "zapisz plik w R przez write.csv albo write.table(..., sep=\",\")"},
      {"a short header, then a row of its length", "a,b\n1,2,3\n4,5\n",
       "d.csv:3: oczekiwano 3 pol (jak w wierszu 2, o jedno wiecej niz w "
       "wierszu naglowka), znaleziono 2"},
      {"header text that is a value below", "5.1,setosa\n4.9,setosa\n",
       "d.csv:1: brak wiersza naglowka? - nazwa kolumny 2 'setosa' jest tez "
       "jej wartoscia w linii 2; plik bez wiersza naglowka czyta opcja "
       "--no-header"},
      {"long row after a quoted line break", "a,b\n1,\"x\ny\"\n2,3,4\n",
       "d.csv:4: oczekiwano 2 pol (jak w wierszu naglowka), znaleziono 3"},
      {"short row", "a,b,c\n1,2,3\n1,2\n",
       "d.csv:3: oczekiwano 3 pol (jak w wierszu naglowka), znaleziono 2"},
      {"quote left open", "a,b\n1,2\n3,\"open\n4,5\n",
       "d.csv:3: cudzyslow otwarty w tej linii nie zostal zamkniety"},
      {"text after a closing quote", "a,b\n\"x\"y,2\n",
       "d.csv:2: po cudzyslowie zamykajacym pole oczekiwano separatora ',' "
       "albo konca wiersza"},
      {"byte 0", std::string("a,b\n1,\0\n", 8),
       "d.csv:2: plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {"short row after CR line ends", "a,b\r1,2\r3\r",
       "d.csv:3: oczekiwano 2 pol (jak w wierszu naglowka), znaleziono 1"},
      {"byte 0 after CR line ends", std::string("a,b\r\r1,\0\r", 10),
       "d.csv:3: plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {"two byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a,b\n1,2\n",
       "d.csv:1: " + bom},
      {"byte-order mark of a joined file",
       "a,b\n1,2\n\xEF\xBB\xBF"
       "a,b\n",
       "d.csv:3: " + bom},
      {"byte-order mark inside a quoted value", "a,b\n1,\"x\n\xEF\xBB\xBFy\"\n",
       "d.csv:3: " + bom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Csv_file csv;
    std::string error;
    EXPECT_FALSE(Read_csv("d.csv", c.text, &csv, &error));
    // Compares the full text, so the line number and the choice of message are both pinned when an
    // input could be faulted in more than one way.
    EXPECT_EQ(error, c.message);
  }
}

// A bare ?, an empty field, a quoted empty field and NA are all stored as "?", while lower-case
// "na" stays ordinary text.
TEST(CsvTest, TableTakesNamesFromTheHeaderAndMarksMissingValues) {
  Table table;
  std::string error;
  ASSERT_TRUE(Read_csv_table("d.csv", "a,b,c\n?,,NA\nna,\"\",\"x y\"\n", &table,
                             &error))
      << error;
  ASSERT_EQ(table.columns.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(table.columns[k].name,
              std::string(1, static_cast<char>('a' + k)));
    EXPECT_EQ(table.columns[k].kind, Column_kind::kInferred);
  }
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].line, 2);
  EXPECT_EQ(table.rows[0].values, (std::vector<std::string>{"?", "?", "?"}));
  EXPECT_EQ(table.rows[1].line, 3);
  EXPECT_EQ(table.rows[1].values, (std::vector<std::string>{"na", "?", "x y"}));
  // Texts declared missing (--na): exact and case-sensitive, quoted or not.
  ASSERT_TRUE(Read_csv_table("d.csv", "a,b,c\nn/a,-,?\nN/A,\"-\",NA\n", &table,
                             &error, false, {"n/a", "-"}))
      << error;
  // The same table is read into twice, so a count of 2 also shows that the second read replaced
  // the earlier rows instead of appending. The last column shows that ? and NA still count as
  // missing when other texts are declared.
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].values, (std::vector<std::string>{"?", "?", "?"}));
  EXPECT_EQ(table.rows[1].values, (std::vector<std::string>{"N/A", "?", "?"}));
}

// Column 1 is taken as row names when its header is empty, or when the header is one field shorter
// than the rows, and its values are distinct with none missing. A repeated 0 or an NA label turns
// it back into an ordinary column with an empty name, and no notice is given.
TEST(CsvTest, RowNamesAreLeftOutOrKept) {
  using Values = std::vector<std::string>;
  const std::string left_out =
      "d.csv:1: kolumna 1 bez nazwy, z inna wartoscia w kazdym wierszu, to "
      "nazwy wierszy (jak je zapisuja R i pandas) - pominieta; zapisze ja "
      "jako atrybut opcja --keep-row-names";
  struct Case {
    const char* name;
    std::string text;
    // Changes only whether the recognised column stays in the table; a notice is issued either
    // way, with different wording.
    bool keep;
    Values columns;
    Values first_row;
    Values notices;
  };
  const Case cases[] = {
      {"R's write.csv",
       "\"\",\"a\",\"b\"\n\"1\",5,\"x\"\n\"2\",NA,\"y\"\n",
       false,
       {"a", "b"},
       {"5", "x"},
       {left_out}},
      {"write.table: no header field for them",
       "\"a\"\t\"b\"\n\"r1\"\t5\t\"x\"\n\"r2\"\t6\t\"y\"\n",
       false,
       {"a", "b"},
       {"5", "x"},
       {left_out}},
      {"pandas' index",
       ",a,b\n0,5,x\n1,,y\n",
       false,
       {"a", "b"},
       {"5", "x"},
       {left_out}},
      {"kept",
       ",a,b\n0,5,x\n1,,y\n",
       true,
       {"", "a", "b"},
       {"0", "5", "x"},
       {"d.csv:1: kolumna 1 bez nazwy, z inna wartoscia w kazdym wierszu, to "
        "nazwy wierszy (jak je zapisuja R i pandas) - zapisana jako atrybut "
        "(opcja --keep-row-names)"}},
      {"a label twice: no row names",
       ",a,b\n0,5,x\n0,6,y\n",
       false,
       {"", "a", "b"},
       {"0", "5", "x"},
       {}},
      {"a label missing: no row names",
       ",a,b\n0,5,x\nNA,6,y\n",
       false,
       {"", "a", "b"},
       {"0", "5", "x"},
       {}},
      {"named first column",
       "id,a,b\n0,5,x\n1,6,y\n",
       false,
       {"id", "a", "b"},
       {"0", "5", "x"},
       {}},
      {"empty name elsewhere",
       "a,,b\n0,5,x\n1,6,y\n",
       false,
       {"a", "", "b"},
       {"0", "5", "x"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    std::string error;
    // Declared inside the loop so that notices from one case cannot reach the next; an empty
    // expected list therefore checks that nothing was reported.
    Values notices;
    ASSERT_TRUE(Read_csv_table("d.csv", c.text, &table, &error, false, {},
                               c.keep, &notices))
        << error;
    Values columns;
    for (const Table_column& column : table.columns) {
      columns.push_back(column.name);
    }
    EXPECT_EQ(columns, c.columns);
    // Each input has two data rows, and leaving out a column must not change that; the check also
    // guards the access to rows[0].
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].values, c.first_row);
    EXPECT_EQ(notices, c.notices);
  }
}

}  // namespace
}  // namespace qen
