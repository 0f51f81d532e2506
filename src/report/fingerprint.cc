/*
 * Reduces the examples of a data set to a fingerprint built from one hash per example, so that two
 * data sets can be compared without keeping their values. The examples come either from the CD
 * listings inside a result file, read line by line by a small state machine, or from the data file
 * itself. Data_set_fingerprint tries the listings first and turns to the data files only when
 * these yield nothing; Check_repetition then compares the outcome with a named data file. Both
 * sources hash through Example_hasher, and that is what makes their fingerprints comparable.
 */
#include "report/fingerprint.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <unordered_map>

#include "core/data_file.h"
#include "core/files.h"
#include "core/result_format.h"
#include "core/scanner.h"
#include "core/text.h"
#include "report/measures.h"
#include "report/result_summary.h"

namespace qen {
namespace {

// splitmix64's finaliser: every bit of the result depends on every bit of
// `x`.
std::uint64_t Mix(std::uint64_t x) {
  // Xor-shifts and multiplications by odd constants can each be undone modulo 2^64, so two
  // different inputs never give the same result here.
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// FNV-1a over bytes, continued from `h`.
std::uint64_t Bytes(std::uint64_t h, std::string_view bytes) {
  for (const char c : bytes) {
    // Without the cast a char above 127 could be negative, and its sign extension would flip the
    // upper bits of `h` as well.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Unlike std::isdigit this ignores the locale and is defined for negative chars.
bool Digit(char c) { return c >= '0' && c <= '9'; }

// The value of a text that is a decimal number as a whole: [+-] digits
// [. digits] [e [+-] digits], at least one digit before the exponent.
std::optional<double> Decimal_number(std::string_view text) {
  // The form is checked by hand before the conversion because from_chars would also take "inf" and
  // "nan", which must stay texts here. "5.", ".5" and "+1e3" pass; ".", "1e" and "1 " do not.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && Digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && Digit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    for (; i < text.size() && Digit(text[i]); ++i) ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars takes no "+" in front.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, failure] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // A number such as "1e999" fits the form but not a double; it returns nullopt and Add hashes it
  // as text.
  if (failure != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;  // beyond the range of a double: by its text
  }
  // to_chars would write -0 as "-0", so without this "-0" and "0" would hash differently.
  return value == 0 ? 0.0 : value;  // -0 is 0
}

// The hash of one example, value by value.
class Example_hasher {
 public:
  // Numbers are hashed by their shortest exact form, so "1", "1.0" and "+1e0" all feed the bytes
  // "n1:1", while the text "abc" feeds "t3:abc". A data file and a listing may thus write the same
  // number differently and still agree. The order of the calls matters: the values of an example
  // have to be added in column order.
  void Add(std::string_view value) {
    // Each value by its kind and length first, so that no two lists of
    // values run together into the same bytes.
    const std::optional<double> number = Decimal_number(value);
    // The shortest form of a double takes at most 24 characters, so 40 leave room.
    char form[40];
    std::string_view bytes = value;
    char kind = 't';
    if (number) {
      const auto [end, failure] =
          std::to_chars(form, form + sizeof form, *number);
      if (failure == std::errc()) {
        bytes = std::string_view(form, static_cast<std::size_t>(end - form));
        kind = 'n';
      }
    }
    h_ = Bytes(h_, std::string_view(&kind, 1));
    h_ = Bytes(h_, std::to_string(bytes.size()) + ":");
    h_ = Bytes(h_, bytes);
  }
  // Leaves the state as it is; the mixing applies only to the returned value.
  std::uint64_t Hash() const { return Mix(h_); }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// ---- the CD listings of a result file

bool Starts(std::string_view line, std::string_view prefix) {
  // substr stops at the end of the line, so a line shorter than the prefix compares unequal
  // instead of failing.
  return line.substr(0, prefix.size()) == prefix;
}

// A whole number text that fits a long; -1 otherwise.
long Whole_value(std::string_view text) {
  long value = -1;
  // The leading digit is required so that "-1" cannot be mistaken for a value; -1 then only ever
  // means failure. "12x" and numbers too large for a long fail below.
  if (text.empty() || !Digit(text.front())) return -1;
  const auto [end, failure] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc() && end == text.data() + text.size() ? value
                                                                    : -1;
}

// A listing line without the line feed that the format writes first or
// last.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Gathers the CD listings of the splits before one block and, at the
// block, tells whether they give every example of the data set.
class Listing_reader {
 public:
  // Lines must arrive in file order. Outside a block they are split headings, listing delimiters
  // or examples; inside one they are labelled fields, until a rule line ends it.
  void Take(std::string_view line) {
    static const std::string_view kCdHead = Trimmed(format::kCdListHead);
    static const std::string_view kCdTail = Trimmed(format::kCdListTail);
    static const std::string_view kNumericStatistics =
        Trimmed(format::kNumericStatisticsHead);
    if (line.size() > Line_reader::kLongestLine) state_.unusable = true;
    if (state_.in_block) {
      Take_block_line(line);
      return;
    }
    // A block opens only when this line directly follows a rule line; any line between them clears
    // `rule_seen`. It is tested before the listing state, so a listing that was never closed does
    // not hide the block.
    if (state_.rule_seen && line == format::kWynik) {
      state_.in_block = true;
      state_.rule_seen = false;
      return;
    }
    state_.rule_seen = line == format::kRule;
    if (state_.in_listing) {
      if (line == kCdTail) {
        state_.in_listing = false;
      } else {
        Take_example(line);
      }
    } else if (Starts(line, format::kSplitLabel)) {
      ++state_.splits;
    } else if (line == kCdHead) {
      state_.in_listing = true;
      ++state_.listings;
    } else if (line == kNumericStatistics) {
      state_.unusable = true;
    }
  }

  const std::optional<Example_fingerprint>& found() const { return found_; }

 private:
  void Take_example(std::string_view line) {
    // The number before the colon is checked but not hashed, because the same example may stand at
    // different positions in different splits.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        Whole_value(line.substr(0, colon)) < 0) {
      state_.unusable = true;
      return;
    }
    Example_hasher hasher;
    long values = 0;
    std::string_view rest = line.substr(colon + 1);
    while (true) {
      const std::size_t comma = rest.find(',');
      // Without a further comma the count is npos and substr takes the whole rest, so "3:a,b"
      // gives two values and "3:" one empty value.
      hasher.Add(rest.substr(0, comma));
      ++values;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // The first example sets the width and the others must match it; Finish_block then compares it
    // with the attribute count of the block.
    if (state_.width < 0) state_.width = values;
    if (state_.width != values) state_.unusable = true;
    ++state_.counts[hasher.Hash()];
    ++state_.listed;
  }

  void Take_block_line(std::string_view line) {
    static constexpr std::string_view kLearner = format::kLearnerLabel;
    static constexpr std::string_view kMethod = format::kMethodLabel;
    static constexpr std::string_view kFolds = format::kFoldsSuffix;
    if (line == format::kRule) {
      Finish_block();
      return;
    }
    if (Starts(line, kLearner)) {
      state_.learner = std::string(line.substr(kLearner.size()));
    } else if (Starts(line, kMethod)) {
      const std::string_view method = line.substr(kMethod.size());
      if (method == format::kLeaveOneOut) {
        // The text before the suffix is the number of folds. Any other method leaves `folds` at
        // -1, which fails the test k >= 2 in Finish_block.
        state_.leave_one_out = true;
      } else if (method.size() > kFolds.size() &&
                 method.substr(method.size() - kFolds.size()) == kFolds) {
        state_.folds =
            Whole_value(method.substr(0, method.size() - kFolds.size()));
      }
    } else if (Starts(line, format::kAttributesLabel)) {
      state_.attributes =
          Whole_value(line.substr(format::kAttributesLabel.size()));
    } else if (Starts(line, format::kExamplesLabel)) {
      state_.examples = Whole_value(line.substr(format::kExamplesLabel.size()));
    }
  }

  // With k folds over the data set D, the listings of QEN1 (which keeps
  // every training example) hold D less each fold once: D k - 1 times.
  void Finish_block() {
    // Leave-one-out has as many splits as examples. For 3 folds over 6 examples there must be 3
    // listings with 2 * 6 = 12 lines in all.
    const long k = state_.leave_one_out ? state_.examples : state_.folds;
    // The order of the conditions matters: k <= examples < 2^30 is settled before (k - 1) *
    // examples is formed, which keeps the product below 2^60. k >= 2 also keeps the divisor k - 1
    // in the loop from being zero. A listing still open here counts as incomplete.
    if (!found_ && !state_.unusable && !state_.in_listing &&
        state_.learner == "1" && k >= 2 && k <= state_.examples &&
        state_.examples < (1L << 30) && state_.examples >= 1 &&
        state_.splits == k && state_.listings == k &&
        (state_.listed == 0 || state_.width == state_.attributes) &&
        state_.listed == (k - 1) * state_.examples) {
      Example_multiset examples;
      bool whole = true;
      for (const auto& [hash, count] : state_.counts) {
        // An example that occurs twice in the data is listed 2 * (k - 1) times, so the division
        // restores its multiplicity: with k = 3, a count of 4 means two copies. A remainder shows
        // that the listings are not those of such folds, and the result is dropped.
        whole = whole && count % (k - 1) == 0;
        examples.Add_hash(hash, count / (k - 1));
      }
      if (whole) found_ = examples.fingerprint();
    }
    // Everything is cleared, `rule_seen` included, so the rule that closed this block cannot open
    // the next one.
    state_ = State{};
  }

  // What the lines since the last block tell.
  struct State {
    bool rule_seen = false;
    bool in_block = false;
    bool in_listing = false;
    bool unusable = false;
    long splits = 0;
    long listings = 0;
    long listed = 0;
    // Here and below, -1 stands for not read yet or not readable, and fails the checks of
    // Finish_block where the field is used.
    long width = -1;  // values per listed example
    std::unordered_map<std::uint64_t, long> counts;  // per example hash
    std::string learner;
    bool leave_one_out = false;
    long folds = -1;
    long attributes = -1;
    long examples = -1;
  };

  State state_;
  // Kept outside State so that it survives the reset after each block.
  std::optional<Example_fingerprint> found_;
};

std::optional<Example_fingerprint> Listed(Line_reader& input) {
  Listing_reader reader;
  std::string line;
  bool terminated = true;
  // The first block whose listings give the examples is enough.
  while (!reader.found() && input.Next(&line, &terminated)) reader.Take(line);
  if (!reader.found() && !input.error().empty()) return std::nullopt;
  return reader.found();
}

}  // namespace

std::uint64_t Example_hash(const std::vector<std::string>& values) {
  // The same hasher as for listing lines, so a list of values gets one hash wherever it was read.
  Example_hasher hasher;
  for (const std::string& value : values) hasher.Add(value);
  return hasher.Hash();
}

std::optional<Example_fingerprint> Listed_examples(std::string_view text) {
  Line_reader input(text);
  return Listed(input);
}

// A negative `examples` means that the expected count is unknown and turns off the count check.
// Otherwise a file with another number of examples is refused, since it cannot be the one
// evaluated.
std::optional<Example_fingerprint> Data_file_examples(const std::string& path,
                                                      long examples,
                                                      std::string* reason) {
  Scanner is;
  if (!Scanner::Open_input(path, kInputLimit, &is, reason)) return std::nullopt;
  TExample_Base EB;
  // The attributes come first in the reading order, and their number tells Read_example how many
  // values to take.
  if (!Read_attributes(is, EB, reason)) return std::nullopt;
  if (!Find_examples(is)) {
    *reason = "brak slowa **EXAMPLES";
    return std::nullopt;
  }
  Example_multiset multiset;
  TTExample_Group example;
  while (Next_example(is)) {
    if (!Read_example(is, example, EB.Number_attrib, reason)) {
      return std::nullopt;
    }
    multiset.Add(example.values);
  }
  const long read = multiset.fingerprint().examples;
  if (examples >= 0 && read != examples) {
    *reason = Format("ma %ld przypadkow, a plik wynikowy %ld", read, examples);
    return std::nullopt;
  }
  return multiset.fingerprint();
}

Data_set_examples Data_set_fingerprint(const Result_file& file) {
  Data_set_examples found;
  std::string unused;
  if (!file.path.empty() && file.details &&
      Regular_data_file(file.path, &unused)) {
    Line_reader input;
    if (input.Open(file.path, kInputLimit, &unused)) {
      found.fingerprint = Listed(input);
      if (found.fingerprint) return found;
    }
  }
  // The count of the first block, or -1 when there is no block or its text is not a whole number;
  // Data_file_examples then accepts any count.
  const long examples =
      file.blocks.empty() ? -1 : Whole_value(file.blocks.front().examples);
  std::string reasons;
  // The first place that can be read with the right count wins. The failures of the others are
  // gathered and reported only if every place fails.
  for (const std::string& path : Data_file_places(file)) {
    std::string reason;
    if (Regular_data_file(path, &reason)) {
      found.fingerprint = Data_file_examples(path, examples, &reason);
      if (found.fingerprint) return found;
    }
    reasons += (reasons.empty() ? "" : "; ") + Printable(path) + ": " + reason;
  }
  found.reason = "wiersze CD pliku wynikowego nie podaja wszystkich " +
                 std::string("przykladow, a pliku danych nie odczytano: ") +
                 reasons;
  return found;
}

// kUnknown means that one of the two sides gave no fingerprint, which is not evidence of a
// difference. `note` is written for kUnknown and kDifferent and left untouched for kSame.
Repetition_check Check_repetition(const Result_file& repetition,
                                  const std::string& data, std::string* note) {
  const Data_set_examples run = Data_set_fingerprint(repetition);
  if (!run.fingerprint) {
    *note = "nie sprawdzono, czy to przyklady pliku danych " + Printable(data) +
            ": przyklady nieznane (" + run.reason + ")";
    return Repetition_check::kUnknown;
  }
  std::string reason;
  if (!Regular_data_file(data, &reason)) {
    *note = "nie sprawdzono, czy to przyklady pliku danych " + Printable(data) +
            ": " + reason;
    return Repetition_check::kUnknown;
  }
  // With -1 a differing count does not end as an unreadable file: it reaches the comparison below
  // and gives kDifferent with both counts in the note.
  const std::optional<Example_fingerprint> original =
      Data_file_examples(data, -1, &reason);
  if (!original) {
    *note = "nie sprawdzono, czy to przyklady pliku danych " + Printable(data) +
            ": " + reason;
    return Repetition_check::kUnknown;
  }
  if (Same_examples(*run.fingerprint, *original))
    return Repetition_check::kSame;
  *note = run.fingerprint->examples == original->examples
              ? Format(
                    "przyklady inne niz w pliku danych %s (tyle samo, %ld, "
                    "ale nie te same); to nie powtorzenie tego zbioru",
                    Printable(data).c_str(), original->examples)
              : Format(
                    "%ld przykladow, a plik danych %s ma %ld; to nie "
                    "powtorzenie tego zbioru",
                    run.fingerprint->examples, Printable(data).c_str(),
                    original->examples);
  return Repetition_check::kDifferent;
}

}  // namespace qen
