/*
 * Tests the reader of the summary blocks in a qen result file and the step that decides which
 * similarity function, standard or NN, produced each block. The first half mostly builds result
 * text from small helpers, passes it to Parse_result_file and then, where the function matters,
 * hands the parsed file to Attribute_similarity, with or without a configuration. Expected line
 * numbers follow from the fixed layout of that text, so a change to the helpers shifts them. The
 * second half runs the qen program itself on a small data set and checks the scores of the single
 * splits, partly after damaging the text that the run wrote.
 */
#include "report/result_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/scanner.h"
#include "run_util.h"

namespace qen {
namespace {

// Held as a std::string so that it can be joined with literals by + and can lend its c_str() to
// the tables of cases below.
const std::string kRule(kSummaryRule);

// A summary block as the program writes it, with 6 examples. `method` is
// the text of the method line; a random split gets the percent line.
std::string Block(int learner, const std::string& method,
                  const std::string& accuracy = "50.00",
                  const std::string& deviation = "10.00",
                  const std::string& examples = "6",
                  const std::string& percent = "50") {
  std::string text = "\n" + kRule + "\nWYNIK\nAlgorytm : QEN" +
                     std::to_string(learner) +
                     "\nMetoda testowania : " + method + "\n";
  if (method.find("losowy") != std::string::npos) {
    text += "Procent przypadkow uczacych : " + percent + "\n";
  }
  text += "Ilosc atrybutow : 3\nIlosc przypadkow w bazie : " + examples +
          "\nIlosc przypadkow uczacych : 4\nSrednia ilosc przypadkow w CD : "
          "4.00\nDokladnosc klasyfikowania : " +
          accuracy + "\n";
  // An empty deviation leaves the whole line out, which is the form the reader accepts for a
  // single split; a block of "1 razy podzial losowy" has to be built this way.
  if (!deviation.empty())
    text += "Odchylenie standardowe : " + deviation + "\n";
  return text + kRule + "\n";
}

// The head: 6 lines. A block of a cross validation or leave-one-out then
// takes 12 lines, its "WYNIK" on its third: the k-th such block (from 0)
// has "WYNIK" on line 9 + 12 k.
std::string Head() { return qen_test::Head("d.txt", "r.txt"); }

// A result file of blocks written as words: "2c3" QEN2 with 3-fold cross
// validation, "1l" QEN1 with leaving one out, "1r2/50" QEN1 with 2 random
// splits of 50%, optionally with "@7" for 7 examples (else 6).
std::string Blocks_file(const std::string& blocks) {
  std::istringstream words(blocks);
  std::string text = Head();
  for (std::string word; words >> word;) {
    std::string examples = "6";
    // The suffix is cut off before the rest of the word is read, so "1c6@7" yields 7 examples and
    // the rest "6", not "6@7".
    if (const auto at = word.find('@'); at != std::string::npos) {
      examples = word.substr(at + 1);
      word.erase(at);
    }
    const int learner = word[0] - '0';
    const std::string rest = word.substr(2);
    switch (word[1]) {
      case 'c':
        text += Block(learner, rest + "-fold cross validation", "50.00",
                      "10.00", examples);
        break;
      case 'l':
        text += Block(learner, "leaving one out", "50.00", "10.00", examples);
        break;
      default: {
        // For "1r2/50" the rest is "2/50": the part before the slash becomes "2 razy podzial
        // losowy " and the part after it the percent, 50. A word of this kind needs its slash.
        const auto slash = rest.find('/');
        text += Block(learner, rest.substr(0, slash) + " razy podzial losowy ",
                      "50.00", "10.00", examples, rest.substr(slash + 1));
      }
    }
  }
  return text;
}

// The attribution of every block: "<learner><r|c|l>/<S|N|?>", blank-separated.
std::string Attribution(const Result_file& file) {
  std::string text;
  for (const Summary_block& b : file.blocks) {
    if (!text.empty()) text += ' ';
    // The method's enum value indexes the string "rcl", so this relies on the order random splits,
    // cross validation, leave-one-out. Reordering the enum would change the letters without a
    // compile error.
    text += std::to_string(b.learner) + "rcl"[static_cast<int>(b.method)] +
            "/" +
            (b.similarity == Similarity_function::kStandard ? "S"
             : b.similarity == Similarity_function::kNN     ? "N"
                                                            : "?");
  }
  return text;
}

std::string Warnings(const Result_file& file) {
  std::string text;
  for (const Note& w : file.warnings) {
    text += std::to_string(w.line) + ": " + w.text + "\n";
  }
  return text;
}

// Builds the configuration from text through the real reader, so the tests name fields by their
// number in the file instead of setting members of Cfg.
Cfg Config(const std::map<int, std::string>& fields) {
  Scanner is("qen.cfg", qen_test::Config(fields));
  Cfg cfg;
  Read_config(is, cfg);
  return cfg;
}

TEST(ResultSummaryTest, ReadsTheBlocksOfTheGoldenResultFiles) {
  // The summary blocks of the hand-derived result files, written with
  // detail lines and (but for loo_qen3) the attribute listing.
  struct Case {
    const char* dir;
    std::vector<std::string>
        blocks;  // learner, method, examples, CD, accuracy, spread
    // One value serves the whole file, because each of these runs used a single similarity
    // function; the check below applies it to every block.
    Similarity_function similarity;
  };
  const Case cases[] = {
      {"cv2_qen4",
       {"4 2-fold cross validation 6 2.50 50.00 18.86"},
       Similarity_function::kStandard},
      {"cv3_qen1_qen2",
       {"1 3-fold cross validation 6 4.00 33.33 23.09",
        "2 3-fold cross validation 6 3.33 33.33 23.09"},
       Similarity_function::kStandard},
      {"loo_qen3",
       {"3 leaving one out 5 4.00 60.00 43.82"},
       Similarity_function::kStandard},
      {"random_qen1",
       {"1 2 x podzial losowy 50% 7 3.00 50.00 28.28"},
       Similarity_function::kNN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string dir =
        std::string(QEN_SOURCE_DIR) + "/tests/golden/" + c.dir;
    Result_file file;
    Note error;
    ASSERT_TRUE(Parse_result_file(qen_test::Read_file(dir + "/expected.txt"),
                                  &file, &error))
        << error.line << ": " << error.text;
    EXPECT_EQ(file.data_file, "data.txt");
    std::vector<std::string> blocks;
    for (const Summary_block& b : file.blocks) {
      // Method_text gives the method in its display form, so the "razy" of the result file shows
      // up as "x" and the percent is appended, as in "2 x podzial losowy 50%". The numbers are
      // compared as text, which also pins their two decimals.
      blocks.push_back(std::to_string(b.learner) + " " + Method_text(b) + " " +
                       b.examples + " " + b.cd_mean + " " + b.accuracy + " " +
                       b.deviation);
    }
    EXPECT_EQ(blocks, c.blocks);
    Cfg cfg;
    std::string config_error;
    std::vector<std::string> config_warnings;
    // The run's own configuration settles the function. None of these files repeats a block, so
    // the order of the blocks alone could not tell standard from NN.
    ASSERT_TRUE(Load_run_config(dir + "/qen.cfg", &cfg, &config_error,
                                &config_warnings));
    ASSERT_TRUE(Attribute_similarity(&file, &cfg, "qen.cfg", &error))
        << error.line << ": " << error.text;
    for (const Summary_block& b : file.blocks) {
      EXPECT_EQ(b.similarity, c.similarity);
    }
    EXPECT_EQ(Warnings(file), "");
  }
}

TEST(ResultSummaryTest, OnlyLinesInsideABlockAreSummaryData) {
  // The decoys are an accuracy line before the block, a rule that is not followed by "WYNIK", a
  // spread line after that rule, and an accuracy line after the block. Reading any of them as
  // summary data would show up as 99.00, 1.00 or 98.00 below, or as an error or a warning.
  const std::string text =
      Head() + "Podzial: 1\nDokladnosc klasyfikowania : 99.00\n" + kRule +
      "\nOdchylenie standardowe : 1.00\n" +
      Block(1, "1 razy podzial losowy ", "25.00", "", "6", "70") +
      "\nDokladnosc klasyfikowania : 98.00\n";
  Result_file file;
  Note error;
  ASSERT_TRUE(Parse_result_file(text, &file, &error)) << error.text;
  ASSERT_EQ(file.blocks.size(), 1u);
  const Summary_block& b = file.blocks[0];
  EXPECT_EQ(b.line, 13);
  EXPECT_EQ(Method_text(b), "1 x podzial losowy 70%");
  EXPECT_EQ(b.count, "1");
  EXPECT_EQ(b.training, "4");
  EXPECT_EQ(b.accuracy, "25.00");
  // A single split has no spread line; the field stays empty and this is neither an error nor a
  // warning.
  EXPECT_EQ(b.deviation, "");
  EXPECT_EQ(Warnings(file), "");
}

TEST(ResultSummaryTest, FileCutInsideItsLastBlockKeepsTheCompleteOnes) {
  // The second block: line 20 its opening rule, 21 "WYNIK".
  const std::string second = Block(2, "3-fold cross validation", "66.67");
  struct Case {
    const char* cut_after;  // the end of what is left of the second block
    int line;
  };
  // The warning points at "WYNIK" as soon as some of that word is there, and at the opening rule
  // when the file ends before it. A number cut short, such as 66 for 66.67, counts as part of the
  // cut and not as a malformed value, and an incomplete closing rule does not close the block.
  const Case cases[] = {
      {"====\n", 20},
      {"WY", 21},
      {"WYNIK\n", 21},
      {"Ilosc przypadkow w bazie : ", 21},
      {"Dokladnosc klasyfikowania : 66", 21},
      {"Odchylenie standardowe : 10.00\n", 21},
      {"Odchylenie standardowe : 10.00\n=====", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut_after);
    // Finds the first occurrence, so "====\n" stands for the end of the opening rule and not of
    // the closing one.
    const std::size_t at = second.find(c.cut_after);
    ASSERT_NE(at, std::string::npos);
    const std::string text =
        Head() + Block(1, "3-fold cross validation") +
        second.substr(0, at + std::string(c.cut_after).size());
    Result_file file;
    Note error;
    ASSERT_TRUE(Parse_result_file(text, &file, &error))
        << error.line << ": " << error.text;
    ASSERT_EQ(file.blocks.size(), 1u);
    EXPECT_EQ(file.blocks[0].learner, 1);
    // A cut file is still read successfully: the unfinished block is dropped and reported once,
    // while the block before it stays usable.
    ASSERT_EQ(file.warnings.size(), 1u);
    EXPECT_EQ(file.warnings[0].line, c.line);
    EXPECT_NE(file.warnings[0].text.find("niekompletny blok WYNIK"),
              std::string::npos);
  }
  // A last rule without its line feed still closes the block.
  Result_file file;
  Note error;
  const std::string whole =
      Head() + Block(1, "3-fold cross validation") + second;
  ASSERT_TRUE(
      Parse_result_file(whole.substr(0, whole.size() - 1), &file, &error));
  EXPECT_EQ(file.blocks.size(), 2u);
  EXPECT_EQ(Warnings(file), "");
}

TEST(ResultSummaryTest, MalformedOrMissingBlockLineIsAnErrorOnItsLine) {
  // Lines of the block: 9 "WYNIK", 10 learner, 11 method, 12 attributes,
  // 16 accuracy, 17 spread, 18 rule.
  const std::string good = Block(1, "3-fold cross validation");
  struct Case {
    std::string text;
    int line;
    const char* expected;
  };
  // Changes the first occurrence of `from` in a fresh copy of the good block. The text must occur
  // in it, otherwise std::string::replace throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const Case cases[] = {
      {replaced("QEN1", "QEN5"), 10, "Algorytm : QEN<1..4>"},
      {replaced("3-fold cross validation", "3-fold cross"), 11,
       "Metoda testowania : "},
      {replaced("Dokladnosc klasyfikowania : 50.00",
                "Dokladnosc klasyfikowania : 50"),
       16, "Dokladnosc klasyfikowania : <liczba od 0 do 100>', jest "},
      {replaced("Dokladnosc klasyfikowania : 50.00",
                "Dokladnosc klasyfikowania : 100.01"),
       16, "Dokladnosc klasyfikowania : <liczba od 0 do 100>', jest "},
      {replaced("Dokladnosc klasyfikowania : 50.00",
                "Dokladnosc klasyfikowania : 12345678901234567890.00"),
       16, "jest 'Dokladnosc klasyfikowania : 12345678901234567890.00'"},
      {replaced("Dokladnosc klasyfikowania : 50.00",
                std::string("Dokladnosc\0", 11)),
       16, "plik zawiera bajt 0 - to nie jest plik tekstowy"},
      {replaced("Odchylenie standardowe : 10.00\n", ""), 17,
       "Odchylenie standardowe : <liczba>"},
      {Block(1, "1-fold cross validation"), 17, kRule.c_str()},
      {replaced("Ilosc atrybutow : 3\n", ""), 12, "Ilosc atrybutow : <liczba>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result_file file;
    Note error;
    // The text after the block shows that the file goes on, so the fault cannot pass for a run
    // stopped while writing, which would only give a warning.
    const bool read =
        Parse_result_file(Head() + c.text + "\nmore details\n", &file, &error);
    ASSERT_FALSE(read);
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.text.find(c.expected), std::string::npos) << error.text;
  }
}

TEST(ResultSummaryTest, RandomSplitBlockWithoutItsPercentLineIsAnError) {
  std::string text = Block(1, "2 razy podzial losowy ");
  text.erase(text.find("Procent"),
             std::string("Procent przypadkow uczacych : 50\n").size());
  Result_file file;
  Note error;
  ASSERT_FALSE(Parse_result_file(Head() + text, &file, &error));
  EXPECT_EQ(error.line, 12);
  EXPECT_NE(error.text.find("'Procent przypadkow uczacych : <liczba>', jest "
                            "'Ilosc atrybutow : 3'"),
            std::string::npos)
      << error.text;
}

TEST(ResultSummaryTest, FileWithoutTheBannerOrHeadIsRefused) {
  struct Case {
    std::string text;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"", 1, "to nie jest plik wynikowy programu QEN"},
      {"**ATTRIBUTES\ndecision: k\n", 1,
       "to nie jest plik wynikowy programu QEN"},
      {" " + Head(), 1, "to nie jest plik wynikowy programu QEN"},
      {qen_test::kBanner + "Plik zrodlowy: d.txt\n", 4, "plik urywa sie"},
      {qen_test::kBanner + "Plik danych: d.txt\nPlik wynikowy: r.txt\n", 4,
       "oczekiwano wiersza 'Plik zrodlowy: ...', jest 'Plik danych: d.txt'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result_file file;
    Note error;
    ASSERT_FALSE(Parse_result_file(c.text, &file, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.text.find(c.expected), std::string::npos) << error.text;
  }
}

TEST(ResultSummaryTest, SimilarityInferredFromTheOrderOfTheBlocks) {
  const std::string unknown =
      "0: nie wiadomo, ktora funkcja podobienstwa dala wyniki; podaj --config "
      "<qen.cfg>\n";
  struct Case {
    const char* blocks;
    const char* attribution;
    std::string warnings;
  };
  // A run writes its blocks for the standard function first and then repeats the same sequence for
  // NN, so the first repeated pair of learner and method marks the switch. Without a repeat, as in
  // "1c3 4c3", the function stays unknown. In "1l 1l 1l" the first two are the cross validation
  // and leave-one-out of QEN1; the third starts the NN series, which then has 1 block against 2
  // and draws a warning.
  const Case cases[] = {
      {"1r2/50 1c3 1l 2r2/50 2c3 2l 1r2/50 1c3 1l 2r2/50 2c3 2l",
       "1r/S 1c/S 1l/S 2r/S 2c/S 2l/S 1r/N 1c/N 1l/N 2r/N 2c/N 2l/N", ""},
      {"1c3 4c3", "1c/? 4c/?", unknown},
      // As many folds as examples: the cross validation says "leaving one
      // out", and the leave-one-out of the same learner follows.
      {"1l 1l", "1c/? 1l/?", unknown},
      {"1l 1l 3l 3l 1l 1l 3l 3l", "1c/S 1l/S 3c/S 3l/S 1c/N 1l/N 3c/N 3l/N",
       ""},
      {"1l 1l 1l", "1c/S 1l/S 1c/N",
       "0: funkcja NN ma 1 blokow WYNIK, standardowa 2; przebieg qen zostal "
       "chyba przerwany\n"},
      {"", "", "0: plik nie zawiera zadnego bloku WYNIK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    Result_file file;
    Note error;
    ASSERT_TRUE(Parse_result_file(Blocks_file(c.blocks), &file, &error));
    // A null configuration leaves only the order of the blocks to go by.
    ASSERT_TRUE(Attribute_similarity(&file, nullptr, "", &error))
        << error.line << ": " << error.text;
    EXPECT_EQ(Attribution(file), c.attribution);
    EXPECT_EQ(Warnings(file), c.warnings);
  }
}

TEST(ResultSummaryTest, BlocksThatNoSingleRunWritesAreRefused) {
  struct Case {
    const char* blocks;
    int line;
    const char* expected;
  };
  // Parsing succeeds for these files; only the attribution refuses them. The lines follow 9 + 12
  // k, so 21 is the second block and 33 the third. In "1c3 2c3 2c3" the repeated QEN2 opens the NN
  // series, which has to begin with QEN1 like the standard one. In "1c3 1c3 2c3" the NN series has
  // a block more than the standard one. Blocks of one run must also agree on the numbers of
  // attributes and examples.
  const Case cases[] = {
      {"1c3 1c3 1c3", 33, "zaczyna trzecia serie blokow"},
      {"1c3 2c3 2c3", 33,
       "blok QEN2, 3-fold cross validation funkcji NN nie odpowiada blokowi "
       "QEN1, 3-fold cross validation w wierszu 9 funkcji standardowej"},
      {"1c3 1c3 2c3", 33, "nie odpowiada zadnemu blokowi"},
      {"1c3 1c4", 21, "nie odpowiada blokowi QEN1, 3-fold"},
      {"1c3 2c3@7", 21,
       "blok ma 3 atrybutow i 7 przypadkow w bazie, a blok w "
       "wierszu 9 ma 3 i 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    Result_file file;
    Note error;
    ASSERT_TRUE(Parse_result_file(Blocks_file(c.blocks), &file, &error));
    ASSERT_FALSE(Attribute_similarity(&file, nullptr, "", &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.text.find(c.expected), std::string::npos) << error.text;
  }
}

TEST(ResultSummaryTest, ConfigurationFixesTheSequenceOfBlocks) {
  // Fields: 1-4 learners, 5 standard, 6 NN, 14-16 random splits, count,
  // percent, 17-18 cross validation, folds, 19 leave-one-out.
  const std::map<int, std::string> both = {
      {1, "+"}, {3, "+"}, {5, "+"}, {6, "+"}, {17, "+"}, {18, "3"}, {19, "+"}};
  // Six folds equal the 6 examples that a block has by default, so the cross validation is written
  // as "leaving one out" and a block "1l" can stand for either method.
  std::map<int, std::string> fold_per_example = both;
  fold_per_example[18] = "6";
  const std::map<int, std::string> random = {
      {2, "+"}, {6, "+"}, {14, "+"}, {15, "2"}, {16, "50"}};
  struct Case {
    std::map<int, std::string> fields;
    const char* blocks;
    const char* attribution;  // empty: refused
    int line;                 // of the refusal, or of the warning
    const char* expected;
  };
  // With `both`, 2 functions, 2 learners and 2 methods give 8 expected blocks, the function
  // changing slowest and the method fastest. Fewer blocks that match from the start give a
  // warning; a wrong or surplus block is refused on its own line. With `random` a single block is
  // due, so a second one is refused on 22. Under 6 folds, "1c6" is refused for 6 examples, where
  // "leaving one out" is due, but accepted for 7.
  const Case cases[] = {
      {both, "1c3 1l 3c3 3l 1c3 1l 3c3 3l",
       "1c/S 1l/S 3c/S 3l/S 1c/N 1l/N 3c/N 3l/N", 0, ""},
      {both, "1c3 1l 3c3 3l 1c3", "1c/S 1l/S 3c/S 3l/S 1c/N", 0,
       "wedlug qen.cfg przebieg ma 8 blokow WYNIK, plik ma 5; przebieg qen "
       "zostal chyba przerwany"},
      {fold_per_example, "1l 1l 3l 3l", "1c/S 1l/S 3c/S 3l/S", 0,
       "przebieg ma 8 blokow WYNIK, plik ma 4"},
      {fold_per_example, "1c6@7 1l@7", "1c/S 1l/S", 0, "plik ma 2"},
      {fold_per_example, "1c6", "", 9,
       "blok QEN1, 6-fold cross validation nie zgadza sie z qen.cfg: "
       "oczekiwano QEN1, leaving one out (6-fold cross validation), funkcja "
       "standardowa (blok 1 z 8)"},
      {both, "1c3 3c3", "", 21,
       "blok QEN3, 3-fold cross validation nie zgadza sie z qen.cfg: "
       "oczekiwano QEN1, leaving one out, funkcja standardowa (blok 2 z 8)"},
      {both, "1c4", "", 9, "oczekiwano QEN1, 3-fold cross validation"},
      {random, "2r2/50 2r2/50", "", 22,
       "blok QEN2, 2 x podzial losowy 50% jest nadmiarowy: wedlug qen.cfg "
       "przebieg ma 1 blokow WYNIK"},
      {random, "2r2/60", "", 9,
       "oczekiwano QEN2, 2 x podzial losowy 50%, funkcja NN (blok 1 z 1)"},
      {random, "2r2/50", "2r/N", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    Result_file file;
    Note error;
    ASSERT_TRUE(Parse_result_file(Blocks_file(c.blocks), &file, &error));
    const Cfg cfg = Config(c.fields);
    const bool attributed =
        Attribute_similarity(&file, &cfg, "qen.cfg", &error);
    // A refused file has no attribution to compare, so the case ends after its error is checked.
    if (*c.attribution == '\0') {
      ASSERT_FALSE(attributed);
      EXPECT_EQ(error.line, c.line);
      EXPECT_NE(error.text.find(c.expected), std::string::npos) << error.text;
      continue;
    }
    ASSERT_TRUE(attributed) << error.line << ": " << error.text;
    EXPECT_EQ(Attribution(file), c.attribution);
    if (*c.expected == '\0') {
      EXPECT_EQ(Warnings(file), "");
    } else {
      ASSERT_EQ(file.warnings.size(), 1u);
      EXPECT_NE(file.warnings[0].text.find(c.expected), std::string::npos)
          << file.warnings[0].text;
    }
  }
}

}  // namespace
}  // namespace qen

namespace qen {
namespace {

// Ten examples, two classes, one attribute that mostly tells them apart.
const char kNoisyData[] =
    "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x, y]\n**EXAMPLES\n"
    "a, x\nb, y\na, x\nb, x\na, y\nb, y\na, x\nb, y\nb, x\na, x\n";

// Runs the program in the fixture's directory and keeps the text of the result, so that a test can
// compare the parsed splits with the raw lines or parse a damaged copy.
class ResultSplitsTest : public qen_test::Run_fixture {
 protected:
  // Runs qen on the data above with `fields` and reads its result file.
  Result_file Run_and_read(std::map<int, std::string> fields) {
    // Defaults for a run of QEN1 and QEN3 with the standard function. emplace does not replace a
    // field that is already there, so the caller's values win. Each testing method switched on
    // thus adds two blocks.
    for (const auto& [field, value] : std::map<int, std::string>{
             {1, "+"}, {3, "+"}, {5, "+"}, {7, "90"}, {8, "75"}, {9, "1"}}) {
      fields.emplace(field, value);
    }
    Put("d.txt", kNoisyData);
    Put("qen.cfg", qen_test::Config(fields));
    // EXPECT is used here because the ASSERT macros return without a value and so do not compile
    // in a function that returns a Result_file.
    EXPECT_EQ(Qen("d.txt r.txt").status, 0);
    // Kept for Accuracy_lines and for the tests that edit the text; it is empty until Run_and_read
    // has been called.
    text_ = Get("r.txt");
    Result_file file;
    Note error;
    EXPECT_TRUE(Parse_result_file(text_, &file, &error)) << error.text;
    return file;
  }

  // The split accuracies as the file writes them, in file order.
  std::vector<std::string> Accuracy_lines() const {
    std::vector<std::string> values;
    for (const std::string& line :
         qen_test::Lines_starting(text_, "Dokladnosc klasyfikowania : ")) {
      // The label "Dokladnosc klasyfikowania : " is 28 characters long, so this leaves just the
      // number. The summary line of a block starts with the same label, so its accuracy is in the
      // list too, after those of the block's splits.
      values.push_back(line.substr(28));
    }
    return values;
  }

  std::string text_;
};

TEST_F(ResultSplitsTest, CrossValidationSplitsWithAndWithoutTheListing) {
  // The listing adds other lines to the file between the details; the splits read must be the same
  // with it and without it.
  for (const char* listing : {"+", "-"}) {
    SCOPED_TRACE(std::string("listing ") + listing);
    const Result_file file =
        Run_and_read({{17, "+"}, {18, "3"}, {20, listing}});
    ASSERT_TRUE(file.details);
    ASSERT_EQ(file.blocks.size(), 2u);
    // Ten examples in three folds: 4, 3 and 3 (positions 1, 5, 8); QEN1
    // keeps its whole training part, 6, 7 and 7 examples.
    const std::vector<std::string> accuracies = Accuracy_lines();
    ASSERT_EQ(accuracies.size(), 2u * 4u);  // 3 splits and 1 summary each
    std::size_t at = 0;
    for (const Summary_block& b : file.blocks) {
      ASSERT_EQ(b.splits.size(), 3u);
      // Cross validation writes its folds from the last number down to 1, and the splits keep the
      // order of the file. The random splits tested below count upwards.
      const char* numbers[] = {"3", "2", "1"};
      const char* sizes[] = {"4", "3", "3"};
      for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(b.splits[s].number, numbers[s]);
        EXPECT_EQ(b.splits[s].test_examples, sizes[s]);
        EXPECT_EQ(b.splits[s].accuracy, accuracies[at++]);
        EXPECT_FALSE(b.splits[s].cd_size.empty());
      }
      ++at;  // the block's own line
    }
    const Summary_block& qen1 = file.blocks[0];
    // The training part is what the fold leaves over: 10 - 4 = 6, then 10 - 3 = 7 twice.
    EXPECT_EQ(qen1.splits[0].cd_size, "6");
    EXPECT_EQ(qen1.splits[1].cd_size, "7");
    EXPECT_EQ(qen1.splits[2].cd_size, "7");
  }
}

TEST_F(ResultSplitsTest, RandomSplitsAndLeaveOneOut) {
  const Result_file file =
      Run_and_read({{14, "+"}, {15, "4"}, {16, "60"}, {19, "+"}});
  // Two learners with two methods each make four blocks.
  ASSERT_EQ(file.blocks.size(), 4u);
  for (const Summary_block& b : file.blocks) {
    if (b.method == Method::kRandomSplits) {
      ASSERT_EQ(b.splits.size(), 4u);
      for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(b.splits[s].number, std::to_string(s + 1));
        EXPECT_EQ(b.splits[s].test_examples, "");  // no position line
      }
    } else {
      ASSERT_EQ(b.splits.size(), 10u);
      for (const Split_score& s : b.splits) {
        // With a single test example, a split is either wholly right or wholly wrong.
        EXPECT_TRUE(s.accuracy == "100.00" || s.accuracy == "0.00")
            << s.accuracy;
        EXPECT_EQ(s.test_examples, "1");
      }
    }
  }
}

TEST_F(ResultSplitsTest, WithoutDetailLinesThereAreNoSplits) {
  const Result_file file = Run_and_read({{17, "+"}, {18, "3"}, {21, "-"}});
  // Without detail lines the summaries are still read in full; `details` tells such a file from
  // one whose splits had to be left out.
  EXPECT_FALSE(file.details);
  ASSERT_EQ(file.blocks.size(), 2u);
  EXPECT_TRUE(file.blocks[0].splits.empty());
}

TEST_F(ResultSplitsTest, SplitAccuracyOutsideZeroToHundredIsAnErrorOnItsLine) {
  Run_and_read({{17, "+"}, {18, "3"}});
  // The accuracy of the second split of the first block.
  const std::size_t at =
      text_.find("Dokladnosc klasyfikowania : ", text_.find("Podzial: 2\n")) +
      28;
  const std::size_t end = text_.find('\n', at);
  // Counts the line feeds before the number and adds 1, as lines count from 1.
  const int line = static_cast<int>(
      std::count(text_.begin(), text_.begin() + static_cast<long>(at), '\n') +
      1);
  struct Case {
    std::string accuracy;
    std::string shown;  // empty: the accuracy is read
  };
  const std::string long_digits(70000, '9');
  // The letter O in "5O.00", a missing fraction, a sign and an empty value are refused as well as
  // numbers above 100. The message repeats a long value only up to its first 60 characters,
  // followed by "...". Both bounds, 0.00 and 100.00, are accepted.
  const Case cases[] = {
      {"12345678901234567890.00", "12345678901234567890.00"},
      {"100.01", "100.01"},
      {"-0.50", "-0.50"},
      {"5O.00", "5O.00"},
      {"50", "50"},
      {"", ""},
      {long_digits + ".00", std::string(60, '9') + "..."},
      {"100.00", ""},
      {"0.00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accuracy.substr(0, 30));
    std::string text = text_;
    text.replace(at, end - at, c.accuracy);
    Result_file file;
    Note error;
    const bool read = Parse_result_file(text, &file, &error);
    // The refused empty accuracy also has an empty `shown`, so the accuracy itself must be tested
    // to tell it from the accepted values.
    if (c.shown.empty() && !c.accuracy.empty()) {
      ASSERT_TRUE(read) << error.text;
      EXPECT_EQ(file.blocks[0].splits[1].accuracy, c.accuracy);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(error.line, line);
    EXPECT_EQ(error.text,
              "podzial 2: oczekiwano dokladnosci od 0.00 do 100.00, jest '" +
                  c.shown + "'");
  }
  // The last line of a run stopped while writing it is not refused.
  Result_file file;
  Note error;
  // The text ends within the number, with no line feed after "1234". In a complete line that value
  // would be refused, as it has no decimals and exceeds 100.
  EXPECT_TRUE(Parse_result_file(text_.substr(0, at) + "1234", &file, &error))
      << error.text;
}

TEST_F(ResultSplitsTest, IncompleteSplitLinesLeaveOnlyThatBlockOut) {
  Run_and_read({{17, "+"}, {18, "3"}});
  // The second split header of the first block is lost.
  std::string text = text_;
  // Removes the 11 characters of the header with its line feed and leaves the other lines of that
  // split in place. The first block then has 2 headers for its 3 folds.
  text.erase(text.find("Podzial: 2\n"), 11);
  Result_file file;
  Note error;
  ASSERT_TRUE(Parse_result_file(text, &file, &error)) << error.text;
  ASSERT_EQ(file.blocks.size(), 2u);
  // The splits of the block are dropped as a whole, since a partial list could assign scores to
  // the wrong split. The summary stays, the other block keeps its 3 splits, and the warning names
  // the "WYNIK" line of the affected block.
  EXPECT_TRUE(file.blocks[0].splits.empty());
  EXPECT_EQ(file.blocks[1].splits.size(), 3u);
  ASSERT_EQ(file.warnings.size(), 1u);
  EXPECT_EQ(file.warnings[0].line, file.blocks[0].line);
  EXPECT_NE(file.warnings[0].text.find("2 wierszy 'Podzial:'"),
            std::string::npos)
      << file.warnings[0].text;
}

}  // namespace
}  // namespace qen
