// The data file: its declarations, its examples, the bounds of its numeric
// attributes and the attribute listing. The format: any preamble, the word
// "**ATTRIBUTES", the decision line "label: name", one declaration per
// attribute ("name: (type)" or "name: [v1, v2, ...]"), a line beginning
// with "*" (normally "**EXAMPLES"), then the examples, one value per
// attribute, up to the end of the file or a line beginning with "*". The
// temporary example files hold example lines only and are read with the
// same example reader.
//
// Readers return false with a message "<file>:<line>: <problem>" when the
// file breaks the format in a way that leaves nothing sensible to read.
#ifndef QEN_DATA_FILE_H_
#define QEN_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/records.h"
#include "core/scanner.h"

namespace qen {

// The first attribute named as the decision attribute (the list of classes
// is its Value_head).
const TTAttribute& Find_decision_attrib(const TExample_Base& EB);
// The example's value of that attribute.
const std::string& Get_decision_value(const TExample_Base& EB,
                                      const TTExample_Group& ex);

// Rewinds `is` and reads the declarations into EB: Decision_attrib, the
// attributes in declaration order and Number_attrib.
// When `warnings` is given, adds a line for each declaration that reads
// but is probably a slip: a type word that is none of the known ones, a
// value listed twice, an attribute name used twice.
[[nodiscard]] bool Read_attributes(
    Scanner& is, TExample_Base& EB, std::string* error,
    std::vector<std::string>* warnings = nullptr);

// Rewinds `is` and skips words up to and including "**EXAMPLES". Returns
// false when there is no such word.
bool Find_examples(Scanner& is);

// The example walk: skips white space and comments and tells whether an
// example follows (the next character is neither "*" nor the end).
bool Next_example(Scanner& is);

// Reads one example of `number` values from where `is` stands to the end of
// the line of its last value. One "." at the end of a value is removed.
// When `extra` is given, it gets the number of values that stand on the
// rest of that line and are passed over, and the line.
struct Passed_over {
  long values = 0;
  int line = 0;
};
// When `starts` is given, it gets the place in the text of each value read.
[[nodiscard]] bool Read_example(Scanner& is, TTExample_Group& ex, long number,
                                std::string* error,
                                Passed_over* extra = nullptr,
                                std::vector<std::size_t>* starts = nullptr);

// Walks every example of the data file: counts them into
// Number_test_examples and sets min and max of every numeric attribute
// other than the decision attribute. Fails on a numeric value beyond the
// range of a 32-bit float. When `warnings` is given, adds one line per
// attribute for values that the learners cannot place: a nominal value that
// is not declared, a decision value that is not a declared class, a numeric
// value that does not begin with a number (each with the first line where
// it occurs and how many more there are), and one line for example lines
// that hold more values than an example has.
// When `order` is given, it gets how the decision values follow each other
// in file order.
struct Class_order {
  long classes = 0;  // distinct decision values
  long runs = 0;     // unbroken runs of one decision value
  // Every class in one unbroken run, and at least two of them.
  bool sorted() const { return classes >= 2 && runs == classes; }
};
// When `distinct` is given, it gets for each attribute the number of
// distinct value texts other than "?" of a numeric attribute (one of the
// three type words, not the decision attribute), counted up to
// kManyDistinctValues + 1, and 0 for every other attribute.
inline constexpr long kManyDistinctValues = 20;

// The example values as read, for a reader that codes them without
// reading the text again: per piece of whole examples in file order
// (`examples` of them), per attribute, the values in example order, each
// as a word and its length (one final "." removed). The word of a value of
// at most 8 characters holds its bytes (the first in the low byte, zero
// after the text); that of a longer one its first byte's place in the
// text. `made` tells whether they were made.
struct Example_places {
  struct Piece {
    std::size_t examples = 0;
    std::vector<std::vector<std::uint64_t>> words;   // by attribute
    std::vector<std::vector<std::uint8_t>> lengths;  // by attribute
  };
  static constexpr std::size_t kWordBytes = 8;
  std::vector<Piece> pieces;
  bool made = false;
};

// How Get_range may share its walk over the examples. The text is cut
// after a line feed about every `piece_bytes` bytes, and each piece is
// walked on its own as if an example began there; a piece whose start the
// walk before it did not reach at an example's start (an example spread
// over the cut) is walked again from where that walk stopped. The pieces'
// findings are joined in file order, so bounds, counts, warnings and the
// first fault are those of one walk from the start. `run` calls
// work(0..pieces-1), each once, on any threads, and returns when all are
// done (empty: one after another). When `places` is given, it gets the
// places of the values.
inline constexpr std::size_t kRangePiece = std::size_t{1} << 20;
struct Range_walk {
  std::function<void(std::size_t pieces,
                     const std::function<void(std::size_t)>& work)>
      run;
  std::size_t piece_bytes = kRangePiece;
  Example_places* places = nullptr;
};

[[nodiscard]] bool Get_range(Scanner& is, TExample_Base& EB, std::string* error,
                             std::vector<std::string>* warnings = nullptr,
                             Class_order* order = nullptr,
                             std::vector<long>* distinct = nullptr,
                             const Range_walk* walk = nullptr);

// Writes the attribute listing. Exact format.
void Save_attrib(Sink& os, const TExample_Base& EB);

}  // namespace qen

#endif  // QEN_DATA_FILE_H_
