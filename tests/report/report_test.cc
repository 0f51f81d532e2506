/*
 * Checks the report tool on two levels. The in-memory tests build Result_file values with File and
 * Made, pass them to the functions that produce tables, CSV, SVG, ranks and chart layouts, and
 * compare the result with whole strings or with numbers that regular expressions pull out of the
 * chart. The tests on the ReportRunTest fixture first put golden results and configurations into a
 * scratch directory, then start the report as a process and check its exit status, both output
 * streams and the files it leaves. Small helpers between the tests cut CSV, error text and SVG
 * into values that can be compared.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/comparison.h"
#include "report/result_summary.h"
#include "report_fixtures.h"
#include "run_util.h"

namespace qen {
namespace {

using qen_test::Outcome;

using qen_test::File;
using qen_test::Made;

// The four rows use four different test methods, so each competes with nobody and takes a star,
// even NN at 51.56. The two equal accuracies of 94.67 do not meet either, because one is 10-fold
// and the other leaving one out.
TEST(ReportTest, TableAlignsTheColumnsAndMarksEveryBestRow) {
  const std::vector<Result_file> files = {File(
      "r.txt", "iris.txt",
      {Made(1, Similarity_function::kStandard, "10-fold", "135.00", "94.67",
            "5.51"),
       Made(2, Similarity_function::kStandard, "loo", "6.98", "94.67", "29.43"),
       Made(1, Similarity_function::kNN, "5/70", "105.00", "80.44", "5.09"),
       Made(2, Similarity_function::kNN, "1/70", "9.50", "51.56", "")})};
  // Each column is as wide as its longest cell plus two spaces, with text to the left and numbers
  // to the right: "10-fold cross validation" has 24 characters, so the 17 of "Metoda testowania"
  // are followed by 9 spaces. An empty spread prints as "-", and with a single file no column
  // names it.
  EXPECT_EQ(
      Table_text(files),
      "Algorytm  Podobienstwo  Metoda testowania         Przypadki  "
      "Srednio w CD  Dokladnosc  Odchylenie  Najlepsza\n"
      "QEN1      standardowa   10-fold cross validation        150        "
      "135.00       94.67        5.51  *\n"
      "QEN2      standardowa   leaving one out                 150          "
      "6.98       94.67       29.43  *\n"
      "QEN1      NN            5 x podzial losowy 70%          150        "
      "105.00       80.44        5.09  *\n"
      "QEN2      NN            1 x podzial losowy 70%          150          "
      "9.50       51.56           -  *\n");
}

TEST(ReportTest, TheStarIsTheBestOfOneDataFileAndMethodOverEveryFile) {
  // Single-learner files of one data set: one star per test method, in
  // whichever file holds the best; another data set has its own.
  const std::vector<Result_file> files = {
      File("q1.txt", "d.txt",
           {Made(1, Similarity_function::kStandard, "10-fold", "9.00", "80.00",
                 "1.00"),
            Made(1, Similarity_function::kStandard, "loo", "9.00", "70.00",
                 "1.00")}),
      File("q2.txt", "d.txt",
           {Made(2, Similarity_function::kStandard, "10-fold", "9.00", "85.00",
                 "1.00"),
            Made(2, Similarity_function::kStandard, "5-fold", "9.00", "60.00",
                 "1.00")}),
      File("q3.txt", "d.txt",
           {Made(3, Similarity_function::kStandard, "10-fold", "9.00", "85.00",
                 "1.00"),
            Made(3, Similarity_function::kStandard, "loo", "9.00", "65.00",
                 "1.00")}),
      File("e.txt", "e.txt",
           {Made(1, Similarity_function::kStandard, "10-fold", "9.00", "10.00",
                 "1.00")})};
  // Worked by method on d.txt: 10-fold has 80, 85 and 85, so both 85s are starred and the 80 is
  // not; leaving one out has 70 against 65, so q1 wins; 5-fold has one entry, which wins by
  // default. The 10.00 of e.txt is the only result on its data and is starred however low it is.
  // The nested vectors keep the order of files and of blocks within them.
  const std::vector<std::vector<bool>> expected = {
      {false, true}, {true, true}, {true, false}, {true}};
  EXPECT_EQ(Best_blocks(files), expected);
  // The same verdicts are read back from the CSV, so the chosen rows and the printed column cannot
  // drift apart.
  std::istringstream csv(Csv_text(files));
  std::string line, stars;
  // Drops the header line, which would otherwise add a letter to the stars.
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::size_t at = 0;
    // Steps past twelve commas to land on the first character of the thirteenth field, najlepsza.
    // Counting bare commas works only because no name in this test contains a comma and so no
    // field is quoted.
    for (int comma = 0; comma < 12; ++comma) at = line.find(',', at) + 1;
    stars += line[at];
  }
  // The expected vectors laid end to end, file after file: 01, 11, 10 and 1.
  EXPECT_EQ(stars, "0111101");
}

TEST(ReportTest, SeveralFilesAreNamedAndHaveABestRowEach) {
  // Similarity_function::kUnknown must not stop a row from being printed or ranked; it shows as
  // "?". On a.txt the 60.00 beats the 50.00, while the 40.00 of b.txt is alone on its data file
  // and gets a star of its own.
  std::vector<Result_file> files = {
      File("a-result.txt", "a.txt",
           {Made(1, Similarity_function::kUnknown, "3-fold", "4.00", "50.00",
                 "1.00"),
            Made(2, Similarity_function::kUnknown, "3-fold", "3.00", "60.00",
                 "2.00")}),
      File("b-result.txt", "b.txt",
           {Made(1, Similarity_function::kUnknown, "3-fold", "4.00", "40.00",
                 "3.00")})};
  EXPECT_EQ(
      Table_text(files),
      "Plik danych  Algorytm  Podobienstwo  Metoda testowania        "
      "Przypadki  Srednio w CD  Dokladnosc  Odchylenie  Najlepsza\n"
      "a.txt        QEN1      ?             3-fold cross validation        "
      "150          4.00       50.00        1.00\n"
      "a.txt        QEN2      ?             3-fold cross validation        "
      "150          3.00       60.00        2.00  *\n"
      "b.txt        QEN1      ?             3-fold cross validation        "
      "150          4.00       40.00        3.00  *\n");
  // Two runs on one data file: every row names its result file.
  files[1].data_file = "a.txt";
  // The data file can no longer tell the rows apart, so the first column switches to the result
  // file. The table has to be built again, as the choice depends on all the files together.
  const std::string table = Table_text(files);
  // Fifteen characters are the 13 of "Plik wynikowy" and the two spaces between columns. The
  // heading is also the longest cell, so "b-result.txt" with its 12 characters is followed by
  // three spaces in the next check.
  EXPECT_EQ(table.substr(0, table.find('\n')).substr(0, 15), "Plik wynikowy  ");
  EXPECT_NE(table.find("\nb-result.txt   QEN1"), std::string::npos) << table;
}

TEST(ReportTest, CsvHasOneRowPerBlockWithQuotedFields) {
  // Made("loo") fills in 150 splits for 150 examples, and the method is then overwritten, which
  // gives a cross validation with as many folds as examples. Its expected star is 0 although no
  // other row is written as cv: it competes with the leaving-one-out row at 95.33 and loses with
  // 54.00.
  Summary_block cv_as_loo =
      Made(4, Similarity_function::kNN, "loo", "12.20", "54.00", "28.72");
  cv_as_loo.method = Method::kCrossValidation;  // 150 folds of 150 examples
  const std::vector<Result_file> files = {File(
      "out/r,1.txt", "dane \"x\".txt",
      {Made(1, Similarity_function::kStandard, "5/70", "105.00", "93.78",
            "2.92"),
       Made(1, Similarity_function::kStandard, "loo", "149.00", "95.33",
            "16.93"),
       Made(2, Similarity_function::kStandard, "1/50", "9.50", "95.33", ""),
       cv_as_loo})};
  // A field with a comma or a double quote is wrapped in quotes and its inner quotes are doubled,
  // so both names are quoted here and the plain fields are not. The percentage is filled in for
  // random splits only. The five commas at the end of each row are the measure columns, which stay
  // empty because these blocks carry no measures, yet keep every row at 18 fields.
  EXPECT_EQ(Csv_text(files),
            "plik_wynikowy,plik_danych,algorytm,podobienstwo,metoda,podzialy,"
            "procent_uczacych,przypadki,przypadki_uczace,srednio_w_cd,"
            "dokladnosc,odchylenie,najlepsza,klasa_wiekszosciowa,"
            "zbalansowana_dokladnosc,makro_f1,kappa,nierozstrzygniete\n"
            "\"out/r,1.txt\",\"dane \"\"x\"\".txt\",QEN1,standardowa,losowy,5,"
            "70,150,135,105.00,93.78,2.92,1,,,,,\n"
            "\"out/r,1.txt\",\"dane \"\"x\"\".txt\",QEN1,standardowa,loo,150,,"
            "150,135,149.00,95.33,16.93,1,,,,,\n"
            "\"out/r,1.txt\",\"dane \"\"x\"\".txt\",QEN2,standardowa,losowy,1,"
            "50,150,135,9.50,95.33,,1,,,,,\n"
            "\"out/r,1.txt\",\"dane \"\"x\"\".txt\",QEN4,NN,cv,150,,150,135,"
            "12.20,54.00,28.72,0,,,,,\n");
}

// A name that starts with =, +, -, @, a tab or a carriage return gets a single quote in front,
// unless the whole name is a plain number. The quote goes in before the CSV quoting, so it ends up
// inside the double quotes: a name starting with a carriage return becomes a quoted field whose
// first character is the single quote.
TEST(ReportTest, CsvGivesNamesThatLookLikeFormulasALeadingQuote) {
  struct Case {
    std::string name;
    std::string field;  // as the CSV writes it
  };
  // The pairs mark out the border of the rule: "-1.5" is a number and stays, "-1.5.txt" and a lone
  // "-" are not and are prefixed. A leading space or an existing single quote leaves the name
  // alone, because only the first character decides.
  const Case cases[] = {
      {"=HYPERLINK(\"http:e.com\",\"x\").txt",
       "\"'=HYPERLINK(\"\"http:e.com\"\",\"\"x\"\").txt\""},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"-2+3.txt", "'-2+3.txt"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "\"'\r=1+1\""},
      {"-", "'-"},
      {"-1.5.txt", "'-1.5.txt"},
      // A plain number is no formula and stays a number.
      {"-1.5", "-1.5"},
      {"+7", "+7"},
      // Only the first character counts.
      {"a=b.txt", "a=b.txt"},
      {"'=x", "'=x"},
      {" =x", " =x"},
  };
  Summary_block b = Made(1, Similarity_function::kStandard, "10-fold", "9.00",
                         "90.00", "1.00");
  // Splits_csv_text writes a row per split, so the block needs at least one for the name to appear
  // there. The strings come back as given: 10, 15, 9 and 93.33.
  b.splits.push_back({0, "10", "15", "9", "93.33", {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name under test is used both as the result file and as the data file, so one row checks
    // both leading columns.
    const std::vector<Result_file> files = {File(c.name, c.name, {b})};
    const std::string table = Csv_text(files);
    // Everything after the first newline is the single data row. This holds only while no case
    // contains a newline of its own; the carriage return in one of them does not disturb it.
    EXPECT_EQ(table.substr(table.find('\n') + 1),
              c.field + "," + c.field +
                  ",QEN1,standardowa,cv,10,,150,135,9.00,90.00,1.00,1,,,,,\n");
    const std::string splits = Splits_csv_text(files);
    EXPECT_EQ(splits.substr(splits.find('\n') + 1),
              c.field + "," + c.field +
                  ",QEN1,standardowa,10-fold cross validation,10,15,9,"
                  "93.33,,,,,\n");
  }
}

TEST(ReportTest, NamesFromAFileReachTheTerminalWithoutControlCharacters) {
  // The head of a result file names the data file: "ESC ] 0; ... BEL"
  // would retitle the terminal's window.
  const auto blocks = [] {
    // Two learners are evaluated on each of the two data files, so the ranks have complete results
    // to work on.
    return std::vector<Summary_block>{Made(1, Similarity_function::kStandard,
                                           "10-fold", "9.00", "90.00", "1.00"),
                                      Made(2, Similarity_function::kStandard,
                                           "10-fold", "9.00", "80.00", "1.00")};
  };
  // The first name is split into two literals because a hexadecimal escape takes every hex digit
  // that follows: joined together, "\x07a" would be read as one escape and the "a" would be lost.
  std::vector<Result_file> files = {
      File("a-result.txt",
           "\x1b]0;owned\x07"
           "a.txt",
           blocks()),
      File("b-result.txt", "b\x7f\x01.txt", blocks())};
  // Counts the bytes below 0x20 other than the newline, and 0x7F. The cast matters where char is
  // signed: a byte such as 0xE9 would otherwise be negative and counted as a control character.
  const auto controls = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
    });
  };
  const std::string table = Table_text(files);
  EXPECT_EQ(controls(table), 0) << table;
  EXPECT_NE(table.find("\n?]0;owned?a.txt  QEN1 "), std::string::npos) << table;
  EXPECT_NE(table.find("\nb??.txt          QEN2 "), std::string::npos) << table;
  bool by_result_file = false;
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  Rank_table ranks;
  std::string error;
  // Rank_learners takes the labels that File_labels made for the same list of files, so the two
  // calls belong together. The assertion stops the test on failure, because the text of the ranks
  // is examined next.
  ASSERT_TRUE(Rank_learners(files, labels, &ranks, &error)) << error;
  const std::string text = Ranks_text(ranks);
  EXPECT_EQ(controls(text), 0) << text;
  EXPECT_NE(text.find("?]0;owned?a.txt"), std::string::npos) << text;
  // A second configuration of that data file names its row by the data
  // file, and a learner only it has in the note that leaves it out.
  files.push_back(File("c-result.txt", files[0].data_file,
                       {Made(3, Similarity_function::kStandard, "10-fold",
                             "9.00", "70.00", "1.00")}));
  // The labels are worked out again after the third file is added, since the old ones cover only
  // two files.
  ASSERT_TRUE(
      Rank_learners(files, File_labels(files, &by_result_file), &ranks, &error))
      << error;
  // QEN3 has a result on the first data file only. It is therefore left out of the ranks, and
  // exactly one note says so, with the name of the data file it lacks already cleaned.
  ASSERT_EQ(ranks.notes.size(), 1u);
  EXPECT_EQ(ranks.notes[0],
            "--ranks: brak wyniku QEN3 standardowa dla pliku danych b??.txt; "
            "algorytm pominiety w rangach (rangi licza sie dla algorytmow "
            "ocenionych na kazdym pliku danych)");
  EXPECT_EQ(controls(Ranks_text(ranks)), 0);
  EXPECT_EQ(ranks.data_files[0], "?]0;owned?a.txt");
}

// Xml_escaped has three jobs here: it repairs bytes that are not UTF-8, replaces characters that
// XML does not allow and escapes the markup characters. The test covers the function alone first,
// and then a whole chart made from such names.
TEST(ReportTest, ChartTextsAreWellFormedUtf8) {
  // Bytes that are no UTF-8 become U+FFFD as a browser decodes them: the
  // longest start of a sequence that could still have become a character
  // as one, every other byte on its own.
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string text;
    std::string escaped;
  };
  // The number of replacements depends on where a sequence stops being possible. For E2 E2 82 AC
  // the first E2 is cut short by a new lead byte and becomes one U+FFFD, and the remaining three
  // bytes are a valid character and stay. For E0 80 AF the 80 can never follow E0, so each of the
  // three bytes is replaced on its own. U+FFFE and U+FFFF are well encoded, but XML excludes them.
  // An escape character turns into "?", while a tab is kept.
  const Case cases[] = {
      {"caf\xe9.txt", "caf" + r + ".txt"},          // Latin-1
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},       // UTF-8
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},     // U+1F600
      {"\xef\xbf\xbd", r},                          // U+FFFD itself
      {"a\xe2\x82", "a" + r},                       // cut at the end
      {"\xe2\x82<b", r + "&lt;b"},                  // cut by an ASCII one
      {"\xe2\xe2\x82\xac", r + "\xe2\x82\xac"},     // cut by a new lead
      {"\x80\xbf", r + r},                          // lone continuations
      {"\xc0\xaf", r + r},                          // overlong "/"
      {"\xe0\x80\xaf", r + r + r},                  // overlong "/"
      {"\xed\xa0\x80", r + r + r},                  // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", r + r + r + r + r},  // five bytes
      {"\xef\xbf\xbe\xef\xbf\xbf", r + r},          // U+FFFE, U+FFFF
      {"a\x1b\tb&", "a?\tb&amp;"},
  };
  for (const Case& c : cases) {
    // The trace shows the expected text, as the input itself may not be printable.
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(Xml_escaped(c.text), c.escaped);
  }
  // The chart's texts: the title, the panel titles and the group labels.
  const std::vector<Result_file> files = {
      File("a.txt", "caf\xe9.txt",
           {Made(1, Similarity_function::kStandard, "10-fold", "9.00", "90.00",
                 "1.00")}),
      File("b.txt", "na\xefve.txt",
           {Made(1, Similarity_function::kStandard, "10-fold", "9.00", "80.00",
                 "1.00")})};
  const std::string svg = Svg_text(files);
  // Only the byte E9 is searched for. The EF of the second name would prove nothing, since U+FFFD
  // itself is encoded as EF BF BD.
  EXPECT_EQ(svg.find("\xe9"), std::string::npos);
  EXPECT_NE(svg.find("<title>caf" + r + ".txt, na" + r + "ve.txt</title>"),
            std::string::npos);
  EXPECT_NE(svg.find(">na" + r + "ve.txt</text>"), std::string::npos);
}

// Returns the chosen group of each match as a number, in the order in which the matches stand in
// the text, so that results of two calls with different groups can be paired by index. The group
// must hold something std::stod can read, or it throws; the patterns in use capture digits and
// points.
std::vector<double> Numbers(const std::string& text, const std::regex& pattern,
                            int group) {
  std::vector<double> numbers;
  // The iterator keeps pointers into the text and to the pattern, so both must live until the loop
  // ends. A regex written directly in the call does, as it lasts to the end of the full
  // expression. The iterator made without arguments marks the end.
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end;
       it != end; ++it) {
    numbers.push_back(std::stod((*it)[group].str()));
  }
  return numbers;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one character after the last hit, so overlapping occurrences would be
  // counted too. For the tags searched here this makes no difference.
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The spreads are chosen to leave the scale on both sides: 95 + 20 would reach 115 and 10 - 30
// would reach -20. The third bar has no spread and so no error bar.
TEST(ReportTest, ChartEscapesItsTextsAndKeepsTheSpreadOnTheAxis) {
  // The name holds all five characters that XML needs escaped: ampersand, both angle brackets, the
  // double quote and the apostrophe.
  const std::string name = "a&b <\"c\"> 'd'.txt";
  const std::vector<Result_file> files = {File(
      "r.txt", name,
      {Made(1, Similarity_function::kStandard, "10-fold", "135.00", "95.00",
            "20.00"),
       Made(3, Similarity_function::kStandard, "10-fold", "30.00", "10.00",
            "30.00"),
       Made(3, Similarity_function::kNN, "10-fold", "30.00", "95.00", "")})};
  const std::string svg = Svg_text(files);
  EXPECT_EQ(svg.find(name), std::string::npos);
  EXPECT_NE(svg.find("a&amp;b &lt;&quot;c&quot;&gt; &apos;d&apos;.txt"),
            std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_NE(svg.find("font-family=\"sans-serif\""), std::string::npos);
  // The learners present, in the legend and on the bars.
  EXPECT_NE(svg.find(">QEN1</text>"), std::string::npos);
  // Only the learners that occur are listed: QEN3 is present and QEN2 is not, so neither its name
  // nor its colour may show up.
  EXPECT_NE(svg.find(">QEN3</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">QEN2</text>"), std::string::npos);
  EXPECT_EQ(svg.find("#E69F00"), std::string::npos);  // QEN2's colour
  // One star in the legend and one on each of the two best bars.
  EXPECT_EQ(Count(svg, "<polygon"), 3u);
  // The error bars (mean -/+ spread, two of them) stay between the grid
  // lines (and ticks) of 0 and 100.
  const std::vector<double> grid =
      Numbers(svg,
              std::regex("y1=\"([0-9.]+)\" x2=\"[0-9.]+\" y2=\"\\1\" "
                         "stroke=\"#(dddddd|000000)\""),
              1);
  ASSERT_EQ(grid.size(), 22u);
  // In SVG the y coordinate grows downwards, so the smallest value is the line of 100 % and the
  // largest is the line of 0 %.
  const auto [top, bottom] = std::minmax_element(grid.begin(), grid.end());
  // An error bar is a path that starts at its lower end and runs vertically to its upper end, so
  // group 1 is the low end and group 2 the high end. Two bars with a spread give four ends.
  const std::regex bar("<path d=\"M[0-9.]+ ([0-9.]+)V([0-9.]+)");
  std::vector<double> ends = Numbers(svg, bar, 1);
  const std::vector<double> highs = Numbers(svg, bar, 2);
  ends.insert(ends.end(), highs.begin(), highs.end());
  ASSERT_EQ(ends.size(), 4u);
  for (double y : ends) {
    EXPECT_GE(y, *top);
    EXPECT_LE(y, *bottom);
  }
  // One end must lie exactly on the top line and one on the bottom line: the spread is shortened
  // to the axis, not dropped and not merely kept somewhere inside.
  EXPECT_NE(std::find(ends.begin(), ends.end(), *top), ends.end());
  EXPECT_NE(std::find(ends.begin(), ends.end(), *bottom), ends.end());
  // Every text element is closed: nothing unescaped broke one.
  EXPECT_EQ(Count(svg, "<text "), Count(svg, "</text>"));
}

TEST(ReportTest, ChartMarksTheBaselineOfEveryBarThatHasOne) {
  std::vector<Summary_block> blocks = {
      Made(1, Similarity_function::kStandard, "10-fold", "9.00", "70.00",
           "5.00"),
      Made(2, Similarity_function::kStandard, "10-fold", "9.00", "50.00",
           "5.00"),
      Made(3, Similarity_function::kStandard, "10-fold", "9.00", "90.00", "")};
  const std::vector<Result_file> plain = {File("r.txt", "d.txt", blocks)};
  // Kept as the reference for the next check: a block whose measures exist but have no baseline
  // must give the same chart, character for character.
  const std::string before = Svg_text(plain);
  // Measures without a baseline leave the chart as it was.
  blocks[1].measures.emplace();
  blocks[2].measures.emplace();
  EXPECT_EQ(Svg_text({File("r.txt", "d.txt", blocks)}), before);
  EXPECT_EQ(before.find("baseline"), std::string::npos);

  // Baselines below one bar and above another (95 over 90); none on QEN2.
  blocks[0].measures.emplace().baseline = 40;
  // The arrow needs measures that are already there; the emplace on this block above provides
  // them. QEN2 also has measures, but without a baseline, so its bar gets no mark.
  blocks[2].measures->baseline = 95;
  const std::string svg = Svg_text({File("r.txt", "d.txt", blocks)});
  // Two marks share one entry in the legend. The text with the closing tag is found once only,
  // because the titles of the marks go on with a colon and the value.
  EXPECT_EQ(Count(svg, "<g class=\"baseline\">"), 2u);
  EXPECT_EQ(Count(svg, "<g class=\"baseline-key\">"), 1u);
  EXPECT_EQ(Count(svg, ">klasa wiekszosciowa</text>"), 1u);
  // Every bar as before, each mark across its bar (3 pixels beyond either
  // side) at the baseline's height on the 240 pixels from 0 to 100 %.
  EXPECT_EQ(Count(svg, "<rect class=\"bar\""), 3u);
  const std::regex bar(
      "<rect class=\"bar\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"36.0\" "
      "height=\"([0-9.]+)\"");
  // The back reference \3 demands a horizontal line. The pattern is tied to the white line that
  // directly follows the title, so each mark gives one match.
  const std::regex mark(
      "<g class=\"baseline\"><title>klasa wiekszosciowa: ([0-9.]+) "
      "%</title><line x1=\"([0-9.]+)\" y1=\"([0-9.]+)\" x2=\"([0-9.]+)\" "
      "y2=\"\\3\" stroke=\"#ffffff\"");
  const std::vector<double> bar_x = Numbers(svg, bar, 1);
  const std::vector<double> bar_y = Numbers(svg, bar, 2);
  const std::vector<double> bar_height = Numbers(svg, bar, 3);
  ASSERT_EQ(bar_x.size(), 3u);
  // The top edge plus the height gives the zero line, from which the expected heights of the marks
  // are measured.
  const double foot = bar_y[0] + bar_height[0];
  EXPECT_EQ(Numbers(svg, mark, 1), (std::vector<double>{40, 95}));
  EXPECT_EQ(Numbers(svg, mark, 2),
            (std::vector<double>{bar_x[0] - 3, bar_x[2] - 3}));
  // The right end is the bar's left edge plus its width of 36 and the 3 pixels beyond it, hence
  // 39.
  EXPECT_EQ(Numbers(svg, mark, 4),
            (std::vector<double>{bar_x[0] + 39, bar_x[2] + 39}));
  const std::vector<double> heights = Numbers(svg, mark, 3);
  ASSERT_EQ(heights.size(), 2u);
  // 40 % of 240 pixels is 96, and 95 % is 228. The chart shows coordinates with one decimal, so a
  // value can be off by 0.05 through rounding; the tolerance is a little larger than that.
  EXPECT_NEAR(heights[0], foot - 96, 0.051);
  EXPECT_NEAR(heights[1], foot - 228, 0.051);
  // The value of the bar under its baseline stands above the mark.
  const std::regex value(
      "<text x=\"[0-9.]+\" y=\"([0-9.]+)\" "
      "text-anchor=\"middle\" font-size=\"10\"[^>]*>90.00<");
  const std::vector<double> value_y = Numbers(svg, value, 1);
  ASSERT_EQ(value_y.size(), 1u);
  // The bar of 90 ends 216 pixels above the foot and its baseline of 95 at 228, so a value placed
  // just over the bar would collide with the mark. Smaller y means higher, and the text has to be
  // more than 2 pixels above the line.
  EXPECT_LT(value_y[0], heights[1] - 2);
  // The legend is wide enough for the entry.
  const std::size_t at = svg.find("width=\"") + 7;
  // The first width attribute in the text is taken as that of the whole chart. The 7 added to its
  // position is the length of the attribute's name, the equals sign and the opening quote.
  const double width = std::stod(svg.substr(at, svg.find('"', at) - at));
  const std::regex key(
      "<text x=\"([0-9.]+)\" y=\"[0-9.]+\" "
      "font-size=\"12\">klasa wiekszosciowa<");
  const std::vector<double> key_x = Numbers(svg, key, 1);
  ASSERT_EQ(key_x.size(), 1u);
  // The entry has 19 characters, set at size 12 and reckoned at 0.62 of the size each, so about
  // 141 pixels must still fit to the right of where it starts.
  EXPECT_LE(key_x[0] + 19 * 12 * 0.62, width);
}

// Bars all at 80 % or above: the axis starts at the multiple of 5 below
// the lowest bar minus its spread (at least 5 below the bar), marked as cut.
TEST(ReportTest, ChartCutsTheAxisWhenEveryBarIsHigh) {
  // The accuracy and the spread are text because the blocks hold them that way; an empty spread
  // means that there is none.
  struct Case {
    const char* lowest;  // QEN1's accuracy; QEN2 has 99.90
    const char* spread;  // QEN1's
    std::vector<double> ticks;
  };
  // The start is the smaller of bar minus spread and bar minus 5, taken down to a multiple of 5.
  // For 96 with 8 it is 88, so 85; for 99.50 with 3.20 the 94.50 counts and gives 90; for 80 with
  // 30 it is exactly 50. The last case would start at -5, so the axis runs from 0 and is not
  // marked as cut, although both bars are high. Ticks are 1 apart over 10 points, 5 over 15 or 25,
  // and 10 over 50 or more.
  const Case cases[] = {
      {"99.50", "", {90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100}},
      {"99.50", "3.20", {90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100}},
      {"96.00", "8.00", {85, 90, 95, 100}},
      {"80.00", "30.00", {50, 60, 70, 80, 90, 100}},
      {"80.00", "2.00", {75, 80, 85, 90, 95, 100}},
      {"79.99", "", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},  // no cut
      {"90.00", "95.00", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lowest) + " +- " + c.spread);
    std::vector<Summary_block> blocks = {
        Made(1, Similarity_function::kStandard, "10-fold", "9.00", c.lowest,
             c.spread),
        Made(2, Similarity_function::kStandard, "10-fold", "9.00", "99.90",
             "")};
    // A baseline below every cut, one within each.
    blocks[0].measures.emplace().baseline = 40;
    // The 99 lies inside every axis of the table, while the 40 is inside only when the axis starts
    // at 0.
    blocks[1].measures.emplace().baseline = 99;
    const std::string svg = Svg_text({File("r.txt", "d.txt", blocks)});
    const std::regex tick(
        "<text x=\"[0-9.]+\" y=\"([0-9.]+)\" text-anchor=\"end\">([0-9]+)<");
    const std::vector<double> labels = Numbers(svg, tick, 2);
    EXPECT_EQ(labels, c.ticks);
    // Every expectation that follows hangs on this flag. On a cut axis there is a break sign, two
    // notes and one baseline mark; on a full axis there is no break, no note and both marks.
    const bool cut = c.ticks.front() > 0;
    EXPECT_EQ(Count(svg, "<g class=\"axis-break\">"), cut ? 1u : 0u);
    EXPECT_EQ(Count(svg, "class=\"axis-note\""), cut ? 2u : 0u);
    EXPECT_EQ(Count(svg, "<g class=\"baseline\">"), cut ? 1u : 2u);
    EXPECT_EQ(Count(svg, "<g class=\"baseline-key\">"), 1u);
    // Bars, error bars and the baseline mark on the cut scale: the tick of
    // the axis start at the foot, 100 % 240 pixels above it.
    const std::vector<double> tick_y = Numbers(svg, tick, 1);
    ASSERT_FALSE(tick_y.empty());
    // The tick label stands 4 pixels below its line, so taking 4 off the lowest label gives the
    // foot of the axis.
    const double foot = tick_y.front() - 4;
    const double from = c.ticks.front();
    // Turns a percentage into a height on the axis of the case. With a start of 90, the bar of
    // 99.50 covers 9.5 of 10 points, so 228 of the 240 pixels. Values over 100 are held at the
    // top; values below the start are not held, so the caller has to do that.
    const auto y_of = [&](double percent) {
      return foot - (std::min(percent, 100.0) - from) / (100 - from) * 240;
    };
    const std::regex bar(
        "<rect class=\"bar\" x=\"[0-9.]+\" y=\"([0-9.]+)\" width=\"36.0\" "
        "height=\"([0-9.]+)\"");
    const std::vector<double> bar_y = Numbers(svg, bar, 1);
    const std::vector<double> bar_height = Numbers(svg, bar, 2);
    ASSERT_EQ(bar_y.size(), 2u);
    EXPECT_NEAR(bar_y[0], y_of(std::stod(c.lowest)), 0.051);
    EXPECT_NEAR(bar_y[1], y_of(99.9), 0.051);
    EXPECT_NEAR(bar_y[0] + bar_height[0], foot, 0.051);
    // Without a spread no error bar is looked for, and std::stod would throw on the empty text.
    if (c.spread[0] != '\0') {
      const std::regex error("<path d=\"M[0-9.]+ ([0-9.]+)V([0-9.]+)");
      const double spread = std::stod(c.spread);
      ASSERT_EQ(Numbers(svg, error, 1).size(), 1u);
      // The lower end is held at the foot here, because y_of can go below it: 90 - 95 is -5, which
      // lies 12 pixels under the foot on a full axis. The smaller y is the higher point, hence
      // std::min.
      EXPECT_NEAR(Numbers(svg, error, 1)[0],
                  std::min(foot, y_of(std::stod(c.lowest) - spread)), 0.051);
      EXPECT_NEAR(Numbers(svg, error, 2)[0], y_of(std::stod(c.lowest) + spread),
                  0.051);
    }
    // Without the baseline within the cut, neither mark nor legend entry.
    if (cut) {
      // With 40 and 45 both baselines lie under even the lowest cut start, which is 50. No mark is
      // left and the legend entry goes too, while a note says that the line was left out.
      std::vector<Summary_block> low = blocks;
      low[1].measures->baseline = 45;
      const std::string none = Svg_text({File("r.txt", "d.txt", low)});
      EXPECT_EQ(none.find("baseline"), std::string::npos);
      EXPECT_NE(none.find("jej linia pominieta"), std::string::npos);
    }
    // The 99.00 in the title singles out QEN2's mark, as the full axis also shows the one at 40.
    const std::regex mark(
        "<g class=\"baseline\"><title>klasa wiekszosciowa: 99.00 "
        "%</title><line x1=\"[0-9.]+\" y1=\"([0-9.]+)\"");
    ASSERT_EQ(Numbers(svg, mark, 1).size(), 1u);
    EXPECT_NEAR(Numbers(svg, mark, 1)[0], y_of(99), 0.051);
  }
}

// The chart's layout, worked from the rules: the cut axis, the baseline
// left out below it, the panels wrapped into rows.
TEST(ReportTest, ChartLayoutCutsTheAxisAndWrapsThePanels) {
  std::vector<Summary_block> blocks = {
      Made(1, Similarity_function::kStandard, "10-fold", "9.00", "93.40",
           "2.10"),
      Made(2, Similarity_function::kStandard, "10-fold", "9.00", "97.00", "")};
  blocks[0].measures.emplace().baseline = 60;
  blocks[1].measures.emplace().baseline = 90;
  // Bar_chart_layout gives the positions and decisions of the chart as numbers, so they can be
  // checked without parsing SVG and without its rounding.
  const Chart_layout one = Bar_chart_layout({File("r.txt", "d.txt", blocks)});
  ASSERT_EQ(one.panels.size(), 1u);
  const Chart_layout::Panel& panel = one.panels[0];
  // Every bar at 80 % or above: the lowest bar less its spread is 91.30,
  // 5 below it 88.40, so the axis starts at 85; 15 points: ticks every 5.
  EXPECT_EQ(panel.axis_from, 85);
  EXPECT_EQ(panel.axis_step, 5);
  ASSERT_EQ(panel.groups.size(), 1u);
  const Chart_layout::Group& group = panel.groups[0];
  ASSERT_EQ(group.bars.size(), 2u);
  // QEN1's baseline (60) is below the cut: left out, and the note says so;
  // QEN2's (90) is drawn, with the legend's entry.
  EXPECT_FALSE(group.bars[0].baseline.has_value());
  EXPECT_EQ(group.bars[1].baseline, 90);
  EXPECT_TRUE(panel.hidden_baseline);
  EXPECT_TRUE(one.baselines);
  // One note is about the cut axis and one about the baseline left out, the same pair that the SVG
  // test counts.
  EXPECT_EQ(one.notes.size(), 2u);
  // The group is as wide as its longest label ("10-fold cross validation",
  // 24 characters of 11 x 0.62 pixels) with 14 on either side, centred on
  // the plot's minimum width of 240.
  EXPECT_NEAR(group.width, 24 * 11 * 0.62 + 28, 1e-9);
  EXPECT_EQ(panel.width, 240);
  // In numbers, the group is 163.68 + 28 = 191.68 wide, which leaves 24.16 pixels free on each
  // side of the 240.
  EXPECT_NEAR(group.x, (240 - group.width) / 2, 1e-9);

  // A bar below 80 %: the axis from 0, and every baseline drawn.
  blocks[0].accuracy = "79.99";
  // Only the accuracy of QEN1 has changed, by just enough to fall under 80. That one bar moves the
  // axis back to 0 for the whole panel, and the baseline of 60 that was left out before is visible
  // again.
  const Chart_layout low = Bar_chart_layout({File("r.txt", "d.txt", blocks)});
  EXPECT_EQ(low.panels[0].axis_from, 0);
  EXPECT_EQ(low.panels[0].axis_step, 10);
  EXPECT_EQ(low.panels[0].groups[0].bars[0].baseline, 60);
  EXPECT_TRUE(low.notes.empty());

  // Five files of one bar: each panel 34 + 240 pixels wide, 18 apart, in
  // rows of at most 1100: 274 + 2 x 292 = 858 fits, a fourth does not.
  std::vector<Result_file> files;
  // Each result file names its own data file, so there are five panels, and each title tells which
  // file it came from.
  for (int f = 0; f < 5; ++f) {
    files.push_back(File("r" + std::to_string(f) + ".txt",
                         "d" + std::to_string(f) + ".txt",
                         {Made(1, Similarity_function::kStandard, "10-fold",
                               "9.00", "50.00", "1.00")}));
  }
  const Chart_layout five = Bar_chart_layout(files);
  EXPECT_EQ(five.rows,
            (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {3, 4}}));
  ASSERT_EQ(five.panels.size(), 5u);
  // The plots start after the margin (24), the axis title (30) and the
  // tick labels (34).
  const double x[] = {88, 380, 672, 88, 380};
  // The plots of one row are 292 pixels apart, a panel of 274 and a gap of 18: 88, 380, 672. The
  // fourth panel begins a new row and is back at 88.
  for (std::size_t p = 0; p < 5; ++p) {
    EXPECT_EQ(five.panels[p].x, x[p]) << p;
    EXPECT_EQ(five.panels[p].title, "d" + std::to_string(p) + ".txt");
  }
  // A row of titled panels: 20 + 36 + 240 + 18 + 2 label lines of 14 + 18.
  ASSERT_EQ(five.row_top.size(), 2u);
  EXPECT_EQ(five.row_top[1] - five.row_top[0], 360);
  // Panel 3 is the first of the second row, so its top must be that row's top.
  EXPECT_EQ(five.panels[3].top, five.row_top[1]);
}

// Short_names keeps the last part of each path and adds parts to the left only where two different
// paths would otherwise read the same. Names are returned in the order of the paths.
TEST(ReportTest, FilesAreNamedByAsMuchOfTheirPathAsTellsThemApart) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> names;
  };
  // With x/a/cats.txt and y/a/cats.txt two parts are still equal, so three are needed. The same
  // path given twice is one file and keeps one name. Whole parts are compared, not characters:
  // "cats.txt" also ends "bcats.txt", yet the two are already distinct. A closing slash stays with
  // the name, and a backslash separates parts as a slash does.
  const Case cases[] = {
      {{"../../sets/cats-s.txt", "dogs.txt"}, {"cats-s.txt", "dogs.txt"}},
      {{"../../a/cats.txt", "b/cats.txt", "../../a/cats.txt"},
       {"a/cats.txt", "b/cats.txt", "a/cats.txt"}},
      {{"x/a/cats.txt", "y/a/cats.txt"}, {"x/a/cats.txt", "y/a/cats.txt"}},
      // A name that is the end of another path is told apart from it.
      {{"cats.txt", "b/cats.txt"}, {"cats.txt", "b/cats.txt"}},
      {{"bcats.txt", "b/cats.txt"}, {"bcats.txt", "cats.txt"}},
      {{"/data/set/", "C:\\d\\set.txt"}, {"set/", "set.txt"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Short_names(c.paths), c.names) << c.paths.front();
  }
}

TEST(ReportTest, ChartGrowsWithTheNumberOfBars) {
  // Gives the width of a chart with the wanted number of bars. The learner runs through 1 to 4 and
  // the fold count rises after every fourth bar, so bars 0 to 3 are 2-fold and 4 to 7 are 3-fold.
  // No learner appears twice under one method, and 4, 12 and 24 bars make 1, 3 and 6 methods.
  auto width = [](std::size_t bars) {
    std::vector<Summary_block> blocks;
    for (std::size_t k = 0; k < bars; ++k) {
      blocks.push_back(
          Made(static_cast<int>(k % 4) + 1, Similarity_function::kStandard,
               std::to_string(k / 4 + 2) + "-fold", "1.00", "50.00", "1.00"));
    }
    const std::string svg = Svg_text({File("r.txt", "d.txt", blocks)});
    const std::size_t at = svg.find("width=\"") + 7;
    return std::stod(svg.substr(at, svg.find('"', at) - at));
  };
  EXPECT_LT(width(4), width(12));
  EXPECT_LT(width(12), width(24));
}

TEST(ReportTest, SeveralFilesAreSmallMultiplesWrappedIntoRows) {
  // `files` result files of `bars` blocks each, named `name` + number.
  auto chart = [](std::size_t files, std::size_t bars,
                  const std::string& name) {
    // The blocks follow the same pattern in every file, and only the file names differ. The panels
    // therefore have equal widths, which makes the number of rows predictable.
    std::vector<Result_file> all;
    for (std::size_t f = 0; f < files; ++f) {
      std::vector<Summary_block> blocks;
      for (std::size_t k = 0; k < bars; ++k) {
        blocks.push_back(
            Made(static_cast<int>(k % 4) + 1, Similarity_function::kStandard,
                 std::to_string(k / 4 + 2) + "-fold", "1.00", "50.00", "1.00"));
      }
      all.push_back(File("r" + std::to_string(f) + ".txt",
                         name + std::to_string(f) + ".txt", blocks));
    }
    return Svg_text(all);
  };
  auto width = [](const std::string& svg) {
    const std::size_t at = svg.find("width=\"") + 7;
    return std::stod(svg.substr(at, svg.find('"', at) - at));
  };
  // The zero lines of the panels' axes: one per panel, their heights tell
  // the rows.
  auto zero_lines = [](const std::string& svg) {
    // The back reference picks horizontal lines, and the colour, the width and the line element on
    // the next row narrow them down to the zero lines.
    return Numbers(svg,
                   std::regex("y1=\"([0-9.]+)\" x2=\"[0-9.]+\" "
                              "y2=\"\\1\" stroke=\"#000000\" "
                              "stroke-width=\"1\"/>\n<line"),
                   1);
  };
  struct Case {
    std::size_t files;
    std::size_t bars;
    std::size_t rows;
  };
  // 3 files x 24 bars were one row 3912 pixels wide.
  for (const Case& c : {Case{3, 4, 1}, Case{8, 4, 3}, Case{3, 24, 3}}) {
    // Eight files of four bars stand three to a row, as 3, 3 and 2. Three files of 24 bars are too
    // wide to share a row and get one each.
    SCOPED_TRACE(std::to_string(c.files) + " x " + std::to_string(c.bars));
    const std::string svg = chart(c.files, c.bars, "d");
    EXPECT_EQ(Count(svg, "<g class=\"panel\">"), c.files);
    EXPECT_EQ(Count(svg, "<rect class=\"bar\""), c.files * c.bars);
    EXPECT_LE(width(svg), 1400);
    const std::vector<double> zeros = zero_lines(svg);
    // Panels in one row have their zero line at the same height, so the number of different
    // heights is the number of rows.
    EXPECT_EQ(std::set<double>(zeros.begin(), zeros.end()).size(), c.rows);
    // One legend: each learner named once.
    EXPECT_EQ(Count(svg, ">QEN1</text>"), 1u);
    for (std::size_t f = 0; f < c.files; ++f) {
      EXPECT_NE(svg.find(">d" + std::to_string(f) + ".txt</text>"),
                std::string::npos);
    }
  }
  // A long title wraps at the commas instead of being cut; panel titles
  // keep the ends of long names.
  const std::string name(70, 'n');
  // Each name has 75 characters. In the chart title it appears whole, one name to a line with the
  // comma kept at the end. In the panel title it is shortened in the middle to 60 characters: 28
  // from the start, three points and the last 29, which include the digit that tells the panels
  // apart.
  const std::string svg = chart(3, 4, name);
  EXPECT_NE(svg.find(">" + name + "0.txt,</text>"), std::string::npos);
  EXPECT_NE(svg.find(">" + name + "2.txt</text>"), std::string::npos);
  EXPECT_NE(svg.find(std::string(28, 'n') + "..." + std::string(24, 'n') +
                     "1.txt</text>"),
            std::string::npos);
}

// Runs of qen and of the report as processes in a scratch directory.
class ReportRunTest : public qen_test::Run_fixture {
 protected:
  // Only the path of the binary is put in quotes; the arguments go to the shell as they are, so a
  // test can pass an empty word as ''. The tests below expect status 0 for a report that was
  // written, 1 for an input or output that failed, 2 for a wrong command line and 3 when no result
  // block was found.
  Outcome Report(const std::string& arguments) const {
    return Run(std::string("'") + QEN_REPORT_BINARY + "' " + arguments);
  }

  // Reads a file of a golden case from the source tree and writes it into the scratch directory
  // under a new name, so that several cases with equal file names can be used side by side and
  // changed without touching the originals.
  void Copy_golden(const std::string& case_name, const std::string& file,
                   const std::string& as) {
    Put(as, qen_test::Read_file(std::string(QEN_SOURCE_DIR) + "/tests/golden/" +
                                case_name + "/" + file));
  }

  // Looks for names containing ".tmp-" directly in the scratch directory, not in directories below
  // it. A hit means that a run left behind the temporary file it writes an output through.
  bool Has_temporary_file() const {
    for (const auto& entry : qen_test::fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

// The fields of a CSV without quoted fields, row by row.
std::vector<std::vector<std::string>> Csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    // std::getline gives no last field when a line ends with the separator, so the empty last
    // column would vanish. The added comma ends it: "a," is read as two fields, "a" and an empty
    // one. The check for 18 columns relies on this.
    std::istringstream cells(line + ",");
    for (std::string cell; std::getline(cells, cell, ',');) {
      fields.push_back(cell);
    }
    rows.push_back(fields);
  }
  return rows;
}

// The table of a report's standard output, without the measures section
// after it.
std::string Table_of(const std::string& out) {
  // The search includes the newline in front of the heading, which is the empty line between the
  // sections. The table keeps its own last newline and can be compared with a complete expected
  // text.
  const std::size_t measures = out.find("\nMiary: ");
  return measures == std::string::npos ? out : out.substr(0, measures);
}

// Standard error without the warnings of evaluations that do not beat
// their majority baseline (every evaluation of the tiny fixtures).
std::string Without_baseline_warnings(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // Lines with this phrase are dropped and all others are kept in order. Each kept line gets a
    // newline again, so a missing one at the very end would not be noticed here.
    if (line.find("nie przewyzsza klasy wiekszosciowej") == std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

// The values after "<label> : " on the lines that begin with the label.
std::vector<std::string> Values(const std::string& text,
                                const std::string& label) {
  std::vector<std::string> values;
  for (const std::string& line :
       qen_test::Lines_starting(text, label + " : ")) {
    // The 3 is the length of the space, colon and space after the label, so only the value is
    // left.
    values.push_back(line.substr(label.size() + 3));
  }
  return values;
}

// Runs qen twice on the same examples, once with and once without detail lines, and expects the
// two reports to agree wherever both have data. The plain result file then serves as a second
// source for the columns of its own CSV.
TEST_F(ReportRunTest, ReportOfRealRunsWithAndWithoutDetailLines) {
  // All 24 evaluations on the six examples of the hand-derived case.
  Copy_golden("cv3_qen1_qen2", "data.txt", "data.txt");
  std::map<int, std::string> fields = {
      {1, "+"},  {2, "+"},  {3, "+"},  {4, "+"},  {5, "+"},  {6, "+"},
      {7, "90"}, {8, "75"}, {9, "1"},  {14, "+"}, {15, "2"}, {16, "50"},
      {17, "+"}, {18, "3"}, {19, "+"}, {20, "+"}};
  Put("qen.cfg", qen_test::Config(fields));
  // The configuration must be in place before each run of qen, and the run has to succeed, as
  // everything below reads its result file.
  ASSERT_EQ(Qen("data.txt detailed.txt").status, 0);
  // Field 21 turns the detail lines off; the rest of the configuration stays. The changed file is
  // later given to the report together with detailed.txt and must still be accepted, so a
  // difference in this field alone is no conflict.
  fields[21] = "-";
  Put("qen.cfg", qen_test::Config(fields));
  ASSERT_EQ(Qen("data.txt plain.txt").status, 0);
  const std::string plain = Get("plain.txt");
  // The splits add accuracy lines of their own to the 24 of the evaluations, so more than 24 shows
  // that the detail lines are really there.
  ASSERT_GT(Values(Get("detailed.txt"), "Dokladnosc klasyfikowania").size(),
            24u);

  // No configuration is given, and still no warning is expected: with all evaluations present the
  // report works out the similarity function by itself. The table must equal the one made with
  // --config.
  const Outcome inferred = Report("plain.txt --csv plain.csv");
  ASSERT_EQ(inferred.status, 0) << inferred.err;
  EXPECT_EQ(inferred.err, "");
  const Outcome detailed =
      Report("--csv detailed.csv --config qen.cfg detailed.txt");
  ASSERT_EQ(detailed.status, 0) << detailed.err;
  EXPECT_EQ(Without_baseline_warnings(detailed.err), "");
  EXPECT_EQ(Table_of(detailed.out), inferred.out);

  const auto rows = Csv_rows(Get("plain.csv"));
  const auto detailed_rows = Csv_rows(Get("detailed.csv"));
  // One header and 24 rows: four learners, two similarity functions and three test methods.
  ASSERT_EQ(rows.size(), 25u);
  ASSERT_EQ(detailed_rows.size(), 25u);
  // Every summary line of the plain file, in the column that shows it.
  const struct {
    const char* label;
    int column;
  } columns[] = {{"Dokladnosc klasyfikowania", 10},
                 {"Srednia ilosc przypadkow w CD", 9},
                 {"Odchylenie standardowe", 11},
                 {"Ilosc przypadkow uczacych", 8},
                 {"Ilosc przypadkow w bazie", 7}};
  // Compares a whole CSV column with the values under one label in the result file, in order. This
  // catches a row that was swapped as well as a value in the wrong column.
  for (const auto& c : columns) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> column;
    for (std::size_t r = 1; r < rows.size(); ++r)
      column.push_back(rows[r][c.column]);
    EXPECT_EQ(column, Values(plain, c.label));
  }
  const char* methods[] = {"losowy", "cv", "loo"};
  const char* counts[] = {"2", "3", "6"};
  for (std::size_t r = 1; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    // The index without the header tells what the row must be: the method changes fastest, then
    // the learner, then the similarity function. For k = 16 this gives 16 / 3 % 4 + 1 = 2, so
    // QEN2, with NN because 16 is not below 12, and cv with 3 splits because 16 % 3 is 1.
    const std::size_t k = r - 1;
    ASSERT_EQ(rows[r].size(), 18u);
    // Without detail lines no measure is known.
    EXPECT_EQ(
        rows[r][13] + rows[r][14] + rows[r][15] + rows[r][16] + rows[r][17],
        "");
    EXPECT_EQ(rows[r][0], "plain.txt");
    EXPECT_EQ(rows[r][1], "data.txt");
    EXPECT_EQ(rows[r][2], "QEN" + std::to_string(k / 3 % 4 + 1));
    EXPECT_EQ(rows[r][3], k < 12 ? "standardowa" : "NN");
    EXPECT_EQ(rows[r][4], methods[k % 3]);
    EXPECT_EQ(rows[r][5], counts[k % 3]);
    EXPECT_EQ(rows[r][6], k % 3 == 0 ? "50" : "");
    // The first 13 columns must agree once the file name is made equal. The five measure columns
    // are cut off first, as only the detailed file can fill them.
    std::vector<std::string> same = detailed_rows[r];
    same[0] = "plain.txt";
    same.resize(13);
    EXPECT_EQ(same,
              std::vector<std::string>(rows[r].begin(), rows[r].begin() + 13));
    // The test trace gives the balanced accuracy, not kappa.
    EXPECT_NE(detailed_rows[r][14], "");
    EXPECT_EQ(detailed_rows[r][16], "");
  }
}

TEST_F(ReportRunTest, HandCheckedResultFiles) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "cv3.txt");
  Copy_golden("cv3_qen1_qen2", "qen.cfg", "cv3.cfg");
  // The measures and the baseline come from the detail lines of the golden file. Status 0 shows
  // that an accuracy under the baseline is only a warning.
  Outcome outcome = Report("--config cv3.cfg cv3.txt");
  EXPECT_EQ(outcome.status, 0);
  // Each fold tests one a and one b, and trains on two of each: the
  // majority class is a (the first of the tie), right on one of two.
  EXPECT_EQ(outcome.err,
            "UWAGA - cv3.txt: ocena QEN1 standardowa, 3-fold cross "
            "validation: dokladnosc 33.33 nie przewyzsza klasy "
            "wiekszosciowej czesci uczacych (50.00)\n"
            "UWAGA - cv3.txt: ocena QEN2 standardowa, 3-fold cross "
            "validation: dokladnosc 33.33 nie przewyzsza klasy "
            "wiekszosciowej czesci uczacych (50.00)\n");
  // QEN1's test trace: one a and one b right of three each.
  EXPECT_NE(outcome.out.find(
                "\nMiary: QEN1 standardowa, 3-fold cross validation\n"
                "dokladnosc 33.33, klasa wiekszosciowa 50.00, zbalansowana "
                "dokladnosc 33.33 (z wierszy testowania, bez przewidzianych "
                "klas)\n"
                "Klasa  Przypadki  Czulosc\n"
                "a              3    33.33\n"
                "b              3    33.33\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(
      Table_of(outcome.out),
      "Algorytm  Podobienstwo  Metoda testowania        Przypadki  "
      "Srednio w CD  Dokladnosc  Odchylenie  Najlepsza\n"
      "QEN1      standardowa   3-fold cross validation          6          "
      "4.00       33.33       23.09  *\n"
      "QEN2      standardowa   3-fold cross validation          6          "
      "3.33       33.33       23.09  *\n");

  // Two runs on files named data.txt: the rows name their result files.
  Copy_golden("loo_qen3", "expected.txt", "loo.txt");
  Copy_golden("loo_qen3", "qen.cfg", "loo.cfg");
  Copy_golden("random_qen1", "expected.txt", "random.txt");
  Copy_golden("random_qen1", "qen.cfg", "random.cfg");
  // Each --config stands before the result file it belongs to, so two runs with different settings
  // fit into one call.
  outcome = Report("--config loo.cfg loo.txt --config random.cfg random.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Without_baseline_warnings(outcome.err), "");
  EXPECT_EQ(
      Table_of(outcome.out),
      "Plik wynikowy  Algorytm  Podobienstwo  Metoda testowania       "
      "Przypadki  Srednio w CD  Dokladnosc  Odchylenie  Najlepsza\n"
      "loo.txt        QEN3      standardowa   leaving one out                 "
      "5          4.00       60.00       43.82  *\n"
      "random.txt     QEN1      NN            2 x podzial losowy 50%          "
      "7          3.00       50.00       28.28  *\n");

  // A --config holds for the files after it only.
  outcome = Report("random.txt --config loo.cfg loo.txt");
  // random.txt stands before the option, so its similarity function stays unknown: it is printed
  // as "?" and a warning is given, but the report is still made.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Without_baseline_warnings(outcome.err),
            "UWAGA - random.txt: nie wiadomo, ktora funkcja podobienstwa dala "
            "wyniki; podaj --config <qen.cfg>\n");
  EXPECT_NE(outcome.out.find("random.txt     QEN1      ?  "), std::string::npos)
      << outcome.out;
}

// A result file can end anywhere when qen is stopped. What is complete is reported, the broken
// block is dropped with a warning that names its line, and the status stays 0.
TEST_F(ReportRunTest, InterruptedRunReportsItsCompleteBlocks) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "full.txt");
  Copy_golden("cv3_qen1_qen2", "qen.cfg", "qen.cfg");
  const std::string full = Get("full.txt");
  // Cut inside the accuracy of the second block (its "WYNIK" on line 204).
  Put("cut.txt",
      full.substr(0, full.rfind("Dokladnosc klasyfikowania : 3") +
                         std::string("Dokladnosc klasyfikowania : 3").size()));
  Outcome outcome = Report("--csv cut.csv cut.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Without_baseline_warnings(outcome.err),
            "UWAGA - cut.txt:204: niekompletny blok WYNIK: plik sie urywa "
            "(przerwany przebieg qen?); blok pominieto\n"
            "UWAGA - cut.txt: nie wiadomo, ktora funkcja podobienstwa dala "
            "wyniki; podaj --config <qen.cfg>\n");
  EXPECT_EQ(
      Table_of(outcome.out),
      "Algorytm  Podobienstwo  Metoda testowania        Przypadki  "
      "Srednio w CD  Dokladnosc  Odchylenie  Najlepsza\n"
      "QEN1      ?             3-fold cross validation          6          "
      "4.00       33.33       23.09  *\n");
  // The header and one row: the cut block is missing from the CSV as well as from the table.
  EXPECT_EQ(Csv_rows(Get("cut.csv")).size(), 2u);

  // With the configuration the report knows how many blocks the run should have written, so it can
  // say that one of two is missing. Without it only the broken block gives the cut away.
  outcome = Report("--config qen.cfg cut.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.err.find("UWAGA - cut.txt: wedlug qen.cfg przebieg ma 2 "
                             "blokow WYNIK, plik ma 1; przebieg qen zostal "
                             "chyba przerwany\n"),
            std::string::npos)
      << outcome.err;

  // Only the head: an empty table, and nothing reported.
  Put("head.txt",
      full.substr(0, full.find("\n\n", full.find("Plik wynikowy")) + 2));
  outcome = Report("head.txt");
  // A file with a correct head but no block is not an error of the input, but the separate status
  // lets a script see that there was nothing to report. The table is then just its heading, each
  // column as wide as its title.
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.err,
            "UWAGA - head.txt: plik nie zawiera zadnego bloku WYNIK\n");
  EXPECT_EQ(outcome.out,
            "Algorytm  Podobienstwo  Metoda testowania  Przypadki  Srednio w "
            "CD  Dokladnosc  Odchylenie  Najlepsza\n");
}

// A section that cannot be computed is left out with a warning; the rest
// is written and the status is 0.
TEST_F(ReportRunTest, SectionsThatCannotBeComputedAreLeftOut) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "good.txt");
  // The same run without its split headers: no detail lines to compare.
  std::string plain;
  std::istringstream lines(Get("good.txt"));
  for (std::string line; std::getline(lines, line);) {
    // A search backwards that may start only at position 0 tests whether the line begins with the
    // text. Dropping these lines removes the split headers and leaves the totals as they were.
    if (line.rfind("Podzial: ", 0) != 0) plain += line + "\n";
  }
  Put("plain.txt", plain);
  const std::string unknown =
      "UWAGA - good.txt: nie wiadomo, ktora funkcja podobienstwa dala "
      "wyniki; podaj --config <qen.cfg>\n";
  const std::string plain_unknown =
      "UWAGA - plain.txt: nie wiadomo, ktora funkcja podobienstwa dala "
      "wyniki; podaj --config <qen.cfg>\n";
  // The text ends before the names of the options, because the cases add either one option or both
  // to it.
  const std::string no_details =
      "UWAGA - plain.txt: plik nie zawiera wierszy szczegolowych podzialow; "
      "wlacz pole 'szczegoly podzialow' (21) w qen.cfg i uruchom qen "
      "ponownie; plik pominiety w ";
  struct Case {
    const char* arguments;
    std::string message;
    const char* in_out;   // a part of standard output
    const char* written;  // a file written
    const char* absent;   // a file not written
  };
  // In the first case one file can still be compared, so only the other is left out. In the second
  // no file is left for either option: the file is named once with both options, then each option
  // is given up in a line of its own, and s.csv is not created. Ranks need two data files, so a
  // single one leaves out the section and the diagram but not the page.
  const Case cases[] = {
      {"--csv t.csv --compare good.txt plain.txt",
       unknown + plain_unknown + no_details + "--compare\n",
       "Porownanie parami: good.txt", "t.csv", nullptr},
      {"--csv t.csv --compare --splits s.csv plain.txt",
       plain_unknown + no_details +
           "--compare i --splits\n"
           "UWAGA - --compare: zaden plik wynikowy nie ma kompletnych wierszy "
           "podzialow; pominiete\n"
           "UWAGA - --splits: zaden plik wynikowy nie ma kompletnych wierszy "
           "podzialow; pominiete\n",
       "Algorytm", "t.csv", "s.csv"},
      {"--csv t.csv --ranks good.txt",
       unknown +
           "UWAGA - --ranks: rangi wymagaja co najmniej 2 plikow danych, jest "
           "1; pominiete\n",
       "Algorytm", "t.csv", nullptr},
      {"--html p.html --ranks --cd cd.svg good.txt",
       unknown + "UWAGA - --ranks i --cd: rangi wymagaja co najmniej 2 plikow "
                 "danych, jest 1; pominiete, cd.svg nie zapisany\n",
       "Algorytm", "p.html", "cd.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Report(c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Without_baseline_warnings(outcome.err), c.message);
    EXPECT_NE(outcome.out.find(c.in_out), std::string::npos) << outcome.out;
    EXPECT_TRUE(Exists(c.written));
    if (c.absent != nullptr) {
      EXPECT_FALSE(Exists(c.absent));
    }
    EXPECT_FALSE(outcome.out.find("Rangi:") != std::string::npos);
    // Several cases write t.csv. Without removing it, a later case would find the file of an
    // earlier one and pass without having written its own.
    Run(std::string("rm -f ") + c.written);
  }
}

// All the inputs are checked before any output is replaced: after each failure the old CSV has its
// old content, the new chart does not exist, no temporary file is left and nothing was printed to
// standard output.
TEST_F(ReportRunTest, BadInputIsReportedAndKeepsTheOutputs) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "good.txt");
  Copy_golden("cv2_qen4", "qen.cfg", "other.cfg");
  Put("notes.txt", "Program QEN\n");
  Put("old.csv", "keep me");
  // The accuracy of split 2 (line 79) with 20 digits, and a byte 0 on line
  // 30.
  std::string huge = Get("good.txt");
  // Finds the first "50.00" after the header of split 2, so the change hits the accuracy of that
  // split and not an equal number earlier in the file.
  const std::size_t split_2 = huge.find("50.00", huge.find("Podzial: 2"));
  Put("huge.txt", huge.replace(split_2, 5, "12345678901234567890.00"));
  std::string binary = Get("good.txt");
  std::size_t line_30 = 0;
  for (int line = 1; line < 30; ++line)
    line_30 = binary.find('\n', line_30) + 1;
  // The form with a count and a character is needed: a byte 0 inside a string literal would end
  // the text there and insert nothing.
  Put("binary.txt", binary.insert(line_30 + 1, 1, '\0'));
  const std::string unknown =
      "UWAGA - good.txt: nie wiadomo, ktora funkcja podobienstwa dala "
      "wyniki; podaj --config <qen.cfg>\n";
  struct Case {
    const char* arguments;
    std::string message;
  };
  // The first case has a good file before the bad one, and the --csv into a missing directory
  // fails only when writing; both must leave the outputs alone. /dev/zero never ends, so a run
  // that finishes shows that the reading stops at the first byte 0.
  const Case cases[] = {
      {"good.txt notes.txt --csv old.csv --svg new.svg",
       unknown +
           "BLAD - notes.txt:1: to nie jest plik wynikowy programu QEN\n"},
      {"--csv old.csv absent.txt",
       "BLAD - absent.txt: nie ma takiego pliku ani katalogu\n"},
      {"--csv old.csv --config other.cfg good.txt",
       "BLAD - good.txt:110: blok QEN1, 3-fold cross validation nie zgadza "
       "sie z other.cfg: oczekiwano QEN4, 2-fold cross validation, funkcja "
       "standardowa (blok 1 z 1)\n"},
      {"--csv old.csv --config absent.cfg good.txt",
       "BLAD - absent.cfg: nie ma takiego pliku ani katalogu\n"},
      {"--csv no/such/dir/new.csv good.txt",
       unknown + "BLAD - no/such/dir/new.csv: nie mozna utworzyc pliku "
                 "tymczasowego w katalogu pliku (nie ma takiego pliku ani "
                 "katalogu)\n"},
      {"--csv old.csv --compare good.txt huge.txt",
       unknown +
           "BLAD - huge.txt:79: podzial 2: oczekiwano dokladnosci od 0.00 do "
           "100.00, jest '12345678901234567890.00'\n"},
      {"--csv old.csv binary.txt",
       "BLAD - binary.txt:30: plik zawiera bajt 0 - to nie jest plik "
       "tekstowy\n"},
      {"--csv old.csv /dev/zero",
       "BLAD - /dev/zero: to nie jest zwykly plik, a odczytane dane "
       "zawieraja bajt 0\n"},
      {"--csv old.csv --config /dev/zero good.txt",
       "BLAD - /dev/zero: to nie jest zwykly plik, a odczytane dane "
       "zawieraja bajt 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Report(c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Without_baseline_warnings(outcome.err), c.message);
    EXPECT_EQ(Get("old.csv"), "keep me");
    EXPECT_FALSE(Exists("new.svg"));
    EXPECT_FALSE(Has_temporary_file());
  }
  // A good run replaces the old output.
  const Outcome outcome = Report("--csv old.csv --svg new.svg good.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Get("old.csv").substr(0, 14), "plik_wynikowy,");
  EXPECT_EQ(Get("new.svg").substr(0, 5), "<?xml");
  EXPECT_FALSE(Has_temporary_file());
}

TEST_F(ReportRunTest, CompareNamesTheTestThatDecidesInTextAndPage) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "r.txt");
  Copy_golden("cv3_qen1_qen2", "qen.cfg", "qen.cfg");
  struct Case {
    const char* options;
    const char* test;
    const char* reach;  // why the verdict cannot show a difference
  };
  // The exact Wilcoxon test of 3 differences cannot go below 2 / 2^3.
  const Case cases[] = {
      {"", "test t z poprawka Nadeau-Bengio", ""},
      {"--test t ", "test t z poprawka Nadeau-Bengio", ""},
      {"--test wilcoxon ", "test Wilcoxona",
       "; przy 3 podzialach najmniejsze osiagalne p Wilcoxona po korekcie "
       "Holma to 0.2500: zaden werdykt nie wskaze roznicy (potrzeba co "
       "najmniej 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome outcome = Report(std::string("--compare --html p.html ") +
                                   c.options + "--config qen.cfg r.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The same sentence is expected in the text and in the page, so it is put together once. With
    // one pair the Holm correction changes nothing, and 2 / 2^3 = 0.25 stays above 0.05. Five
    // splits would give 0.0625 and six give 0.03125, which is where the advised minimum of 6 comes
    // from.
    const std::string basis = std::string("werdykt: ") + c.test +
                              ", p skorygowane metoda Holma (par: 1), "
                              "poziom 0.05" +
                              c.reach;
    // Both learners score 33.33 on every fold: every p is 1.
    EXPECT_NE(outcome.out.find("(3 podzialow)\n" + basis +
                               "\nA                 B                 "
                               "Roznica  t popr.    p t  p Wilcoxon  p Holm  "
                               "A wobec B\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("1.000       1.000   1.000  bez istotnej "
                               "roznicy\n"),
              std::string::npos)
        << outcome.out;
    const std::string page = Get("p.html");
    EXPECT_NE(page.find("<p>" + basis + "</p>"), std::string::npos);
    EXPECT_NE(page.find(">p Wilcoxon</th><th data-type=\"num\" "
                        "title=\"kliknij, aby sortowac\">p Holm</th>"),
              std::string::npos);
  }
}

TEST_F(ReportRunTest, InputsFromPipesAreReadWithinBoundedMemory) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "r.txt");
  Copy_golden("cv3_qen1_qen2", "qen.cfg", "qen.cfg");
  // The result of ordinary files is the reference for the pipes: the same bytes must lead to the
  // same report.
  const Outcome direct = Report("--compare --config qen.cfg r.txt");
  ASSERT_EQ(direct.status, 0) << direct.err;
  const std::string report = std::string("'") + QEN_REPORT_BINARY + "'";
  // Under a memory limit an input read whole would end in bad_alloc;
  // AddressSanitizer reserves more address space than the limit allows.
#if defined(__SANITIZE_ADDRESS__)
  const std::string bound;
#else
  // The limit is given in units of 1024 bytes, so it is about one gigabyte of address space, far
  // less than an endless input would need.
  const std::string bound = "ulimit -v 1000000 && ";
#endif
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string err;
  };
  // The first two inputs never end, so the run can finish only if the report stops reading by
  // itself: at a byte 0, or after 1048576 bytes of text. In the last case the result comes through
  // standard input and the configuration through descriptor 3, so both can be pipes or open files
  // at once.
  const Case cases[] = {
      {"endless zeros as qen.cfg",
       report + " --config /dev/stdin r.txt </dev/zero", 1,
       "BLAD - /dev/stdin: to nie jest zwykly plik, a odczytane dane "
       "zawieraja bajt 0\n"},
      {"endless text as qen.cfg",
       "yes '[+]' | " + report + " --config /dev/stdin r.txt", 1,
       "BLAD - /dev/stdin: to nie jest zwykly plik, a odczytane dane "
       "przekraczaja 1048576 bajtow\n"},
      {"both from pipes that end",
       "cat r.txt | " + report + " --compare --config /dev/fd/3 /dev/stdin " +
           "3<qen.cfg",
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parentheses put the limit and the whole pipeline into one subshell. The status of a
    // pipeline is that of its last command, which is the report and not yes or cat.
    const Outcome outcome = Run("(" + bound + c.command + ")");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(Without_baseline_warnings(outcome.err), c.err);
    EXPECT_EQ(outcome.out, c.status == 0 ? direct.out : "");
  }
}

// An output that is a device is written to directly. Replacing it through a temporary file, as
// with ordinary files, would put a plain file in the place of the device or of the link to it.
TEST_F(ReportRunTest, StandardOutputAndDevicesAreWrittenAsTheyAre) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "r.txt");
  const Outcome plain = Report("--csv table.csv r.txt");
  ASSERT_EQ(plain.status, 0);
  // The CSV goes to the standard output before the table.
  Outcome outcome = Report("--csv /dev/stdout r.txt");
  EXPECT_EQ(outcome.status, 0);
  // The CSV must be complete before the table starts, so the two outputs joined in this order are
  // the expected text.
  EXPECT_EQ(outcome.out, Get("table.csv") + plain.out);
  EXPECT_EQ(outcome.err, plain.err);
  qen_test::fs::create_symlink("/dev/null", dir_ / "chart.svg");
  outcome = Report("--svg chart.svg --csv table.csv r.txt");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, plain.out);
  // Writing to chart.svg has to go through the link to /dev/null; the link itself must still be
  // there afterwards.
  EXPECT_TRUE(qen_test::fs::is_symlink(dir_ / "chart.svg"));
  EXPECT_FALSE(Has_temporary_file());
}

TEST_F(ReportRunTest, NamesInTheHeadsAreSafeInEveryOutput) {
  // Two runs whose heads name a data file in Latin-1 with the terminal's
  // title sequence, and one that a spreadsheet would take for a formula.
  Copy_golden("cv3_qen1_qen2", "expected.txt", "run.txt");
  Copy_golden("cv3_qen1_qen2", "qen.cfg", "qen.cfg");
  const std::string run = Get("run.txt");
  const std::string head = "Plik zrodlowy: data.txt\n";
  const std::size_t at = run.find(head);
  ASSERT_NE(at, std::string::npos);
  const std::string latin = "caf\xe9\x1b]0;owned\x07.txt";
  const std::string formula = "=HYPERLINK(\"http:e.com\",\"x\").txt";
  // The replacement works on a copy, because the unchanged run is needed again for the second
  // file.
  Put("a.txt", std::string(run).replace(at, head.size(),
                                        "Plik zrodlowy: " + latin + "\n"));
  // b.txt is a run on other examples (one value changed wherever its CD
  // listings show it), so that the ranks take them for two data sets.
  std::string other = std::string(run).replace(
      at, head.size(), "Plik zrodlowy: " + formula + "\n");
  // Old and new text have the same length, and the changed place no longer matches, so the search
  // can go on from the same position and still ends.
  for (std::size_t value = other.find(":4,g,b\n"); value != std::string::npos;
       value = other.find(":4,g,b\n", value)) {
    other.replace(value, 2, ":5");
  }
  Put("b.txt", other);
  const Outcome outcome = Report(
      "--csv t.csv --splits s.csv --svg chart.svg --cd cd.svg --html p.html "
      "--config qen.cfg a.txt --config qen.cfg b.txt");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.find_first_of("\x1b\x07"), std::string::npos);
  // The terminal text replaces only the control characters. The Latin-1 byte stays as it was,
  // unlike in the page and the charts, where it must become U+FFFD to be valid.
  EXPECT_NE(outcome.out.find("\ncaf\xe9?]0;owned?.txt  "), std::string::npos)
      << outcome.out;
  for (const char* csv : {"t.csv", "s.csv"}) {
    SCOPED_TRACE(csv);
    const std::string text = Get(csv);
    EXPECT_NE(text.find("\nb.txt,\"'=HYPERLINK(\"\"http:e.com\"\",\"\"x\"\")."
                        "txt\",QEN1,"),
              std::string::npos)
        << text;
  }
  const std::string r = "\xef\xbf\xbd";
  // The page needs no single quote before the formula, as that is a matter for spreadsheets; it
  // escapes the double quotes instead.
  EXPECT_NE(Get("p.html").find("<h1>Raport QEN: caf" + r + "?]0;owned?.txt, " +
                               "=HYPERLINK(&quot;http:e.com&quot;,&quot;x&"
                               "quot;).txt</h1>"),
            std::string::npos);
  for (const char* svg : {"chart.svg", "cd.svg"}) {
    EXPECT_EQ(Get(svg).find('\xe9'), std::string::npos) << svg;
  }
  // Only the check with the outside parser depends on xmllint, so it comes last: the checks above
  // have run by then even where the test is reported as skipped.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed (Debian: apt-get install "
                    "libxml2-utils); the charts were not parsed as XML";
  }
  // The option keeps xmllint from printing the documents, so anything it says is a complaint about
  // their form.
  const Outcome parsed = Run("xmllint --noout chart.svg cd.svg");
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.err, "");
}

TEST_F(ReportRunTest, ChartWithBaselineMarksIsWellFormedXml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed (Debian: apt-get install "
                    "libxml2-utils); the chart was not parsed as XML";
  }
  std::vector<Summary_block> blocks = {
      Made(1, Similarity_function::kStandard, "10-fold", "9.00", "70.00",
           "5.00"),
      Made(2, Similarity_function::kNN, "loo", "9.00", "50.00", "")};
  // Only the first bar has a baseline. Its 70.00 keeps the axis at 0, so the mark is drawn, and as
  // both files use the same blocks the chart has two marks.
  blocks[0].measures.emplace().baseline = 94.03;
  // The names bring in markup characters and a lone Latin-1 byte, so the marks are parsed together
  // with texts that need escaping and repair.
  Put("chart.svg", Svg_text({File("r.txt", "a&b <c>.txt", blocks),
                             File("s.txt", "caf\xe9.txt", blocks)}));
  const Outcome parsed = Run("xmllint --noout chart.svg");
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(Count(Get("chart.svg"), "<g class=\"baseline\">"), 2u);
}

// Each wrong command line gives status 2, nothing on standard output, and one line of error
// followed by the usage. Apart from r.txt the test creates none of the named inputs, so these
// errors have to be found before any of those files is opened.
TEST_F(ReportRunTest, CommandLineErrorsShowTheUsage) {
  Copy_golden("cv3_qen1_qen2", "expected.txt", "r.txt");
  const std::string usage =
      "Uzycie: qen-report [--csv PLIK] [--svg PLIK] [--splits PLIK] "
      "[--compare] [--test t|wilcoxon] [--ranks] [--post-hoc "
      "nemenyi|wilcoxon-holm] [--control NAZWA] [--cd PLIK] [--html PLIK] "
      "[--measure MIARA] [--rope PUNKTY] [--config QEN.CFG] [--predictions "
      "PLIK] [--repetition-of DANE] <plik wynikowy> [[--config QEN.CFG] "
      "[--predictions PLIK] [--repetition-of DANE] <plik wynikowy>]...\n";
  struct Case {
    const char* arguments;
    const char* message;
  };
  // Two spellings of one path, such as out and ./out, count as the same file, and an output may
  // not be a file that is read. With --compare a second CSV gets its name from the first,
  // t.csv.porownania.csv, and may not clash either. An option for one file that is followed by
  // another of its kind, or by no file, would have no effect and is refused. --rope takes plain
  // decimals only: a sign, an exponent, a lone point and nan are all rejected.
  const Case cases[] = {
      {"", "brak pliku wynikowego"},
      {"--csv", "opcja --csv wymaga nazwy pliku"},
      {"r.txt --frobnicate", "nieznana opcja --frobnicate"},
      {"r.txt --config qen.cfg",
       "opcja --config qen.cfg nie dotyczy zadnego pliku wynikowego; podaj "
       "ja przed plikiem wynikowym"},
      {"--config a.cfg --config b.cfg r.txt",
       "opcja --config a.cfg nie dotyczy zadnego pliku wynikowego"},
      {"--svg a.svg --svg b.svg r.txt", "opcja --svg podana dwa razy"},
      {"--csv r.txt r.txt", "plik wyjsciowy r.txt jest czytanym plikiem r.txt"},
      {"--csv out --svg ./out r.txt",
       "--csv i --svg wskazuja ten sam plik out"},
      {"--splits s --html ./s r.txt",
       "--splits i --html wskazuja ten sam plik s"},
      {"--cd r.txt r.txt", "plik wyjsciowy r.txt jest czytanym plikiem r.txt"},
      {"--measure", "opcja --measure wymaga nazwy miary"},
      {"--measure f1 r.txt",
       "nieznana miara f1 (--measure accuracy|balanced|kappa|macro-f1)"},
      {"--measure kappa --measure balanced r.txt",
       "opcja --measure podana dwa razy"},
      {"--test", "opcja --test wymaga nazwy testu"},
      {"--compare --test sign r.txt", "nieznany test sign (--test t|wilcoxon)"},
      {"--test t --test wilcoxon r.txt", "opcja --test podana dwa razy"},
      {"--rope", "opcja --rope wymaga liczby punktow"},
      {"--rope '' r.txt", "opcja --rope wymaga liczby punktow"},
      {"--rope 1 --rope 2 r.txt", "opcja --rope podana dwa razy"},
      {"--rope -1 r.txt",
       "zla wartosc opcji --rope: -1 (oczekiwano nieujemnej liczby "
       "dziesietnej, np. 0.5)"},
      {"--rope 1e-2 r.txt",
       "zla wartosc opcji --rope: 1e-2 (oczekiwano nieujemnej liczby "
       "dziesietnej, np. 0.5)"},
      {"--rope . r.txt",
       "zla wartosc opcji --rope: . (oczekiwano nieujemnej liczby "
       "dziesietnej, np. 0.5)"},
      {"--rope 1.2.3 r.txt",
       "zla wartosc opcji --rope: 1.2.3 (oczekiwano nieujemnej liczby "
       "dziesietnej, np. 0.5)"},
      {"--rope 1000000 r.txt",
       "zla wartosc opcji --rope: 1000000 (oczekiwano nieujemnej liczby "
       "dziesietnej, np. 0.5)"},
      {"--rope nan r.txt",
       "zla wartosc opcji --rope: nan (oczekiwano nieujemnej liczby "
       "dziesietnej, np. 0.5)"},
      {"--compare --csv t.csv --svg t.csv.porownania.csv r.txt",
       "--svg i --csv (porownania) wskazuja ten sam plik "
       "t.csv.porownania.csv"},
      {"--post-hoc", "opcja --post-hoc wymaga nazwy testu"},
      {"--ranks --post-hoc holm r.txt",
       "nieznany test post hoc holm (--post-hoc nemenyi|wilcoxon-holm)"},
      {"--post-hoc nemenyi --post-hoc nemenyi r.txt",
       "opcja --post-hoc podana dwa razy"},
      {"--control '' r.txt", "opcja --control wymaga nazwy algorytmu"},
      {"--control QEN1 --control QEN2 r.txt",
       "opcja --control podana dwa razy"},
      {"r.txt --predictions p.csv",
       "opcja --predictions p.csv nie dotyczy zadnego pliku wynikowego; "
       "podaj ja przed plikiem wynikowym"},
      {"--predictions a.csv --predictions b.csv r.txt",
       "opcja --predictions a.csv nie dotyczy zadnego pliku wynikowego"},
      {"--csv p.csv --predictions p.csv r.txt",
       "plik wyjsciowy p.csv jest czytanym plikiem p.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Report(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "BLAD - " + std::string(c.message) + "\n" + usage);
  }
  // Several cases named r.txt as an output; its content must still be that of the golden file.
  EXPECT_EQ(Get("r.txt"), qen_test::Read_file(std::string(QEN_SOURCE_DIR) +
                                              "/tests/golden/cv3_qen1_qen2/"
                                              "expected.txt"));

  // The help is wanted output, so it goes to standard output with status 0, even when it is asked
  // for after a result file.
  Outcome outcome = Report("r.txt --help");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.substr(0, usage.size()), usage);
  EXPECT_EQ(outcome.err, "");
  // After "--" every word is a result file.
  outcome = Report("-- --help");
  // The word --help is now looked up as a file, so the failure is that of a missing input, status
  // 1, and not that of a wrong command line, status 2.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "BLAD - --help: nie ma takiego pliku ani katalogu\n");
}

}  // namespace
}  // namespace qen
