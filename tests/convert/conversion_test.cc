// The converter: numbers, legal names and values, declarations and the
// written data file (read back with the program's own readers), the
// command line as a process, and the bundled data sets converted from CSV
// back to their data files.
#include "convert/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/arff.h"
#include "convert/csv.h"
#include "core/data_file.h"
#include "core/records.h"
#include "core/scanner.h"
#include "run_util.h"

namespace qen {
namespace {

using Values = std::vector<std::string>;

// Pins down which texts count as numbers: the entire text must be a decimal number, so a leading
// blank, a trailing letter, a decimal comma, hexadecimal digits and the words inf and nan are all
// refused.
TEST(ConversionTest, NumbersAreWholeTextsThatFitAFloat) {
  struct Case {
    const char* text;
    bool number;
    bool whole;
  };
  // The pair at the upper limit differs by rounding: 3.4028235e38 lies just above the largest
  // float but rounds to it, while 3.4028236e38 lies past the midpoint, about 3.40282357e38, and
  // would overflow. At the lower end 1e-50 is accepted although a float would turn it into 0.
  const Case cases[] = {
      {"2.0", true, true},          {"1e3", true, true},
      {"+3", true, true},           {"5.", true, true},
      {"-0.5", true, false},        {".5", true, false},
      {"1e-50", true, false},       {"1E+5", true, true},
      {"3.4028235e38", true, true}, {"3.4028236e38", false, false},
      {"-1e39", false, false},      {"1e", false, false},
      {"1x", false, false},         {" 1", false, false},
      {"1,5", false, false},        {"inf", false, false},
      {"nan", false, false},        {"0x10", false, false},
      {".", false, false},          {"-", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0;
    EXPECT_EQ(Parse_number(c.text, &value), c.number);
    // Wholeness is compared only for accepted texts, since a refused one need not leave a
    // meaningful `value`.
    if (c.number) {
      // The test uses the double as returned: 1e-50 has the floor 0 and so is not whole, which
      // would come out differently had the value been narrowed to a float first.
      EXPECT_EQ(std::floor(value) == value, c.whole);
    }
  }
}

// Names and values follow different rules, so each text is run through both functions. Both
// results are limited to 40 characters and neither is ever empty here: an empty text becomes "_".
TEST(ConversionTest, LegalTextsOfNamesAndValues) {
  struct Case {
    std::string text;
    std::string name;
    std::string value;
  };
  // One character short of the limit of 40, so that adding a point gives a text which is exactly
  // full.
  const std::string v39(39, 'v');
  // In a name, a run of blanks and colons becomes one "_", so "a : b" gives a_b; in a value each
  // blank is replaced singly. Commas and ] are replaced only in values. A leading # or * is
  // replaced in a name but gets a "_" before it in a value. A final point of a value gets a "_"
  // after it, or is replaced by one when 40 characters are already used; this applies after
  // cutting, so 39 v's and ".x" end in "_".
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"sepal length (cm)", "sepal_length_(cm)", "sepal_length_(cm)"},
      {"a : b", "a_b", "a_:_b"},
      {"tab\there\r\nx", "tab_here_x", "tab_here__x"},
      {"x,y]z", "x,y]z", "x_y_z"},
      {"#1", "_1", "_#1"},
      {"*!x", "_x", "_*!x"},
      {"x#y*", "x#y*", "x#y*"},
      {"Inc.", "Inc.", "Inc._"},
      {"", "_", "_"},
      {std::string(45, 'n'), std::string(40, 'n'), std::string(40, 'n')},
      {v39 + ".", v39 + ".", v39 + "_"},
      {v39.substr(1) + ".", v39.substr(1) + ".", v39.substr(1) + "._"},
      {v39 + ".x", v39 + ".", v39 + "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Legal_name(c.text), c.name);
    EXPECT_EQ(Legal_value(c.text), c.value);
  }
}

// Shortening and replacing can map several inputs to one text, which would merge different values
// or columns. The expected lists show that results keep the order of the input and stay pairwise
// distinct.
TEST(ConversionTest, RenamedTextsStayDistinct) {
  const std::string p(40, 'p');
  // A legal text keeps itself; the others take the next free suffix.
  EXPECT_EQ(Legal_values({"a b", "a_b", "a,b", "a]b"}),
            (Values{"a_b~2", "a_b", "a_b~3", "a_b~4"}));
  // The suffix has to avoid every text in the list, later ones included: "x y" becomes x_y, which
  // is taken by the third entry, then x_y~2, which is taken by the second, and so ends as x_y~3.
  EXPECT_EQ(Legal_values({"x y", "x_y~2", "x_y"}),
            (Values{"x_y~3", "x_y~2", "x_y"}));
  // Both texts are cut to the same 40 characters. The first keeps them; the second gives up its
  // last two for the suffix, so 38 and 2 make 40 again.
  EXPECT_EQ(Legal_values({p + "AAAAA", p + "BBBBB"}),
            (Values{p, p.substr(2) + "~2"}));
  // Names may repeat in the input, which counts as a collision as well. The second "x" cannot
  // become x_2, because a column of that name follows, and takes x_3. Names use "_" before the
  // number where values use "~".
  EXPECT_EQ(Legal_names({"x", "x", "x_2", "a b", "a_b"}),
            (Values{"x", "x_3", "x_2", "a_b_2", "a_b"}));
  EXPECT_EQ(Legal_names({p + "1", p + "2", p + "3"}),
            (Values{p, p.substr(2) + "_2", p.substr(2) + "_3"}));
}

// Outcome of one conversion. `ok` starts as false, so a result returned before Convert has run
// cannot pass for a success; `error` is filled by whichever of the two stages failed.
struct Converted {
  bool ok = false;
  std::string text;
  Values notices;
  std::string error;
};

// Runs the reader and the converter in memory, with `name` standing in for the file name in
// messages and in the first line of the result. `missing` holds the further texts to read as
// missing values, as --na does on the command line.
Converted Convert_csv(const std::string& csv, const Conversion_options& options,
                      const std::string& name = "t.csv",
                      const Values& missing = {}) {
  Converted result;
  Table table;
  // The inputs here are meant to be readable, so a refusal by the reader is reported as a test
  // failure at once and not left to the caller.
  if (!Read_csv_table(name, csv, &table, &result.error, false, missing)) {
    ADD_FAILURE() << result.error;
    return result;
  }
  // A refusal by Convert is only recorded, because some tests expect one and compare its message.
  result.ok = Convert(table, options, name, &result.text, &result.notices,
                      &result.error);
  return result;
}

std::string Number(int i) { return std::to_string(i); }

// The examples of a data file, one line each, after "**EXAMPLES".
Values Example_lines(const std::string& text) {
  Values lines;
  // The 11 is the length of "**EXAMPLES\n" with its line feed, so reading starts at the first
  // example. The text must hold that marker: the result of find is used without a check.
  std::istringstream in(text.substr(text.find("**EXAMPLES\n") + 11));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The data file `text` as the program reads it: it must read without
// faults and without warnings about its values.
void Expect_read_cleanly(const std::string& text) {
  Scanner is("out.txt", text);
  // The declarations land in `EB` first and the ranges are then worked out from them, with one
  // scanner moving on through the text; the two calls cannot change places.
  TExample_Base EB;
  std::string error;
  // An ASSERT in a helper leaves only the helper. The calling test goes on, though it is marked as
  // failed.
  ASSERT_TRUE(Read_attributes(is, EB, &error)) << error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(Get_range(is, EB, &error, &warnings)) << error;
  EXPECT_EQ(warnings, Values{});
}

TEST(ConversionTest, DeclarationsFollowTheValuesAndTheOptions) {
  // Line 5 lacks its class; "empty" has no known value; "ratio" holds one
  // word among numbers (named, with the --na that reads it as missing),
  // "colour" one number among words.
  const std::string csv =
      "id,size,count,colour,code,ratio,empty,class\n"
      "a,1.5,2.0,red,7,1,?,yes\n"
      "b,2,3,5,8,2.5,NA,no\n"
      "c,?,NA,,9,x,,yes\n"
      "d,7,1,red,10,3,?,?\n"
      "e,5.,4,blue,11,4,?,no\n";
  // An omitted column still appears in the rows; only its declaration changes to (omitt). `code`
  // holds nothing but whole numbers and would be declared (integer) without the option.
  Conversion_options options;
  options.omit = {"id"};
  options.nominal = {"code"};
  const Converted result = Convert_csv(csv, options);
  ASSERT_TRUE(result.ok) << result.error;
  // Row d has no class and is left out before the value lists are made, so its code 10 is not in
  // [7, 8, 9, 11] and its ratio 3 is not listed either. Nominal values keep the order of first
  // appearance. "2.0" is whole, so `count` is an (integer) column, and "?", NA and an empty field
  // are all written as "?".
  EXPECT_EQ(result.text,
            "! converted from t.csv by qen-convert\n"
            "**ATTRIBUTES\n"
            "decision: class\n"
            "id: (omitt)\n"
            "size: (continuous)\n"
            "count: (integer)\n"
            "colour: [red, 5, blue]\n"
            "code: [7, 8, 9, 11]\n"
            "ratio: [1, 2.5, x, 4]\n"
            "empty: []\n"
            "class: [yes, no]\n"
            "**EXAMPLES\n"
            "a, 1.5, 2.0, red, 7, 1, ?, yes\n"
            "b, 2, 3, 5, 8, 2.5, ?, no\n"
            "c, ?, ?, ?, 9, x, ?, yes\n"
            "e, 5, 4, blue, 11, 4, ?, no\n");
  EXPECT_EQ(result.notices,
            (Values{"t.csv:5: brak wartosci atrybutu decyzyjnego 'class' - "
                    "przyklad pominiety",
                    "t.csv: wartosc '5.' atrybutu 'size' zapisana jako '5'",
                    "t.csv:4: kolumna 'ratio' ma same liczby poza wartoscia "
                    "'x' - zapisana jako atrybut nominalny; jesli to "
                    "brakujaca wartosc, czyta ja tak opcja --na 'x'",
                    "t.csv: kolumna 'empty' nie ma zadnej znanej wartosci - "
                    "zapisana jako atrybut nominalny bez wartosci []"}));
  Expect_read_cleanly(result.text);
}

// Decimal commas: read as numbers where the separator leaves the comma to
// the numbers (or when forced), and only in columns where every value is
// such a number, its thousands separated by well-formed groups; a column
// that misses only for its groups is named.
TEST(ConversionTest, DecimalCommasAreReadWhereEveryValueIsSuchANumber) {
  // The notice names the columns that were read with decimal commas; the cases below have just one
  // such column, 'a'.
  const std::string read =
      "t.csv: kolumny czytane jako liczby z przecinkiem dziesietnym (zapisane "
      "z kropka; opcja --decimal-point wylacza): 'a'";
  // One notice covers the whole column and quotes its first grouped value as the example, for
  // instance 1.234,5 written as 1234.5.
  auto grouped = [](const std::string& example) {
    return "t.csv: liczby z separatorem tysiecy zapisane bez niego (np. " +
           example + "): 'a'";
  };
  // Expected for a column that looks like decimal commas but has a badly grouped value. Groups
  // after the first need three digits, the first at most three, and one column value may not mix
  // points with blanks: 1.23,5 and 1234.567,5 and "1.234 567" each leave the column nominal.
  auto faulty = [](int line, const std::string& value) {
    return "t.csv:" + Number(line) + ": wartosc '" + value +
           "' atrybutu 'a' nie jest liczba z przecinkiem dziesietnym: "
           "separator tysiecy (kropka albo spacja) dzieli czesc calkowita na "
           "grupy po trzy cyfry - kolumna zapisana jako atrybut nominalny";
  };
  struct Case {
    const char* name;
    std::string csv;
    // Detection depends on the field separator, while kForce and kNever settle the question
    // whatever the separator is.
    Decimal_comma mode;
    const char* declaration;  // of column "a"
    // Shows the value as written, where the comma has become a point (5.1) or, in a nominal
    // column, an underscore (5_1).
    const char* first_row;
    Values notices;
  };
  // With ";" or a tab between fields a comma can belong to a number; in a comma-separated file a
  // quoted "5,1" stays a text unless forced. One value that does not fit turns the whole column
  // nominal. Points alone are decimal points, so 1.234 and 2.500 remain 1.234 and 2.5 in size,
  // whereas 2.000 beside 1.234,5 is read with thousands. A plain word such as "n,a" or a text with
  // two commas brings no notice, since it is not a matter of grouping.
  const Case cases[] = {
      {"semicolons",
       "a;c\n5,1;x\n4;y\n?;x\n",
       Decimal_comma::kDetect,
       "a: (continuous)",
       "5.1, x",
       {read}},
      {"tabs",
       "a\tc\n5,1\tx\n4\ty\n",
       Decimal_comma::kDetect,
       "a: (continuous)",
       "5.1, x",
       {read}},
      {"commas as separators",
       "a,c\n\"5,1\",x\n4,y\n",
       Decimal_comma::kDetect,
       "a: [5_1, 4]",
       "5_1, x",
       {}},
      {"forced",
       "a,c\n\"5,1\",x\n4,y\n",
       Decimal_comma::kForce,
       "a: (continuous)",
       "5.1, x",
       {read}},
      {"forbidden",
       "a;c\n5,1;x\n4;y\n",
       Decimal_comma::kNever,
       "a: [5_1, 4]",
       "5_1, x",
       {}},
      {"two commas",
       "a;c\n5,1;x\n1,2,3;y\n",
       Decimal_comma::kDetect,
       "a: [5_1, 1_2_3]",
       "5_1, x",
       {}},
      {"a point beside",
       "a;c\n5,1;x\n4.5;y\n",
       Decimal_comma::kDetect,
       "a: [5_1, 4.5]",
       "5_1, x",
       {faulty(3, "4.5")}},
      {"no comma at all",
       "a;c\n5;x\n4;y\n",
       Decimal_comma::kDetect,
       "a: (integer)",
       "5, x",
       {}},
      {"a word beside",
       "a;c\n5,1;x\nn,a;y\n",
       Decimal_comma::kDetect,
       "a: [5_1, n_a]",
       "5_1, x",
       {}},
      {"thousands by points",
       "a;c\n1.234,5;x\n2.000;y\n-1.000.000,25;x\n",
       Decimal_comma::kDetect,
       "a: (continuous)",
       "1234.5, x",
       {read, grouped("'1.234,5' jako '1234.5'")}},
      {"thousands by blanks and no-break spaces",
       "a;c\n12 345,5;x\n1\xC2\xA0"
       "234\xC2\xA0"
       "567;y\n3\xE2\x80\xAF"
       "000,1;x\n",
       Decimal_comma::kDetect,
       "a: (continuous)",
       "12345.5, x",
       {read, grouped("'12 345,5' jako '12345.5'")}},
      {"thousands by blanks alone",
       "a\tc\n1 234\tx\n5\ty\n",
       Decimal_comma::kDetect,
       "a: (integer)",
       "1234, x",
       {read, grouped("'1 234' jako '1234'")}},
      {"forced thousands",
       "a,c\n\"1.234,5\",x\n4,y\n",
       Decimal_comma::kForce,
       "a: (continuous)",
       "1234.5, x",
       {read, grouped("'1.234,5' jako '1234.5'")}},
      {"groups by points alone are decimal points",
       "a;c\n1.234;x\n2.500;y\n",
       Decimal_comma::kDetect,
       "a: (continuous)",
       "1.234, x",
       {}},
      {"a group of two digits",
       "a;c\n4,5;x\n1.23,5;y\n",
       Decimal_comma::kDetect,
       "a: [4_5, 1.23_5]",
       "4_5, x",
       {faulty(3, "1.23,5")}},
      {"a first group of four digits",
       "a;c\n1234.567,5;x\n4,5;y\n",
       Decimal_comma::kDetect,
       "a: [1234.567_5, 4_5]",
       "1234.567_5, x",
       {faulty(2, "1234.567,5")}},
      {"two kinds of separator",
       "a;c\n1.234 567;x\n4,5;y\n",
       Decimal_comma::kDetect,
       "a: [1.234_567, 4_5]",
       "1.234_567, x",
       {faulty(2, "1.234 567")}},
      {"groups with an exponent",
       "a;c\n1.234e5;x\n4,5;y\n",
       Decimal_comma::kDetect,
       "a: [1.234e5, 4_5]",
       "1.234e5, x",
       {faulty(2, "1.234e5")}},
      {"thousands but decimal points",
       "a;c\n1.234,5;x\n4,5;y\n",
       Decimal_comma::kNever,
       "a: [1.234_5, 4_5]",
       "1.234_5, x",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion_options options;
    options.decimal_comma = c.mode;
    // Without this, each 5,1 written as 5_1 would add a notice about renaming and hide the ones
    // under test.
    options.list_renamings = false;
    const Converted result = Convert_csv(c.csv, options);
    ASSERT_TRUE(result.ok) << result.error;
    // Comparing the complete list of matching lines also makes sure that the column is declared
    // exactly once.
    EXPECT_EQ(qen_test::Lines_starting(result.text, "a:"),
              Values{c.declaration});
    // at() throws on an empty list, so a result without examples ends in a reported failure and
    // not in a read past the end.
    EXPECT_EQ(Example_lines(result.text).at(0), c.first_row);
    EXPECT_EQ(result.notices, c.notices);
    Expect_read_cleanly(result.text);
  }
}

// A CSV "<header>\n" and rows 1 .. n made by `row`.
template <typename Row>
std::string Csv_rows(const std::string& header, int n, Row row) {
  std::string text = header + "\n";
  for (int i = 1; i <= n; ++i) text += row(i) + "\n";
  return text;
}

// Covers three kinds of advice: a column that looks like an identifier, a class column with too
// many values, and a numeric column spoilt by a few texts. Each limit is tried on both sides, so
// that moving it by one breaks a case.
TEST(ConversionTest, ColumnsThatAreProbablyNotWhatWasMeantAreNamed) {
  const std::string id_notice =
      "t.csv: kolumna 'id' ma w kazdym przykladzie inna wartosc - to zapewne "
      "identyfikator, ktory tylko zaburza podobienstwo; pominiesz ja opcja "
      "--omit 'id'";
  // `distinct` and `rows` are what the notice reports about the class; the suggested column is
  // always 'v', which the cases fill with two values.
  auto class_notice = [](int distinct, int rows) {
    return "t.csv: kolumna decyzyjna 'class' ma " + Number(distinct) +
           " roznych wartosci na " + Number(rows) +
           " przykladow - to raczej nie jest klasa; klasa jest zapewne w "
           "kolumnie 'v' (roznych wartosci: 2) - wskaz ja opcja --class 'v'";
  };
  // Returns a plain character pointer, so expressions that start with it need a std::string around
  // it before "," can be appended.
  auto by_two = [](int i) { return i % 2 ? "x" : "y"; };
  auto texts_notice = [](const std::string& where, const std::string& texts,
                         const std::string& hint) {
    return "t.csv:" + where + ": kolumna 'w' ma same liczby poza " + texts +
           " - zapisana jako atrybut nominalny; " + hint;
  };
  const std::string na_hint =
      "jesli to brakujaca wartosc, czyta ja tak opcja --na 'n/a'";
  // Numbers in rows 1 .. n (i and `fraction`) but for `texts` in some rows.
  auto numbers_but = [&](int n, std::vector<std::pair<int, std::string>> texts,
                         const char* separator = ",",
                         const char* fraction = ".5") {
    // The inner lambda captures by copy, so it has its own `texts` to search while Csv_rows calls
    // it row by row.
    return Csv_rows(std::string("w") + separator + "class", n, [=](int i) {
      for (const auto& [row, text] : texts) {
        if (row == i) return text + separator + by_two(i);
      }
      // The fraction keeps the numbers from being whole, so the column reads as measurements. With
      // ";" and ",5" the same generator produces decimal commas.
      return Number(i) + fraction + separator + by_two(i);
    });
  };
  struct Case {
    const char* name;
    std::string csv;
    Values omit;
    Values notices;
    Values missing;  // --na
  };
  // An identifier is reported for 21 rows with 21 different values but not for 20 rows, nor when a
  // value repeats or is missing, nor for numbers with a fraction. A class is questioned with 21
  // different numbers in 50 rows but not with 20, and with 13 different texts in 25 rows but not
  // with 12.
  const Case cases[] = {
      {"identifier of whole numbers",
       Csv_rows("id,class", 21,
                [&](int i) { return Number(i) + "," + by_two(i); }),
       {},
       {id_notice},
       {}},
      {"identifier of texts",
       Csv_rows("id,class", 21,
                [&](int i) { return "n" + Number(i) + "," + by_two(i); }),
       {},
       {id_notice},
       {}},
      {"distinct values in only 20 rows",
       Csv_rows("id,class", 20,
                [&](int i) { return Number(i) + "," + by_two(i); }),
       {},
       {},
       {}},
      {"a value repeated",
       Csv_rows("id,class", 21,
                [&](int i) {
                  // Makes one repetition: i = 1 gives 2, i = 2 gives 3 - 1 = 2, the others stay
                  // different and i = 21 gives 1, so 21 rows hold 20 values.
                  return Number(i % 21 + 1 - (i == 2)) + "," + by_two(i);
                }),
       {},
       {},
       {}},
      {"a value missing",
       Csv_rows(
           "id,class", 22,
           [&](int i) { return (i == 5 ? "?" : Number(i)) + "," + by_two(i); }),
       {},
       {},
       {}},
      {"distinct measurements",
       Csv_rows("id,class", 21,
                [&](int i) { return Number(i) + ".5," + by_two(i); }),
       {},
       {},
       {}},
      {"the identifier omitted",
       Csv_rows("id,class", 21,
                [&](int i) { return Number(i) + "," + by_two(i); }),
       {"id"},
       {},
       {}},
      {"a class of 21 numbers",
       Csv_rows("v,class", 50,
                [&](int i) {
                  // The remainder runs from 0 to 20 over the 50 rows, which makes 21 different
                  // class values, one more than in the next case.
                  return std::string(by_two(i)) + "," + Number(i % 21);
                }),
       {},
       {class_notice(21, 50)},
       {}},
      {"a class of 20 numbers",
       Csv_rows("v,class", 50,
                [&](int i) {
                  return std::string(by_two(i)) + "," + Number(i % 20);
                }),
       {},
       {},
       {}},
      {"a class of 13 texts in 25 rows",
       Csv_rows("v,class", 25,
                [&](int i) {
                  // Gives c0 to c12, 13 values in 25 rows and thus just over half of them; with 12
                  // values the share falls below half and the notice is gone.
                  return std::string(by_two(i)) + ",c" + Number(i % 13);
                }),
       {},
       {class_notice(13, 25)},
       {}},
      {"a class of 12 texts in 25 rows",
       Csv_rows("v,class", 25,
                [&](int i) {
                  return std::string(by_two(i)) + ",c" + Number(i % 12);
                }),
       {},
       {},
       {}},
      {"numbers but for one text, not an identifier",
       numbers_but(100, {{58, "n/a"}}),
       {},
       {texts_notice("59", "wartoscia 'n/a'", na_hint)},
       {}},
      {"that text read as missing",
       numbers_but(100, {{58, "n/a"}}),
       {},
       {},
       {"n/a"}},
      {"decimal commas but for one text",
       numbers_but(21, {{5, "n/a"}}, ";", ",5"),
       {},
       {texts_notice("6", "wartoscia 'n/a'", na_hint)},
       {}},
      {"decimal points but for a text with a blank",
       numbers_but(21, {{5, "n a"}}, ";"),
       {},
       {texts_notice("6", "wartoscia 'n a'",
                     "jesli to brakujaca wartosc, czyta ja tak opcja --na "
                     "'n a'")},
       {}},
      {"numbers but for three texts",
       numbers_but(30, {{12, "null"}, {7, "n/a"}, {3, "-"}, {9, "-"}}),
       {},
       {texts_notice("4", "wartosciami '-', 'n/a' (linia 8), 'null' (linia 13)",
                     "jesli to brakujace wartosci, czytaja je tak opcje "
                     "--na '-' --na 'n/a' --na 'null'")},
       {}},
      {"numbers but for four texts",
       numbers_but(30, {{3, "a"}, {5, "b"}, {7, "c"}, {9, "d"}, {11, "a"}}),
       {},
       {},
       {}},
      {"a text in as many rows as the numbers",
       numbers_but(6, {{1, "x"}, {2, "x"}, {3, "x"}}),
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion_options options;
    options.omit = c.omit;
    options.list_renamings = false;
    // The texts in c.missing go to the reader, so the converter already sees those fields as
    // missing and the column as purely numeric.
    const Converted result = Convert_csv(c.csv, options, "t.csv", c.missing);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.notices, c.notices);
  }
}

// When no class is named, the last column is taken. These cases check when another column is
// proposed instead, and that an explicit choice silences the proposal.
TEST(ConversionTest, ALikelyClassOtherThanTheClassIsNamed) {
  const std::string bases = "acgt";
  // The promoter data's form: the class first, then nucleotides.
  std::string header = "Class";
  for (int k = 1; k <= 57; ++k) header += ",V" + Number(k);
  // The last column looks like a class itself: 57 leaves 1 when divided by 4, so V57 runs through
  // bases[i % 4] and holds four values. Only the name of the first column gives away that the
  // class stands there.
  const std::string promoters = Csv_rows(header, 40, [&](int i) {
    std::string row = i % 2 ? "+" : "-";
    // The comma is made a std::string first, because adding a character to a bare literal would
    // move the pointer instead of joining texts.
    for (int k = 1; k <= 57; ++k) row += std::string(",") + bases[(i * k) % 4];
    return row;
  });
  auto by_three = [](int i) { return "c" + Number(i % 3); };
  struct Case {
    const char* name;
    std::string csv;
    // Empty means that no class was asked for and the last column is used.
    std::string class_name;  // --class
    Values notices;
  };
  // A name such as Class, DIAGNOSIS or species counts in any letter case, but not if the last
  // column has such a name too, or if the named column has as many values as there are rows. When
  // the last column holds fractions and no name helps, the column with the fewest values is
  // proposed: u with 2 before w with 3. A class given explicitly can still be questioned for its
  // many values, though then without naming another column.
  const Case cases[] = {
      {"class first",
       promoters,
       "",
       {"t.csv: klasa to ostatnia kolumna 'V57', ale kolumna 'Class' (roznych "
        "wartosci: 2) nazywa sie jak klasa; jesli to ona jest klasa, wskaz ja "
        "opcja --class 'Class'"}},
      {"class first, given", promoters, "Class", {}},
      {"the last one given", promoters, "V57", {}},
      {"named so in any case",
       Csv_rows("DIAGNOSIS,w,v", 6,
                [&](int i) { return by_three(i) + ",1,p" + Number(i % 2); }),
       "",
       {"t.csv: klasa to ostatnia kolumna 'v', ale kolumna 'DIAGNOSIS' "
        "(roznych wartosci: 3) nazywa sie jak klasa; jesli to ona jest "
        "klasa, wskaz ja opcja --class 'DIAGNOSIS'"}},
      {"both named like a class",
       Csv_rows("label,w,target", 6,
                [&](int i) { return by_three(i) + ",1,p" + Number(i % 2); }),
       "",
       {}},
      {"named so, but of as many values as rows",
       Csv_rows("y,v", 6,
                [&](int i) { return Number(i) + ".5,p" + Number(i % 2); }),
       "",
       {}},
      {"a class of measurements",
       Csv_rows("w,species,v", 8,
                [&](int i) {
                  // The last column takes the values 0.5, 1.5 and 2.5: few enough for a class, but
                  // with fractions, as measured values have.
                  return by_three(i) + ",s" + Number(i % 2) + "," +
                         Number(i % 3) + ".5";
                }),
       "",
       {"t.csv: klasa to ostatnia kolumna 'v', ale kolumna 'species' "
        "(roznych wartosci: 2) nazywa sie jak klasa; jesli to ona jest "
        "klasa, wskaz ja opcja --class 'species'"}},
      {"a class of measurements, the fewest values guessed",
       Csv_rows("w,u,v", 8,
                [&](int i) {
                  return by_three(i) + ",s" + Number(i % 2) + "," +
                         Number(i % 3) + ".5";
                }),
       "",
       {"t.csv: klasa to ostatnia kolumna 'v', ale jej wartosci to liczby "
        "niecalkowite, jak zwyklego atrybutu; klasa jest zapewne w kolumnie "
        "'u' (roznych wartosci: 2) - wskaz ja opcja --class 'u'"}},
      {"a class of whole numbers",
       Csv_rows("w,v", 8,
                [&](int i) { return by_three(i) + "," + Number(i % 2); }),
       "",
       {}},
      {"hardly a class, given",
       Csv_rows(
           "v,class", 25,
           [&](int i) { return "x" + Number(i % 2) + ",c" + Number(i % 13); }),
       "class",
       {"t.csv: kolumna decyzyjna 'class' ma 13 roznych wartosci na 25 "
        "przykladow - to raczej nie jest klasa; wskaz kolumne klasy opcja "
        "--class NAZWA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion_options options;
    options.class_name = c.class_name;
    options.list_renamings = false;
    const Converted result = Convert_csv(c.csv, options);
    ASSERT_TRUE(result.ok) << result.error;
    // The whole list is compared, so an additional notice about another column fails the case just
    // as a missing one does.
    EXPECT_EQ(result.notices, c.notices);
  }
}

// Five dropped rows are listed one by one; from the sixth on a single notice gives the number and
// the first line, so that a wrongly chosen class column does not flood the output.
TEST(ConversionTest, ManyRowsWithoutAClassAreCountedInOneNotice) {
  auto rows = [](int missing) {
    return Csv_rows("v,class", 10, [&](int i) {
      return Number(i % 3) + "," + (i <= missing ? "?" : "x");
    });
  };
  Values each;
  for (int line = 2; line <= 6; ++line) {
    each.push_back("t.csv:" + Number(line) +
                   ": brak wartosci atrybutu decyzyjnego 'class' - przyklad "
                   "pominiety");
  }
  EXPECT_EQ(Convert_csv(rows(5), {}).notices, each);
  // The same ten rows with one more class missing: the five single notices are replaced, not
  // followed, by the summary.
  EXPECT_EQ(Convert_csv(rows(6), {}).notices,
            Values{"t.csv: 6 przykladow bez wartosci atrybutu decyzyjnego "
                   "'class' pominieto (pierwszy w linii 2); jesli klasa jest "
                   "w innej kolumnie, wskaz ja opcja --class NAZWA"});
}

TEST(ConversionTest,
     NumberBeyondTheFloatRangeMakesItsColumnNominalWithANotice) {
  // "big" and "neg" are numbers but for one value each; "word" also holds a
  // word, "code" is nominal by the option and "class" by its role, so only
  // "big" and "neg" are worth a notice, each for its first such value.
  const std::string csv =
      "big,neg,word,code,fits,class\n"
      "1,-1e39,1e39,1e39,3.4028235e38,1e39\n"
      "1e39,2,x,1,1,a\n"
      "2,1e40,3,2,2,b\n";
  Conversion_options options;
  options.nominal = {"code"};
  const Converted result = Convert_csv(csv, options);
  ASSERT_TRUE(result.ok) << result.error;
  // Cuts out the part from the first column to the examples, so the comparison is about
  // declarations alone.
  const std::size_t from = result.text.find("big:");
  // A single value outside the range makes `big` and `neg` nominal, with the numbers kept as texts
  // in order of appearance. `fits` stays (integer), as 3.4028235e38 still rounds to the largest
  // float and is whole.
  EXPECT_EQ(result.text.substr(from, result.text.find("**EXAMPLES") - from),
            "big: [1, 1e39, 2]\n"
            "neg: [-1e39, 2, 1e40]\n"
            "word: [1e39, x, 3]\n"
            "code: [1e39, 1, 2]\n"
            "fits: (integer)\n"
            "class: [1e39, a, b]\n");
  const std::string beyond =
      " przekracza zakres liczb 32-bitowych (okolo 3.4e38) - kolumna "
      "zapisana jako atrybut nominalny";
  EXPECT_EQ(result.notices,
            (Values{"t.csv:3: wartosc '1e39' atrybutu 'big'" + beyond,
                    "t.csv:2: wartosc '-1e39' atrybutu 'neg'" + beyond}));
  Expect_read_cleanly(result.text);
}

TEST(ConversionTest, NamesAndValuesAreRenamedAndListed) {
  // The first column holds three texts that clean up to the same big_red beside a legal big_red,
  // while two blanks give big__red and collide with nothing. The header adds a repeated "x" and
  // two names with characters that are not allowed.
  const std::string csv =
      "first name,a:b,#tag,x,x,grade\n"
      "\"big red\",Inc.,#1,1,2,A\n"
      "big_red,\"a,b\",*star,3,4,B.\n"
      "\"big,red\",x]y,ok,5,6,A\n"
      "\"big  red\",Inc.,#1,7,8,B.\n";
  // Default options list the renamings, which many of the tests above switch off.
  const Converted result = Convert_csv(csv, {}, "r.csv");
  ASSERT_TRUE(result.ok) << result.error;
  // The examples use the same new texts as the declarations: "big red" is big_red~2 in both
  // places. If the two differed, the file could not be read back against its own value lists.
  EXPECT_EQ(result.text,
            "! converted from r.csv by qen-convert\n"
            "**ATTRIBUTES\n"
            "decision: grade\n"
            "first_name: [big_red~2, big_red, big_red~3, big__red]\n"
            "a_b: [Inc._, a_b, x_y]\n"
            "_tag: [_#1, _*star, ok]\n"
            "x: (integer)\n"
            "x_2: (integer)\n"
            "grade: [A, B._]\n"
            "**EXAMPLES\n"
            "big_red~2, Inc._, _#1, 1, 2, A\n"
            "big_red, a_b, _*star, 3, 4, B._\n"
            "big_red~3, x_y, ok, 5, 6, A\n"
            "big__red, Inc._, _#1, 7, 8, B._\n");
  const std::string value = "r.csv: wartosc ";
  // Renamed names come first, then values column by column. Each value is listed once although
  // "#1" and "Inc." stand in two rows, unchanged texts are not listed, and the attribute is called
  // by its name in the input, so 'first name' and not first_name.
  EXPECT_EQ(result.notices,
            (Values{
                "r.csv: nazwa atrybutu 'first name' zapisana jako 'first_name'",
                "r.csv: nazwa atrybutu 'a:b' zapisana jako 'a_b'",
                "r.csv: nazwa atrybutu '#tag' zapisana jako '_tag'",
                "r.csv: nazwa atrybutu 'x' zapisana jako 'x_2'",
                value + "'big red' atrybutu 'first name' zapisana jako "
                        "'big_red~2'",
                value + "'big,red' atrybutu 'first name' zapisana jako "
                        "'big_red~3'",
                value + "'big  red' atrybutu 'first name' zapisana jako "
                        "'big__red'",
                value + "'Inc.' atrybutu 'a:b' zapisana jako 'Inc._'",
                value + "'a,b' atrybutu 'a:b' zapisana jako 'a_b'",
                value + "'x]y' atrybutu 'a:b' zapisana jako 'x_y'",
                value + "'#1' atrybutu '#tag' zapisana jako '_#1'",
                value + "'*star' atrybutu '#tag' zapisana jako '_*star'",
                value + "'B.' atrybutu 'grade' zapisana jako 'B._'",
            }));
  Expect_read_cleanly(result.text);
}

TEST(ConversionTest, ArffKindsGiveTheirDeclarations) {
  // Each column tries one kind of declaration against its data: `n` is numeric with whole values
  // only, `i` is declared integer yet holds a 4.5, `c` declares a value that no row uses, and `k`
  // is numeric but serves as the class by standing last.
  const std::string arff =
      "@relation r\n"
      "@attribute n numeric\n"
      "@attribute w real\n"
      "@attribute i integer\n"
      "@attribute s string\n"
      "@attribute c {b, a, 'never seen'}\n"
      "@attribute k numeric\n"
      "@data\n"
      "1, 0.100000000000000000000000000000000000000001, 2, 'x y', a, 1\n"
      "2., 2.5, 3, 'x y', b, 2\n"
      "?, ?, 4.5, z, ?, 1\n";
  Table table;
  std::string error;
  // Goes through Read_arff directly, since Convert_csv knows only the other format; from the Table
  // on, the path is the same.
  ASSERT_TRUE(Read_arff("r.arff", arff, &table, &error)) << error;
  std::string text;
  Values notices;
  ASSERT_TRUE(Convert(table, {}, "r.arff", &text, &notices, &error)) << error;
  // A declared integer column stays (integer), while a numeric one becomes (integer) only because
  // its known values are whole. The declared list of `c` keeps its order and its unused value,
  // whereas the strings of `s` are listed as they appear, and the class is nominal whatever its
  // kind.
  EXPECT_EQ(text,
            "! converted from r.arff by qen-convert\n"
            "**ATTRIBUTES\n"
            "decision: k\n"
            "n: (integer)\n"
            "w: (continuous)\n"
            "i: (integer)\n"
            "s: [x_y, z]\n"
            "c: [b, a, never_seen]\n"
            "k: [1, 2]\n"
            "**EXAMPLES\n"
            "1, 0.1, 2, x_y, a, 1\n"
            "2, 2.5, 3, x_y, b, 2\n"
            "?, ?, 4.5, z, ?, 1\n");
  // Rewritten numbers are listed like renamed texts: "2." loses its point, and the long fraction
  // is written as the short 0.1.
  EXPECT_EQ(notices,
            (Values{"r.arff: wartosc '2.' atrybutu 'n' zapisana jako '2'",
                    "r.arff: wartosc "
                    "'0.100000000000000000000000000000000000000001' atrybutu "
                    "'w' zapisana jako '0.1'",
                    "r.arff: wartosc 'x y' atrybutu 's' zapisana jako 'x_y'",
                    "r.arff: wartosc 'never seen' atrybutu 'c' zapisana jako "
                    "'never_seen'"}));
  // Reads the result back as well, which shows that the readers accept 4.5 under the (integer)
  // declaration without a warning.
  Expect_read_cleanly(text);
}

TEST(ConversionTest, OptionsNameColumnsByTheirInputOrWrittenNames) {
  // The columns are written as a_b, x, x_2 and c, so the first has different names in the input
  // and in the output, and "x" fits two columns.
  const std::string csv = "a b,x,x,c\n1,2,3,y\n";
  struct Case {
    const char* name;
    // The braces fill the class, the omitted columns and the nominal columns by position, so the
    // order of these members matters to the cases.
    Conversion_options options;
    std::string result;  // the decision line, or the error
  };
  // An input name and a written name both select a column. "x" is refused although the first x is
  // also written as x, because two columns carry it in the input; the message lists the written
  // names to choose from. Omitting the class is refused under either of its names.
  const Case cases[] = {
      {"default: the last column", {}, "decision: c"},
      {"input name", {"a b", {}, {}}, "decision: a_b"},
      {"written name of a repeated name", {"x_2", {}, {}}, "decision: x_2"},
      {"repeated name",
       {"x", {}, {}},
       "t.csv: kolumn o nazwie 'x' jest kilka (opcja --class); wskaz jedna z "
       "nazw zapisanych w pliku wynikowym: 'x' 'x_2'"},
      {"no such class",
       {"nope", {}, {}},
       "t.csv: nie ma kolumny 'nope' (opcja --class)"},
      {"no such omitted column",
       {"", {"a b", "nope"}, {}},
       "t.csv: nie ma kolumny 'nope' (opcja --omit)"},
      {"no such nominal column",
       {"", {}, {"nope"}},
       "t.csv: nie ma kolumny 'nope' (opcja --nominal)"},
      {"class omitted",
       {"", {"c"}, {}},
       "t.csv: kolumna decyzyjna 'c' nie moze byc pominieta (opcja --omit)"},
      {"class omitted by its written name",
       {"a b", {"a_b"}, {}},
       "t.csv: kolumna decyzyjna 'a_b' nie moze byc pominieta (opcja --omit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = Convert_csv(csv, c.options);
    // One field serves both outcomes: if a conversion succeeds where an error was expected, its
    // decision line does not match the message and the case fails.
    if (result.ok) {
      EXPECT_EQ(qen_test::Lines_starting(result.text, "decision:"),
                Values{c.result});
    } else {
      EXPECT_EQ(result.error, c.result);
    }
  }
}

// qen-convert as a process in a fresh directory.
class ConversionRunTest : public qen_test::Run_fixture {
 protected:
  // Hides the free function Convert inside the fixture, so the tests below run the program and not
  // the library. The arguments reach the shell unquoted, which lets a case contain quotes of its
  // own, such as an empty name.
  qen_test::Outcome Convert(const std::string& arguments) const {
    return Run(std::string("'") + QEN_CONVERT_BINARY + "' " + arguments);
  }

  // The names of the files in the directory.
  std::set<std::string> Files() const {
    // A set gives a fixed order whatever order the directory is listed in, and a leftover
    // temporary file would show up as an extra name.
    std::set<std::string> names;
    for (const auto& entry : qen_test::fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// Compared letter for letter: it follows the problem line on standard error after a wrong call and
// opens the output of --help on standard output.
const char kUsage[] =
    "Uzycie: qen-convert [--class NAZWA] [--omit NAZWA]... [--nominal "
    "NAZWA]... [--na TEKST]...\n"
    "                   [--format csv|arff|qen] [--no-header] "
    "[--keep-row-names]\n"
    "                   [--decimal-comma|--decimal-point] "
    "[--shuffle|--stratify K] [--seed N]\n"
    "                   [--verbose] [--help] [--] "
    "<plik wejsciowy> <plik wynikowy>\n";

// A wrong call ends with status 2 and the usage, unlike failures with files or data, which end
// with status 1 and a message alone.
TEST_F(ConversionRunTest, WrongCallsShowTheUsage) {
  struct Case {
    const char* arguments;
    const char* problem;
  };
  // Numbers must consist of digits only, so "+3" and "-1" are refused. 18446744073709551615 is the
  // largest unsigned 64-bit value, and the case one above it checks that it is refused and does
  // not wrap around to 0. Options may also follow the file names, as in the cases where --class
  // and --omit stand last without an argument.
  const Case cases[] = {
      {"", "brak pliku wejsciowego albo wynikowego"},
      {"d.csv", "brak pliku wejsciowego albo wynikowego"},
      {"d.csv o.txt more.txt", "za duzo argumentow"},
      {"--bogus d.csv o.txt", "nieznana opcja '--bogus'"},
      {"d.csv o.txt --class", "opcja --class wymaga argumentu"},
      {"d.csv o.txt --omit", "opcja --omit wymaga argumentu"},
      {"--class '' d.csv o.txt",
       "opcja --class wymaga nazwy; kolumne bez nazwy w naglowku wskaz "
       "nazwa nadana jej w pliku wynikowym (a1, a2, ... wedlug miejsca)"},
      {"--format xls d.csv o.txt",
       "opcja --format przyjmuje csv, arff albo qen, podano 'xls'"},
      {"--class a --class b d.csv o.txt",
       "opcja --class podana wiecej niz raz"},
      {"--stratify 0 d.csv o.txt",
       "opcja --stratify przyjmuje liczbe foldow (1 lub wiecej), podano '0'"},
      {"--stratify +3 d.csv o.txt",
       "opcja --stratify przyjmuje liczbe foldow (1 lub wiecej), podano '+3'"},
      {"--seed -1 d.csv o.txt",
       "opcja --seed przyjmuje liczbe calkowita od 0 do "
       "18446744073709551615, podano '-1'"},
      {"--seed 18446744073709551616 d.csv o.txt",
       "opcja --seed przyjmuje liczbe calkowita od 0 do "
       "18446744073709551615, podano '18446744073709551616'"},
      {"--shuffle --stratify 3 d.csv o.txt",
       "opcje --shuffle i --stratify wykluczaja sie i kazda mozna podac raz"},
      {"--decimal-comma --decimal-point d.csv o.txt",
       "opcje --decimal-comma i --decimal-point wykluczaja sie"},
  };
  // A valid input file is in place, so a refusal can come only from the arguments.
  Put("d.csv", "a,b\n1,x\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const qen_test::Outcome outcome = Convert(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("BLAD - ") + c.problem + "\n" + kUsage);
    // Shows that the arguments are checked before any output is created.
    EXPECT_FALSE(Exists("o.txt"));
  }
  const qen_test::Outcome help = Convert("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, std::string(kUsage).size()), kUsage);
  EXPECT_EQ(help.err, "");
  // Every option that the help describes stands in the usage lines.
  std::istringstream lines(help.out.substr(std::string(kUsage).size()));
  std::string line;
  while (std::getline(lines, line)) {
    // A description of an option begins with two blanks and a dash; other lines, such as continued
    // text, are skipped.
    if (line.rfind("  -", 0) != 0) continue;
    // Takes the word after the two blanks: in a line starting with "  --omit NAZWA" the next blank
    // is at position 8, so 8 - 2 = 6 characters give "--omit".
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    // An option opens a bracket or follows a bar inside one, as in [--shuffle|--stratify K], so
    // looking for both forms finds either of the two.
    EXPECT_TRUE(std::string(kUsage).find("[" + option) != std::string::npos ||
                std::string(kUsage).find("|" + option) != std::string::npos)
        << option;
  }
}

// The data file of tests/convert/r_files/make.R's data frame, whatever the
// form it was written in.
std::string R_frame_data_file(const std::string& input) {
  // Only the input's name varies. Everything else must agree across separators, decimal signs and
  // quoting, which makes this one text the measure for several input files.
  return "! converted from " + input +
         " by qen-convert\n**ATTRIBUTES\ndecision: kind\n"
         "width: (continuous)\ncolour: [dark_red, blue, green]\n"
         "kind: [yes, no]\n**EXAMPLES\n1.5, dark_red, yes\n"
         "2.25, blue, no\n?, green, yes\n4, blue, no\n";
}

TEST_F(ConversionRunTest, FilesOfRPandasAndSpreadsheetsConvertAsTheyCome) {
  const std::string r_files =
      std::string(QEN_SOURCE_DIR) + "/tests/convert/r_files/";
  // Copying the files into the test's directory lets the program be called with bare names, which
  // are then the names in its notices and in the first line of the output.
  for (const char* name : {"write_csv.csv", "write_csv2.csv", "write_table.txt",
                           "write_table_comma.csv", "write_table_tab.tsv"}) {
    Put(name, qen_test::Read_file(r_files + name));
  }
  // The notice begins with the line number, so the file name is put before it when the cases are
  // compared.
  const std::string row_names =
      ":1: kolumna 1 bez nazwy, z inna wartoscia w kazdym wierszu, to nazwy "
      "wierszy (jak je zapisuja R i pandas) - pominieta; zapisze ja jako "
      "atrybut opcja --keep-row-names";
  struct Case {
    const char* input;
    std::string text;  // written into the input; empty: a fixed R file
    std::string arguments;
    Values notices;         // without "UWAGA - <input>"
    // Most of the inputs carry the same data frame and share one expected text; a case with other
    // rows or other declarations brings its own.
    std::string data_file;  // empty: R_frame_data_file
  };
  const std::string comma_notice =
      ": kolumny czytane jako liczby z przecinkiem dziesietnym (zapisane z "
      "kropka; opcja --decimal-point wylacza): 'width'";
  // An unnamed first column is taken for row names only if its values all differ; in first.csv the
  // 1 repeats, so the column stays and is named a1 after its place. The sheet's byte-order mark
  // must not become part of the first name. An unnamed column can be omitted through '' or through
  // its made-up name.
  const Case cases[] = {
      {"write_csv.csv", "", "", {row_names}, ""},
      {"write_csv2.csv", "", "", {row_names, comma_notice}, ""},
      {"write_table_comma.csv", "", "", {row_names}, ""},
      {"write_table_tab.tsv", "", "", {row_names}, ""},
      // pandas' to_csv with its index, and without it.
      {"index.csv",
       ",width,colour,kind\n0,1.5,dark red,yes\n1,2.25,blue,no\n"
       "2,,green,yes\n3,4.5,blue,no\n",
       "",
       {row_names},
       "! converted from index.csv by qen-convert\n**ATTRIBUTES\n"
       "decision: kind\nwidth: (continuous)\n"
       "colour: [dark_red, blue, green]\nkind: [yes, no]\n**EXAMPLES\n"
       "1.5, dark_red, yes\n2.25, blue, no\n?, green, yes\n4.5, blue, no\n"},
      {"plain.csv",
       "width,colour,kind\n1.5,dark red,yes\n2.25,blue,no\n,green,yes\n"
       "4,blue,no\n",
       "",
       {},
       ""},
      // A spreadsheet's export: ";", a byte-order mark, CRLF.
      {"sheet.csv",
       "\xEF\xBB\xBFwidth;colour;kind\r\n1,5;dark red;yes\r\n2,25;blue;no\r\n"
       ";green;yes\r\n4;blue;no\r\n",
       "",
       {comma_notice},
       ""},
      // Kept row names: an attribute named by its place.
      {"kept.csv",
       "",
       "--keep-row-names",
       {":1: kolumna 1 bez nazwy, z inna wartoscia w kazdym wierszu, to "
        "nazwy wierszy (jak je zapisuja R i pandas) - zapisana jako atrybut "
        "(opcja --keep-row-names)",
        ": kolumna 1 nie ma nazwy w wierszu naglowka - nazwana 'a1'"},
       "! converted from kept.csv by qen-convert\n**ATTRIBUTES\n"
       "decision: kind\na1: (integer)\nwidth: (continuous)\n"
       "colour: [dark_red, blue, green]\nkind: [yes, no]\n**EXAMPLES\n"
       "1, 1.5, dark_red, yes\n2, 2.25, blue, no\n3, ?, green, yes\n"
       "4, 4, blue, no\n"},
      // An empty name over repeated values, and one in the middle: made up,
      // and --omit '' names such a column.
      {"gaps.csv",
       "x,,y\n1,a,p\n1,b,q\n",
       "",
       {": kolumna 2 nie ma nazwy w wierszu naglowka - nazwana 'a2'"},
       "! converted from gaps.csv by qen-convert\n**ATTRIBUTES\n"
       "decision: y\nx: (integer)\na2: [a, b]\ny: [p, q]\n**EXAMPLES\n"
       "1, a, p\n1, b, q\n"},
      {"gaps.csv",
       "x,,y\n1,a,p\n1,b,q\n",
       "--omit ''",
       {": kolumna 2 nie ma nazwy w wierszu naglowka - nazwana 'a2'"},
       "! converted from gaps.csv by qen-convert\n**ATTRIBUTES\n"
       "decision: y\nx: (integer)\na2: (omitt)\ny: [p, q]\n**EXAMPLES\n"
       "1, a, p\n1, b, q\n"},
      {"first.csv",
       ",y\n1,p\n1,q\n",
       "--omit a1",
       {": kolumna 1 nie ma nazwy w wierszu naglowka - nazwana 'a1'"},
       "! converted from first.csv by qen-convert\n**ATTRIBUTES\n"
       "decision: y\na1: (omitt)\ny: [p, q]\n**EXAMPLES\n1, p\n1, q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.arguments);
    if (!c.text.empty()) Put(c.input, c.text);
    // The same text as write_csv.csv under another name, so that a single option accounts for the
    // difference between keeping and dropping the row names.
    if (std::string(c.input) == "kept.csv") {
      Put(c.input, qen_test::Read_file(r_files + "write_csv.csv"));
    }
    const qen_test::Outcome outcome =
        Convert(c.arguments + " " + c.input + " -");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    Values notices;
    for (const std::string& notice : c.notices) {
      notices.push_back(std::string("UWAGA - ") + c.input + notice);
    }
    // Filters out the summary lines, which share the stream with the notices and are compared in
    // other tests.
    EXPECT_EQ(qen_test::Lines_starting(outcome.err, "UWAGA"), notices);
    EXPECT_EQ(outcome.out,
              c.data_file.empty() ? R_frame_data_file(c.input) : c.data_file);
  }
  // write.table's default, blanks between the fields, is refused with the
  // way out.
  const qen_test::Outcome blanks = Convert("write_table.txt -");
  EXPECT_EQ(blanks.status, 1);
  // Nothing may reach standard output when the input is refused, as a program reading from the
  // pipe would take it for data.
  EXPECT_EQ(blanks.out, "");
  EXPECT_EQ(blanks.err,
            "BLAD - write_table.txt:1: pola rozdzielone spacjami (jak zapisuje "
            "write.table w R bez opcji sep) - czytam pliki rozdzielane ',', "
            "';' albo tabulatorem; zapisz plik w R przez write.csv albo "
            "write.table(..., sep=\",\")\n");
}

// Guards the stored inputs of the previous test: if R wrote these files differently, the copies
// would no longer show what its users bring.
TEST_F(ConversionRunTest, FilesThatRWritesNowAreTheFixedCopies) {
  // The shell's `command -v` fails when the program is absent; the test is then skipped and not
  // failed, because R is not needed to build or use the converter.
  if (std::system("command -v Rscript >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Rscript is not installed (Debian: r-base-core): the R "
                    "files are checked in their fixed copies only";
  }
  const std::string r_files =
      std::string(QEN_SOURCE_DIR) + "/tests/convert/r_files/";
  const qen_test::Outcome made = Run("Rscript '" + r_files + "make.R' .");
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* name : {"write_csv.csv", "write_csv2.csv", "write_table.txt",
                           "write_table_comma.csv", "write_table_tab.tsv"}) {
    SCOPED_TRACE(name);
    // Compares the contents exactly, including quotes and separators.
    EXPECT_EQ(Get(name), qen_test::Read_file(r_files + name));
    const qen_test::Outcome outcome = Convert(std::string(name) + " -");
    // Blanks between fields are refused, so this file has to fail while the other four convert to
    // the same data file.
    if (std::string(name) == "write_table.txt") {
      EXPECT_EQ(outcome.status, 1);
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.out, R_frame_data_file(name));
    }
  }
}

// The summary of "a,b\n1,x\n" and `dropped` rows without a class.
std::string Summary(const std::string& input, int dropped) {
  // Only the name and the number of dropped rows vary, as one example is kept in each use. A
  // dropped row adds nothing to the other lines: the "?" that caused the drop is not counted among
  // the missing values.
  return input +
         ": zapisano przykladow: 1, pominieto: " + std::to_string(dropped) +
         "\n" + input +
         ": atrybuty poza klasa: ciagle 0, calkowite 1, nominalne 0, "
         "pominiete (omitt) 0\n" +
         input + ": klasa 'b', wartosci: 1 - x 1\n" + input +
         ": brakujace wartosci: 0\n" + input +
         ": zmienione nazwy i wartosci: 0\n";
}

TEST_F(ConversionRunTest, WritesTheFileAndListsTheNotices) {
  Put("d.csv", "a,b\n1,x\n2,?\n");
  const qen_test::Outcome outcome = Convert("d.csv o.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  // Notices come before the summary, and a dropped example does not change the exit status of 0.
  EXPECT_EQ(outcome.err,
            "UWAGA - d.csv:3: brak wartosci atrybutu decyzyjnego 'b' - "
            "przyklad pominiety\n" +
                Summary("d.csv", 1));
  EXPECT_EQ(Get("o.txt"),
            "! converted from d.csv by qen-convert\n**ATTRIBUTES\n"
            "decision: b\na: (integer)\nb: [x]\n**EXAMPLES\n1, x\n");
  // The directory holds the input and the result and nothing else, so no temporary file stays
  // behind after success.
  EXPECT_EQ(Files(), (std::set<std::string>{"d.csv", "o.txt"}));
}

TEST_F(ConversionRunTest, FormatComesFromTheExtensionOrTheOption) {
  // Declares p, which no row uses. The value list therefore tells which reader ran: [p, q] comes
  // from the declaration, while CSV can only yield the q it has seen.
  const std::string arff = "@relation r\n@attribute a {p, q}\n@data\nq\n";
  const std::string csv = "a\nq\n";
  struct Case {
    const char* file;
    std::string text;
    const char* options;
  };
  // The extension counts in any letter case, --format supplies what .txt does not say, and it wins
  // over an extension that says otherwise.
  const Case cases[] = {
      {"d.ARFF", arff, ""},
      {"d.txt", arff, "--format arff"},
      {"d.arff", csv, "--format csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file, c.text);
    const qen_test::Outcome outcome =
        Convert(std::string(c.options) + " " + c.file + " o.txt");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(qen_test::Lines_starting(Get("o.txt"), "a:"),
              Values{c.text == arff ? "a: [p, q]" : "a: [q]"});
    qen_test::fs::remove(dir_ / c.file);
  }
  // Missing-value texts belong to CSV alone.
  Put("d.arff", arff);
  // The option is refused instead of being ignored, since a user would otherwise believe that n/a
  // had been read as missing.
  const qen_test::Outcome refused = Convert("--na n/a d.arff o.txt");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "BLAD - d.arff: opcja --na dotyczy tylko plikow CSV\n");
}

TEST_F(ConversionRunTest, FailuresKeepAnExistingOutputAndLeaveNothingBehind) {
  Put("d.csv", "a,b\n1,x\n");
  Put("bad.csv", "a,b\n1,x\n2,y,3\n");
  // Text that the converter would not write, so even a brief replacement of the file would be
  // noticed.
  Put("o.txt", "keep me");
  struct Case {
    const char* arguments;
    std::string message;
  };
  // The failures happen at different stages: reading, the choice of a column, and creating the
  // output. /dev/zero never ends, so the reader has to give up by itself at the zero byte. The
  // last two cases name one file twice, once under another spelling, so comparing the two paths as
  // texts would not be enough.
  const Case cases[] = {
      {"bad.csv o.txt",
       "BLAD - bad.csv:3: oczekiwano 2 pol (jak w wierszu naglowka), "
       "znaleziono 3\n"},
      {"absent.csv o.txt",
       "BLAD - absent.csv: nie mozna odczytac pliku wejsciowego (nie ma "
       "takiego pliku ani katalogu)\n"},
      {"/dev/zero o.txt",
       "BLAD - /dev/zero: nie mozna odczytac pliku wejsciowego (to nie jest "
       "zwykly plik, a odczytane dane zawieraja bajt 0)\n"},
      {"--class nope d.csv o.txt",
       "BLAD - d.csv: nie ma kolumny 'nope' (opcja --class)\n"},
      {"d.csv no/such/dir/o.txt",
       "BLAD - no/such/dir/o.txt: nie mozna utworzyc pliku tymczasowego w "
       "katalogu pliku (nie ma takiego pliku ani katalogu)\n"},
      {"o.txt o.txt",
       "BLAD - o.txt: plik wynikowy jest plikiem wejsciowym o.txt; jego zapis "
       "zniszczylby dane\n"},
      {"o.txt ./o.txt",
       "BLAD - ./o.txt: plik wynikowy jest plikiem wejsciowym o.txt; jego "
       "zapis zniszczylby dane\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const qen_test::Outcome outcome = Convert(c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.message);
    // Checked after every case with the same file, so a single failure that touched it would also
    // show in the cases that follow.
    EXPECT_EQ(Get("o.txt"), "keep me");
    EXPECT_EQ(Files(), (std::set<std::string>{"bad.csv", "d.csv", "o.txt"}));
  }
}

// An output that is not a regular file must be written in place; putting a finished file over it
// would replace the device or the link.
TEST_F(ConversionRunTest, StandardOutputAndDevicesAreWrittenAsTheyAre) {
  Put("d.csv", "a,b\n1,x\n");
  const std::string data =
      "! converted from d.csv by qen-convert\n**ATTRIBUTES\n"
      "decision: b\na: (integer)\nb: [x]\n**EXAMPLES\n1, x\n";
  qen_test::fs::create_symlink("/dev/stdout", dir_ / "to-stdout");
  qen_test::fs::create_symlink("/dev/null", dir_ / "to-null");
  for (const char* output : {"-", "/dev/stdout", "to-stdout"}) {
    SCOPED_TRACE(output);
    const qen_test::Outcome outcome = Convert(std::string("d.csv ") + output);
    EXPECT_EQ(outcome.status, 0);
    // The data arrive unmixed because the summary goes to standard error even when the output is a
    // device.
    EXPECT_EQ(outcome.out, data);
    EXPECT_EQ(outcome.err, Summary("d.csv", 0));
  }
  const qen_test::Outcome outcome = Convert("d.csv to-null");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  // The link must still be a link: had the output been moved into place under this name, a regular
  // file would stand here.
  EXPECT_TRUE(qen_test::fs::is_symlink(dir_ / "to-null"));
  EXPECT_TRUE(qen_test::fs::is_symlink(dir_ / "to-stdout"));
  EXPECT_EQ(Files(), (std::set<std::string>{"d.csv", "to-null", "to-stdout"}));
}

// A class-sorted data file of 25 examples: 12 of a, 8 of b, 5 of c.
std::string Sorted_data() {
  std::string text =
      "! sorted\n**ATTRIBUTES\ndecision: k\nv: (integer)\nk: [a, b, c]\n"
      "**EXAMPLES\n";
  // The number in front makes each example line unique, so a lost or doubled example can be found
  // later by comparing sorted lines. The limits give 0 to 11 for a, 12 to 19 for b and 20 to 24
  // for c.
  for (int i = 0; i < 25; ++i) {
    text += std::to_string(i) + ", " +
            (i < 12   ? "a"
             : i < 20 ? "b"
                      : "c") +
            "\n";
  }
  return text;
}

TEST_F(ConversionRunTest, DataFilesAreReorderedFromFilesAndStandardInput) {
  const std::string data = Sorted_data();
  Put("d.txt", data);
  struct Case {
    const char* arguments;
    bool reordered;
  };
  // Without an option the order stays as it is. The last case starts with a parenthesis and is a
  // complete shell command, as it needs to redirect a file into standard input.
  const Case cases[] = {
      {"d.txt o.txt", false},
      {"--shuffle d.txt o.txt", true},
      {"--stratify 3 --seed 9 d.txt o.txt", true},
      {"( '" QEN_CONVERT_BINARY "' --shuffle - o.txt < d.txt )", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const qen_test::Outcome outcome =
        c.arguments[0] == '(' ? Run(c.arguments) : Convert(c.arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Input read from "-" has no file name, and the messages call it stdin.
    const std::string name = c.arguments[0] == '(' ? "stdin" : "d.txt";
    EXPECT_EQ(outcome.err,
              name + ": zapisano przykladow: 25 (deklaracje bez zmian)\n" +
                  name + ": klasa 'k', wartosci: 3 - a 12, b 8, c 5\n");
    const std::string written = Get("o.txt");
    // Everything before the examples must be carried over unchanged, including the comment on the
    // first line.
    EXPECT_EQ(written.substr(0, written.find("**EXAMPLES")),
              data.substr(0, data.find("**EXAMPLES")));
    Values lines = Example_lines(written);
    const Values original = Example_lines(data);
    // The data are sorted by class and numbered, so a reordering that did nothing would be caught
    // here.
    EXPECT_EQ(lines != original, c.reordered);
    std::sort(lines.begin(), lines.end());
    Values sorted = original;
    std::sort(sorted.begin(), sorted.end());
    // Equal once sorted means that the examples are a permutation of the input: none lost, doubled
    // or altered.
    EXPECT_EQ(lines, sorted);
  }
  // A seed fixes the order completely, and it makes no difference whether it is given before or
  // after --shuffle.
  const qen_test::Outcome same = Convert("--shuffle --seed 4 d.txt p.txt");
  EXPECT_EQ(Convert("--seed 4 --shuffle d.txt o.txt").err, same.err);
  EXPECT_EQ(Get("o.txt"), Get("p.txt"));
  // More folds than rows: the folds beyond the rows are empty, so the order
  // is that of one fold per row, however many folds are asked for.
  const qen_test::Outcome many =
      Convert("--stratify 1000000000000 d.txt o.txt");
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(qen_test::Lines_starting(many.err, "UWAGA"),
            Values{"UWAGA - d.txt: --stratify 1000000000000: foldow wiecej niz "
                   "przykladow (25) - ostatnie foldy sa puste"});
  // With 25 examples, 25 folds already means one example per fold, so the enormous number has to
  // give the same file.
  ASSERT_EQ(Convert("--stratify 25 d.txt p.txt").status, 0);
  EXPECT_EQ(Get("o.txt"), Get("p.txt"));
  // The input already has its declarations, so options that decide about columns are refused; only
  // the order may be changed.
  const qen_test::Outcome refused = Convert("--class k d.txt o.txt");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "BLAD - d.txt: to plik danych programu QEN - mozna zmienic tylko "
            "kolejnosc jego przykladow (--shuffle, --stratify, --seed)\n");
}

// The folds that qen cuts from a stratified file, as its detail lines
// name them, each hold every class in proportion.
TEST_F(ConversionRunTest, QenCutsStratifiedFilesIntoFairFolds) {
  Put("d.txt", Sorted_data());
  const int class_sizes[] = {12, 8, 5};
  for (const int folds : {3, 4, 7, 10, 25}) {
    SCOPED_TRACE(folds);
    ASSERT_EQ(
        Convert("--stratify " + std::to_string(folds) + " d.txt s.txt").status,
        0);
    // Entry 18 receives the same number of folds that the file was stratified for; another number
    // would cut the file at other places and the proportions would not hold.
    Put("qen.cfg", qen_test::Config({{1, "+"},
                                     {5, "+"},
                                     {9, "1"},
                                     {17, "+"},
                                     {18, std::to_string(folds)}}));
    const qen_test::Outcome run = Qen("s.txt r.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no warning of a sorted file
    const Values lines = Example_lines(Get("s.txt"));
    int cut = 0;
    // Positions in the report count from 1, while `lines` counts from 0, hence the `position - 1`
    // further down.
    int start = 1;
    for (const std::string& line :
         qen_test::Lines_starting(Get("r.txt"), "Pozycja:")) {
      int position = 0;
      int size = 0;
      ASSERT_EQ(
          std::sscanf(line.c_str(), "Pozycja:%d - Ilosc:%d", &position, &size),
          2);
      // Each fold must begin where the previous one ended, so there can be no gap and no overlap.
      EXPECT_EQ(position, start);
      start += size;
      ++cut;
      // Take a fold of 9 examples: class a has 12 of 25, which makes 4.32. A count of 4 gives |100
      // - 108| = 8 and 5 gives 17, both below 25, but 3 gives 33 and fails. Multiplying by 25
      // keeps the check in whole numbers.
      for (int c = 0; c < 3; ++c) {
        // The comma and blank before the letter tie the search to the class field, as the example
        // lines have the form "0, a".
        const std::string name = std::string(", ") + "abc"[c];
        int count = 0;
        for (int i = position - 1; i < position - 1 + size; ++i) {
          count += lines[static_cast<std::size_t>(i)].find(name) !=
                   std::string::npos;
        }
        // |count - n_c * size / 25| < 1
        EXPECT_LT(std::abs(count * 25 - class_sizes[c] * size), 25)
            << line << " class "
            << "abc"[c];
      }
    }
    EXPECT_EQ(cut, folds);
    // One past the last of the 25 examples, so the folds together cover the whole file.
    EXPECT_EQ(start, 26);
  }
  // The counterpart of the empty error output above: the file still sorted by class has to bring
  // exactly one warning, which shows that its absence there means something.
  Put("qen.cfg",
      qen_test::Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "3"}}));
  EXPECT_EQ(qen_test::Lines_starting(Qen("d.txt r.txt").err, "UWAGA").size(),
            1u);
}

TEST_F(ConversionRunTest, FilesWithoutAHeaderAndRenamingsInDetail) {
  // The first row consists of numbers only, which is why it is not accepted as a header; the blank
  // in "z z" provides the one value that must be renamed.
  Put("d.csv", "5.1,7\n4.9,z z\n");
  const qen_test::Outcome refused = Convert("d.csv o.txt");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "BLAD - d.csv:1: brak wiersza naglowka - pierwszy wiersz '5.1,7' "
            "zawiera same liczby, a powinien nazywac kolumny; plik bez wiersza "
            "naglowka czyta opcja --no-header\n");
  // Ends without a line feed, because the brief run appends a hint to the last line and the
  // verbose run does not.
  const std::string summary =
      "d.csv: zapisano przykladow: 2, pominieto: 0\n"
      "d.csv: atrybuty poza klasa: ciagle 1, calkowite 0, nominalne 0, "
      "pominiete (omitt) 0\n"
      "d.csv: klasa 'class', wartosci: 2 - 7 1, z_z 1\n"
      "d.csv: brakujace wartosci: 0\n"
      "d.csv: zmienione nazwy i wartosci: 1";
  const qen_test::Outcome brief = Convert("--no-header d.csv o.txt");
  EXPECT_EQ(brief.status, 0);
  EXPECT_EQ(brief.err, summary + " (kazda osobno: opcja --verbose)\n");
  // Without a header the columns are named by place, and the last one is called class. It is
  // nominal because of its role, so 7 stands in its list as a text.
  EXPECT_EQ(Get("o.txt"),
            "! converted from d.csv by qen-convert\n**ATTRIBUTES\n"
            "decision: class\na1: (continuous)\nclass: [7, z_z]\n"
            "**EXAMPLES\n5.1, 7\n4.9, z_z\n");
  // Here the renaming is listed by itself, so the hint about --verbose disappears from the
  // summary.
  const qen_test::Outcome verbose =
      Convert("--verbose --no-header d.csv o.txt");
  EXPECT_EQ(verbose.err,
            "UWAGA - d.csv: wartosc 'z z' atrybutu 'class' zapisana jako "
            "'z_z'\n" +
                summary + "\n");
}

// A data file read with the program's readers: declarations, warnings and
// the values of every example.
struct Data_file {
  TExample_Base EB;
  Values warnings;
  std::vector<Values> examples;
};

// Fills `data` in the order that the readers need: declarations, then ranges, then the examples,
// which have to be found before the first is read. It returns nothing because ASSERT needs a void
// function, so a caller must look at HasFatalFailure afterwards.
void Read_data_file(const std::string& path, Data_file* data) {
  Scanner is;
  std::string error;
  ASSERT_TRUE(Scanner::Open(path, &is, &error)) << path << ": " << error;
  ASSERT_TRUE(Read_attributes(is, data->EB, &error)) << error;
  ASSERT_TRUE(Get_range(is, data->EB, &error, &data->warnings)) << error;
  ASSERT_TRUE(Find_examples(is)) << path;
  TTExample_Group ex;
  while (Next_example(is)) {
    ASSERT_TRUE(Read_example(is, ex, data->EB.Number_attrib, &error)) << error;
    // `ex` is used again for the next example, so its values are copied out here.
    data->examples.push_back(ex.values);
  }
}

// Converts each bundled CSV and compares the result with the stored data file of the same set,
// both read by the same helper, so that formatting does not matter but declarations and values do.
TEST_F(ConversionRunTest, BundledDataSetsConvertBackToTheirDataFiles) {
  const std::string datasets = std::string(QEN_SOURCE_DIR) + "/tests/datasets/";
  for (const char* set : {"iris", "wine", "breast-cancer", "house-votes",
                          "soybean", "zoo", "glass", "letter"}) {
    SCOPED_TRACE(set);
    Data_file expected;
    Read_data_file(datasets + set + ".txt", &expected);
    // A fatal failure inside the helper ends only the helper; without this the loop would go on
    // with half-filled data.
    if (HasFatalFailure()) return;
    std::string arguments = "--class '" + expected.EB.Decision_attrib + "'";
    for (const TTAttribute& at : expected.EB.attributes) {
      // A CSV cannot say that numbers used as codes are nominal, so the options are taken from the
      // expected file. The class needs no such option, being nominal by its role.
      if (at.Is_enum() && at.name != expected.EB.Decision_attrib) {
        arguments += " --nominal '" + at.name + "'";
      }
    }
    const qen_test::Outcome outcome =
        Convert(arguments + " '" + datasets + set + ".csv' out.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Even a renaming counts as a fault here: the names and values of the bundled sets are
    // expected to pass through unchanged and without advice.
    EXPECT_EQ(qen_test::Lines_starting(outcome.err, "UWAGA"), Values{});
    EXPECT_EQ(qen_test::Lines_starting(outcome.err, "BLAD"), Values{});
    Data_file converted;
    Read_data_file((dir_ / "out.txt").string(), &converted);
    if (HasFatalFailure()) return;
    EXPECT_EQ(converted.warnings, Values{});
    EXPECT_EQ(converted.EB.Decision_attrib, expected.EB.Decision_attrib);
    ASSERT_EQ(converted.EB.attributes.size(), expected.EB.attributes.size());
    for (std::size_t k = 0; k < expected.EB.attributes.size(); ++k) {
      const TTAttribute& want = expected.EB.attributes[k];
      const TTAttribute& got = converted.EB.attributes[k];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.type, want.type) << want.name;
      // The values are compared as sets, since the converter lists them by first appearance and
      // the stored file may have another order.
      EXPECT_EQ(
          std::set<std::string>(got.Value_head.begin(), got.Value_head.end()),
          std::set<std::string>(want.Value_head.begin(), want.Value_head.end()))
          << want.name;
    }
    ASSERT_EQ(converted.examples.size(), expected.examples.size());
    for (std::size_t i = 0; i < expected.examples.size(); ++i) {
      // Examples are compared as texts and in sequence, so a number written differently or a row
      // out of place is found. Only the first difference is reported, because one shifted row
      // would make those after it differ as well.
      if (converted.examples[i] != expected.examples[i]) {
        ADD_FAILURE() << "example " << i + 1 << " differs";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace qen
