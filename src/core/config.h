// The configuration file qen.cfg: 22 bracketed fields in a fixed order,
// with free text between them, read once into the settings array Cfg.
#ifndef QEN_CONFIG_H_
#define QEN_CONFIG_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "core/settings.h"

namespace qen {

constexpr int kConfigFields = 22;

struct Cfg {
  // Slots 0..21 as the run driver hands them out; 22..29 are never used.
  std::array<std::int16_t, 30> slot{};
  // 1-based line on which each field (counted from 1) begins; 0 when the
  // file ended before that field.
  std::array<int, kConfigFields + 1> field_line{};
  int fields_found = 0;  // how many fields had their "["
  // The text of each number field, as read.
  std::array<std::string, kConfigFields + 1> field_text;
  // The character that ended the text of each number field: "]", a tab, a
  // line break, or 0 when the 40-character limit or the end of the file
  // ended it.
  std::array<char, kConfigFields + 1> field_end{};

  std::int16_t operator[](std::size_t i) const { return slot[i]; }
};

// Slot numbers, named by what they hold.
enum Slot : std::size_t {
  kQen1 = 0,
  kQen2 = 1,
  kQen3 = 2,
  kStandard = 3,
  kNN = 4,
  kRandomSplits = 5,
  kSplitCount = 6,
  kSplitPart = 7,
  kCrossValidation = 8,
  kFolds = 9,
  kLeaveOneOut = 10,
  kQen4 = 11,
  kListing = 12,
  kInfo = 13,
  kScreen = 14,
  kAcceptLevel = 15,
  kDropLevel = 16,
  kKnn = 17,
  kStatSwitch = 18,
  kStat = 19,
  kMissingSwitch = 20,
  kMissingMode = 21,
};

// The field (counted from 1) that fills each slot.
int Field_of_slot(std::size_t slot);

// Whether the number field that fills `slot` holds digits (after optional
// blanks and a sign), as a number needs.
bool Has_number(const Cfg& cfg, std::size_t slot);

// Reads the 22 fields from `is` into `tmp`. A flag field is on when the
// character right after its "[" is "+" (field 21 is stored inverted: 0 for
// "+"). A number field is the text up to "]" or a line break, at most 40
// characters, read as a 16-bit whole number. Fields missing at the end of
// the file read as off or 0. Slots 19 and 21 are zeroed when their switches
// (slots 18 and 20) are off.
void Read_config(Scanner& is, Cfg& tmp);

// Opens qen.cfg in the working directory and reads it. Returns 1 when it
// cannot be opened or read (tmp untouched; the reason in *reason when
// given), 0 otherwise.
int Read_config(Cfg& tmp, std::string* reason = nullptr);

// One evaluation of a run: a similarity function, a learner and a test
// method.
struct Planned_evaluation {
  std::size_t method;  // the slot of the method's flag
  Similarity_form fs;  // standard or NN
  Learner qen;
};

// The evaluations that `cfg` enables, in the order in which the run carries
// them out and writes their summary blocks: by similarity function
// (standard, NN), within it by learner (Qen1..Qen4), within that by method
// (random splits, cross validation, leave-one-out).
std::vector<Planned_evaluation> Run_plan(const Cfg& cfg);

// The largest qen.cfg that is read from a pipe or a device.
constexpr std::size_t kConfigLimit = 1 << 20;

}  // namespace qen

#endif  // QEN_CONFIG_H_
