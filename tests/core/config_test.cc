/*
 * Checks how the bracketed fields of a configuration text become the slots of a Cfg. Fields are
 * known by position alone: the n-th "[" opens field n, whatever the label before it says. Several
 * tests therefore take Base_fields, change one or two entries, turn them into text with
 * Config_text and pass it to Read, then look at the changed slot and at a later one to see that
 * the reader is still in step. Others feed texts that hold a stray bracket or end too soon.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/scanner.h"

namespace qen {
namespace {

// The field contents, in reading order, of a file that sets every slot to a
// value that differs from its neighbours.
std::array<std::string, kConfigFields> Base_fields() {
  // The last three fields are all "+", yet their slots still differ from one another: field 21 is
  // stored inverted, which gives 1, 0, 1.
  return {"+", "-", "+", "-", "+",  "-", "95", "90", "3", "+", "2",
          "+", "1", "+", "5", "70", "+", "10", "-",  "+", "+", "+"};
}

std::string Config_text(const std::array<std::string, kConfigFields>& fields) {
  std::string text;
  for (int i = 0; i < kConfigFields; ++i) {
    // One field goes on each line, so field n stands on line n as long as no field holds a line
    // break of its own. The expected field_line values rely on this.
    text += "field " + std::to_string(i + 1) + " [" + fields[i] + "]\n";
  }
  return text;
}

Cfg Read(const std::string& text) {
  Scanner is("qen.cfg", text);
  Cfg cfg;
  Read_config(is, cfg);
  return cfg;
}

// The character straight after the bracket decides. " +" is off because a space comes first, while
// "+ on" is on because the text behind the plus is passed over.
TEST(ConfigTest, FlagFieldIsOnOnlyForAPlusRightAfterTheBracket) {
  struct Case {
    const char* field;
    int expected;
  };
  const Case cases[] = {
      {"+", 1}, {"-", 0}, {" +", 0}, {"x", 0}, {"", 0}, {"+ on", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("field [") + c.field + "]");
    auto fields = Base_fields();
    // The same text goes into the first and the last field, which covers both ends of the
    // sequence.
    fields[0] = c.field;   // field 1: Qen1
    fields[21] = c.field;  // field 22: console
    const Cfg cfg = Read(Config_text(fields));
    EXPECT_EQ(cfg[kQen1], c.expected);
    EXPECT_EQ(cfg[kScreen], c.expected);
    EXPECT_EQ(cfg[kQen2], 0);  // the next field is read as before
  }
}

// Leading spaces are skipped, reading stops at the first character that is not part of the number,
// and a field without digits gives 0. The result is kept in 16 bits, so 70000 becomes 70000 -
// 65536 = 4464.
TEST(ConfigTest, NumberFieldReadsLikeAtolInto16Bits) {
  struct Case {
    const char* field;
    int expected;
  };
  const Case cases[] = {
      {"12", 12}, {" 12 ", 12}, {"12abc", 12},   {"abc", 0},
      {"-3", -3}, {"", 0},      {"70000", 4464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("field [") + c.field + "]");
    auto fields = Base_fields();
    fields[8] = c.field;  // field 9: knn
    const Cfg cfg = Read(Config_text(fields));
    EXPECT_EQ(cfg[kKnn], c.expected);
    EXPECT_EQ(cfg[kStatSwitch], 1);  // field 10 follows unchanged
  }
}

TEST(ConfigTest, NumberFieldLongerThan40CharactersIsCutAt40) {
  auto fields = Base_fields();
  // 38 zeros and "12345": the first 40 characters read 12.
  fields[17] = std::string(38, '0') + "12345";  // field 18: folds
  const Cfg cfg = Read(Config_text(fields));
  EXPECT_EQ(cfg[kFolds], 12);
  // The "345" beyond the limit must be skipped up to the "]". Fields 19 and 20 come out right only
  // if the reader is back in step after it.
  EXPECT_EQ(cfg[kLeaveOneOut], 0);
  EXPECT_EQ(cfg[kListing], 1);
}

TEST(ConfigTest, NumberFieldEndsAtALineBreak) {
  auto fields = Base_fields();
  // A reader that dropped the line feed and went on to the "]" would give 50 here.
  fields[6] = "5\n0";  // field 7: the text stops at the line feed
  EXPECT_EQ(Read(Config_text(fields))[kAcceptLevel], 5);
}

TEST(ConfigTest, Field21IsStoredInverted) {
  struct Case {
    const char* field;
    int expected;
  };
  // Anything but a plus, an empty field included, counts as off, and off is stored as 1 in this
  // slot.
  const Case cases[] = {{"+", 0}, {"-", 1}, {"x", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("field [") + c.field + "]");
    auto fields = Base_fields();
    fields[20] = c.field;
    EXPECT_EQ(Read(Config_text(fields))[kInfo], c.expected);
  }
}

TEST(ConfigTest, SwitchesOffZeroTheirModes) {
  struct Case {
    const char* name;
    const char* stat_switch;
    const char* missing_switch;
    int stat;
    int missing;
  };
  const Case cases[] = {
      {"both on", "+", "+", 2, 1},
      {"statistics off", "-", "+", 0, 1},
      {"missing values off", "+", "-", 2, 0},
      {"both off", "-", "-", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fields = Base_fields();
    // The modes in fields 11 and 13 stay 2 and 1 in every case, so a 0 in the mode slot can only
    // come from the switch in the field before it.
    fields[9] = c.stat_switch;      // field 10
    fields[10] = "2";               // field 11
    fields[11] = c.missing_switch;  // field 12
    fields[12] = "1";               // field 13
    const Cfg cfg = Read(Config_text(fields));
    EXPECT_EQ(cfg[kStat], c.stat);
    EXPECT_EQ(cfg[kMissingMode], c.missing);
  }
}

// Every field of a file goes to its slot: the generated file whose
// neighbouring fields differ, and the short sample file of the README.
TEST(ConfigTest, EveryFieldGoesToItsSlot) {
  // The slots in the order of the fields that fill them.
  static constexpr std::size_t kSlotOfField[kConfigFields] = {kQen1,
                                                              kQen2,
                                                              kQen3,
                                                              kQen4,
                                                              kStandard,
                                                              kNN,
                                                              kAcceptLevel,
                                                              kDropLevel,
                                                              kKnn,
                                                              kStatSwitch,
                                                              kStat,
                                                              kMissingSwitch,
                                                              kMissingMode,
                                                              kRandomSplits,
                                                              kSplitCount,
                                                              kSplitPart,
                                                              kCrossValidation,
                                                              kFolds,
                                                              kLeaveOneOut,
                                                              kListing,
                                                              kInfo,
                                                              kScreen};
  struct Case {
    const char* name;
    std::string text;
    std::array<int, kConfigFields> slots;    // by field
    std::vector<std::pair<int, int>> lines;  // field, line it stands on
  };
  const Case cases[] = {
      {"generated",
       Config_text(Base_fields()),
       {1, 0, 1, 0, 1, 0, 95, 90, 3, 1, 2, 1, 1, 1, 5, 70, 1, 10, 0, 1, 0, 1},
       {{1, 1}, {22, 22}}},
      {"sample",
       "learners      Qen1 [+]  Qen2 [+]  Qen3 [+]  Qen4 [-]\n"
       "similarity    standard [+]  NN [-]\n"
       "Qen3/Qen4     acceptance [90]  dropping [75]\n"
       "neighbours    [1]\n"
       "statistics    [-] mode [0]\n"
       "missing       [+] mode [1]\n"
       "random splits [-] count [10] training percent [70]\n"
       "cross valid.  [+] folds [10]\n"
       "leave one out [-]\n"
       "listing       [+]\n"
       "details       [+]\n"
       "console       [+]\n",
       {1, 1, 1, 0, 1, 0, 90, 75, 1, 0, 0, 1, 1, 0, 10, 70, 1, 10, 0, 1, 0, 1},
       {{7, 3}, {18, 8}, {22, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cfg cfg = Read(c.text);
    for (int field = 1; field <= kConfigFields; ++field) {
      SCOPED_TRACE("field " + std::to_string(field));
      EXPECT_EQ(cfg[kSlotOfField[field - 1]], c.slots[field - 1]);
    }
    EXPECT_EQ(cfg.fields_found, 22);
    for (const auto& [field, line] : c.lines) {
      // field_line is indexed by the field number itself, counted from 1, while the two arrays
      // above need field - 1.
      EXPECT_EQ(cfg.field_line[static_cast<std::size_t>(field)], line)
          << "field " << field;
    }
    for (std::size_t slot = 22; slot < 30; ++slot) EXPECT_EQ(cfg[slot], 0);
  }
}

// This is the way back from a slot to its field number, counted from 1. It must agree with the
// table in the test above when the order of the fields changes.
TEST(ConfigTest, FieldOfSlotNamesTheFieldThatFillsIt) {
  EXPECT_EQ(Field_of_slot(kQen1), 1);
  EXPECT_EQ(Field_of_slot(kQen4), 4);
  EXPECT_EQ(Field_of_slot(kStat), 11);
  EXPECT_EQ(Field_of_slot(kSplitPart), 16);
  EXPECT_EQ(Field_of_slot(kFolds), 18);
  EXPECT_EQ(Field_of_slot(kInfo), 21);
  EXPECT_EQ(Field_of_slot(kScreen), 22);
}

TEST(ConfigTest, BracketInTheFreeTextShiftsEveryLaterField) {
  auto fields = Base_fields();
  std::string text = Config_text(fields);
  // A "[" in the label of field 1: it opens field 1 and the real first
  // field becomes field 2.
  text.replace(text.find("field 1 ["), 9, "fi[+]eld 1 [");
  // From the stray bracket on, each field receives the text meant for the one before it, and the
  // text of the file's own last field reaches no slot.
  const Cfg cfg = Read(text);
  EXPECT_EQ(cfg[kQen1], 1);         // the "+" after the stray "["
  EXPECT_EQ(cfg[kQen2], 1);         // field 1's "+"
  EXPECT_EQ(cfg[kQen3], 0);         // field 2's "-"
  EXPECT_EQ(cfg[kQen4], 1);         // field 3's "+"
  EXPECT_EQ(cfg[kAcceptLevel], 0);  // field 6's "-" read as a number
  EXPECT_EQ(cfg[kDropLevel], 95);   // field 7
  EXPECT_EQ(cfg[kScreen], 1);       // field 21's "+"
}

TEST(ConfigTest, FileEndingEarlyReadsFlagsOffAndNumbersZero) {
  // Fields 1 to 8 only.
  const Cfg cfg = Read("[+] [+] [+] [+] [+] [+] [90] [75]\n");
  EXPECT_EQ(cfg[kQen1], 1);
  EXPECT_EQ(cfg[kNN], 1);
  EXPECT_EQ(cfg[kDropLevel], 75);
  EXPECT_EQ(cfg[kKnn], 0);
  EXPECT_EQ(cfg[kStatSwitch], 0);
  EXPECT_EQ(cfg[kStat], 0);
  EXPECT_EQ(cfg[kMissingSwitch], 0);
  EXPECT_EQ(cfg[kMissingMode], 0);
  EXPECT_EQ(cfg[kRandomSplits], 0);
  EXPECT_EQ(cfg[kSplitCount], 0);
  EXPECT_EQ(cfg[kSplitPart], 0);
  EXPECT_EQ(cfg[kCrossValidation], 0);
  EXPECT_EQ(cfg[kFolds], 0);
  EXPECT_EQ(cfg[kLeaveOneOut], 0);
  EXPECT_EQ(cfg[kListing], 0);
  EXPECT_EQ(cfg[kInfo], 1);  // field 21 off
  EXPECT_EQ(cfg[kScreen], 0);
  EXPECT_EQ(cfg.fields_found, 8);
  EXPECT_EQ(cfg.field_line[8], 1);
  EXPECT_EQ(cfg.field_line[9], 0);
}

TEST(ConfigTest, NumberFieldRunningIntoTheEndReadsZero) {
  // Field 9 opens but the file ends inside it, before its "]".
  const Cfg cfg = Read("[+] [+] [+] [+] [+] [+] [90] [75] [4");
  // The 4 is dropped because no "]" follows it. The field still counts as found below, since its
  // bracket was opened.
  EXPECT_EQ(cfg[kKnn], 0);
  EXPECT_EQ(cfg[kStatSwitch], 0);
  EXPECT_EQ(cfg.fields_found, 9);
}

TEST(ConfigTest, EmptyFileReadsEverythingOff) {
  const Cfg cfg = Read("");
  for (std::size_t slot = 0; slot < 30; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    // An absent field 21 reads as off, and the inversion turns that into 1.
    EXPECT_EQ(cfg[slot], slot == kInfo ? 1 : 0);
  }
  EXPECT_EQ(cfg.fields_found, 0);
}

}  // namespace
}  // namespace qen
