/*
 * Turns the bracketed fields of qen.cfg into numbered slots and the slots into a list of
 * evaluations. A table ties each position in the file to a slot and a way of reading it, so the
 * reader is one loop over that table. Beside the values it records line, text and ending character
 * by field number, which lets Has_number tell a written 0 from a field without digits. Run_plan
 * needs only the slots, so it comes after a reading.
 */
#include "core/config.h"

#include "core/text.h"

namespace qen {
namespace {

enum class Kind { kFlag, kNumber, kInvertedFlag };

struct Field {
  Kind kind;
  std::size_t slot;
};

// The fields in reading order.
constexpr Field kFields[kConfigFields] = {
    {Kind::kFlag, kQen1},
    {Kind::kFlag, kQen2},
    {Kind::kFlag, kQen3},
    {Kind::kFlag, kQen4},
    {Kind::kFlag, kStandard},
    {Kind::kFlag, kNN},
    {Kind::kNumber, kAcceptLevel},
    {Kind::kNumber, kDropLevel},
    {Kind::kNumber, kKnn},
    {Kind::kFlag, kStatSwitch},
    {Kind::kNumber, kStat},
    {Kind::kFlag, kMissingSwitch},
    {Kind::kNumber, kMissingMode},
    {Kind::kFlag, kRandomSplits},
    {Kind::kNumber, kSplitCount},
    {Kind::kNumber, kSplitPart},
    {Kind::kFlag, kCrossValidation},
    {Kind::kNumber, kFolds},
    {Kind::kFlag, kLeaveOneOut},
    {Kind::kFlag, kListing},
    {Kind::kInvertedFlag, kInfo},
    {Kind::kFlag, kScreen},
};

}  // namespace

// File order and slot order differ: slot 11 (kQen4) is found at index 3 and gives field 4.
int Field_of_slot(std::size_t slot) {
  for (int i = 0; i < kConfigFields; ++i) {
    if (kFields[i].slot == slot) return i + 1;
  }
  // Entry 0 of the per-field arrays belongs to no field and stays empty after a reading, so
  // Has_number is false for an unknown slot.
  return 0;
}

bool Has_number(const Cfg& cfg, std::size_t slot) {
  const std::string& text =
      cfg.field_text[static_cast<std::size_t>(Field_of_slot(slot))];
  // " -5" passes, while "-" alone fails because nothing follows the sign.
  std::size_t i = text.find_first_not_of(" \t\n\r\v\f");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

void Read_config(Scanner& is, Cfg& tmp) {
  // Clears what an earlier reading left, since the loop writes these entries only for fields it
  // finds.
  tmp.fields_found = 0;
  tmp.field_line.fill(0);
  tmp.field_text.fill(std::string());
  tmp.field_end.fill(0);
  for (int i = 0; i < kConfigFields; ++i) {
    const Field& field = kFields[i];
    // Past the end of the file every field reads as off, or as 0.
    const bool found = is.goto_char('[');
    if (found) {
      ++tmp.fields_found;
      tmp.field_line[i + 1] = is.line();
    }
    std::int16_t value = 0;
    switch (field.kind) {
      case Kind::kFlag:
        value = found && is.get() == '+' ? 1 : 0;
        break;
      case Kind::kInvertedFlag:
        // A missing field gives 1 here, which is "off" for an inverted flag.
        value = found && is.get() == '+' ? 0 : 1;
        break;
      case Kind::kNumber:
        if (found) {
          const std::string text = is.get_stringto(']', kMaxTextLength);
          // A field that runs into the end of the file reads as 0.
          if (!is.at_end()) {
            tmp.field_text[i + 1] = text;
            // The ending character is only peeked at; the next search for "[" passes over it.
            const int next = is.peek();
            if (next == ']' || next == '\t' || next == '\n' || next == '\r') {
              tmp.field_end[i + 1] = static_cast<char>(next);
            }
            value = Text_to_int16(text);
          }
        }
        break;
    }
    tmp.slot[field.slot] = value;
  }
  // Only the value is cleared; field_text keeps what was written, so Has_number can still be true.
  if (tmp.slot[kStatSwitch] == 0) tmp.slot[kStat] = 0;
  if (tmp.slot[kMissingSwitch] == 0) tmp.slot[kMissingMode] = 0;
}

int Read_config(Cfg& tmp, std::string* reason) {
  Scanner is;
  std::string error;
  if (!Scanner::Open_input("qen.cfg", kConfigLimit, &is, &error)) {
    if (reason != nullptr) *reason = error;
    return 1;
  }
  Read_config(is, tmp);
  return 0;
}

std::vector<Planned_evaluation> Run_plan(const Cfg& cfg) {
  static constexpr std::size_t kLearnerSlot[4] = {kQen1, kQen2, kQen3, kQen4};
  static constexpr std::size_t kMethodSlot[3] = {
      kRandomSplits, kCrossValidation, kLeaveOneOut};
  std::vector<Planned_evaluation> plan;
  for (const Similarity_form fs :
       {Similarity_form::kStandard, Similarity_form::kNN}) {
    if (cfg[fs == Similarity_form::kStandard ? kStandard : kNN] != 1) continue;
    for (const Learner qen :
         {Learner::kQen1, Learner::kQen2, Learner::kQen3, Learner::kQen4}) {
      // The table is needed because the learners' slots are not consecutive: Qen4 is in slot 11.
      if (cfg[kLearnerSlot[Number(qen) - 1]] != 1) continue;
      for (std::size_t method : kMethodSlot) {
        if (cfg[method] == 1)
          plan.push_back(Planned_evaluation{method, fs, qen});
      }
    }
  }
  return plan;
}

}  // namespace qen
