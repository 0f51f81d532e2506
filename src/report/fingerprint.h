// The fingerprint of a data set's examples taken as a multiset: the same
// examples in another order give the same fingerprint, a changed, added or
// removed example (a duplicated one too) a different one. The ranks over
// data files use it to find files that hold one data set twice.
//
// An example is its values as the data file's reader takes them: the
// layout of the file does not count (line endings, blanks and commas
// between the values, an example spread over lines, comment lines, the one
// "." that may end a value), and each value counts by its text, exact and
// case-sensitive, except that a value which is a decimal number as a whole
// (an optional sign, digits with an optional point, an optional exponent)
// counts by its value: 1.5, 1.50, +1.5 and 15e-1 are the same value, 0
// and -0 too. Each example is hashed to 64 bits; the fingerprint is the
// number of examples and the sum of their hashes modulo 2^64.
//
// Where the examples come from, in this order:
// - the CD listings of the result file: a QEN1 evaluation by k-fold cross
//   validation (k of at least 2) or leave-one-out keeps every training
//   example, so its k listings hold every example k - 1 times; used only
//   when the block's splits all have a listing and no listing of numeric
//   statistics (without one the missing values were not replaced in the
//   CD), and when the counts add up;
// - the data file named in the head, as given or beside the result file,
//   when it holds as many examples as the result file says;
// - else the examples are unknown.
#ifndef QEN_FINGERPRINT_H_
#define QEN_FINGERPRINT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

struct Result_file;

struct Example_fingerprint {
  long examples = 0;
  std::uint64_t sum = 0;  // of the examples' hashes, modulo 2^64
  bool operator==(const Example_fingerprint&) const = default;
};

// Whether two data sets hold the same examples, in any order.
inline bool Same_examples(const Example_fingerprint& a,
                          const Example_fingerprint& b) {
  return a == b;
}

// The hash of one example by the values' rule above.
std::uint64_t Example_hash(const std::vector<std::string>& values);

// Adds up examples into a fingerprint.
class Example_multiset {
 public:
  void Add(const std::vector<std::string>& values) {
    Add_hash(Example_hash(values), 1);
  }
  // `times` examples of the hash `hash`.
  void Add_hash(std::uint64_t hash, long times) {
    fingerprint_.examples += times;
    fingerprint_.sum += hash * static_cast<std::uint64_t>(times);
  }
  const Example_fingerprint& fingerprint() const { return fingerprint_; }

 private:
  Example_fingerprint fingerprint_;
};

// The examples of a result file's CD listings (above), from its text; none
// when the listings do not give every example.
std::optional<Example_fingerprint> Listed_examples(std::string_view text);

// The examples of the data file at `path`, which must hold `examples` of
// them (any number when `examples` is negative); none with the reason.
std::optional<Example_fingerprint> Data_file_examples(const std::string& path,
                                                      long examples,
                                                      std::string* reason);

struct Data_set_examples {
  std::optional<Example_fingerprint> fingerprint;
  std::string reason;  // why it is unknown
};

// The examples of the data set of `file`: from its CD listings, else from
// its data file, else unknown with the reason.
Data_set_examples Data_set_fingerprint(const Result_file& file);

// Whether the result file `repetition` is a run on the examples of the data
// file at `data` (as a repetition on another order of it is): kUnknown when
// the examples of either are not known. *note says why, for a message that
// names the result file, unless they are the same.
enum class Repetition_check { kSame, kDifferent, kUnknown };
Repetition_check Check_repetition(const Result_file& repetition,
                                  const std::string& data, std::string* note);

}  // namespace qen

#endif  // QEN_FINGERPRINT_H_
