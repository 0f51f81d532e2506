// Fuzzes the value statistics over large value lists. The input is a
// compact description of a run: its settings, up to four nominal
// attributes of up to 4096 values each (and maybe a numeric one), up to 64
// classes and up to 160 examples, whose values the rest of the input picks
// (a generator seeded from the input goes on where it ends); the lists are
// shortened when the run would take long. From it a
// qen.cfg with statistics mode 1 or 2 and a data file are written, and the
// whole run is done in-process twice: by the fast evaluation and by the
// literal readers and learners, which must write the same result file and
// leave no temporary file behind.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/files.h"
#include "fuzz_util.h"
#include "run/driver.h"

namespace {

// The description, read byte by byte.
class Description {
 public:
  Description(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {
    for (std::size_t i = 0; i < size; ++i) state_ = state_ * 31 + data[i];
  }

  unsigned Byte() {
    if (pos_ < size_) return data_[pos_++];
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>(state_ >> 56);
  }
  // 0 to n - 1, from two bytes.
  unsigned Below(unsigned n) {
    const unsigned high = Byte();
    return ((high << 8) | Byte()) % n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint64_t state_ = 1;
};

// Classes times squared list lengths times splits that an input may take.
constexpr double kWork = 4e6;

std::string Flag(bool on) { return on ? "[+]" : "[-]"; }
std::string Number(unsigned n) { return "[" + std::to_string(n) + "]"; }

struct Run_text {
  std::string config;
  std::string data;
};

Run_text Build(Description& in) {
  const unsigned settings = in.Byte();
  const unsigned learners = in.Byte();
  const unsigned methods = in.Byte();
  const unsigned shape = in.Byte();
  const bool details = (settings >> 3) & 1;
  const unsigned missing = (settings >> 4) & 3;     // 3: off
  const unsigned similarity = (settings >> 1) & 3;  // 0 standard, 1 NN, both
  const unsigned qen = (learners & 15) != 0 ? learners & 15 : 15;
  const bool random_splits = (methods >> 2) & 1;
  const unsigned folds = 2 + methods % 3;
  const unsigned nominal = 1 + shape % 4;
  const bool numeric = (shape >> 2) & 1;
  // The statistics listings of the detail lines grow with values times
  // classes: smaller lists when they are written.
  const unsigned most_values = details ? 1024 : 4096;
  unsigned values[4];
  for (unsigned k = 0; k < nominal; ++k) values[k] = 1 + in.Below(most_values);
  const unsigned classes = 1 + in.Byte() % (details ? 8 : 64);
  const unsigned stat = 1 + (settings & 1);
  unsigned examples = 2 + in.Byte() % 159;
  const unsigned missing_share = in.Byte() % 64;  // of 256
  const bool leave_one_out = (methods >> 3) & 1 && examples <= 30;

  // A split takes about classes times the squares of the list lengths, and
  // as many times more as there are examples with statistics gathered while
  // learning (mode 1). Long lists are worth more here than many examples:
  // the examples are cut down first (to 8), then the lists in proportion,
  // so that an input takes about a second at most.
  const unsigned splits =
      std::popcount(qen) * (similarity >= 2 ? 2 : 1) *
      ((random_splits ? 2 : 0) + folds + (leave_one_out ? examples : 0));
  double squares = 0;
  for (unsigned k = 0; k < nominal; ++k)
    squares += double(values[k]) * values[k];
  const double per_example = 2.0 * splits * classes * squares;
  if (stat == 1 && !leave_one_out && per_example * examples > kWork) {
    examples = std::min(
        examples, std::max(8u, static_cast<unsigned>(kWork / per_example)));
  }
  const double work = per_example * (stat == 1 ? examples : 1);
  if (work > kWork) {
    const double scale = std::sqrt(kWork / work);
    for (unsigned k = 0; k < nominal; ++k) {
      values[k] = std::max(1u, static_cast<unsigned>(values[k] * scale));
    }
  }

  Run_text run;
  std::string& c = run.config;
  c = Flag(qen & 1) + Flag(qen & 2) + Flag(qen & 4) + Flag(qen & 8) + "\n";
  c += Flag(similarity != 1) + Flag(similarity != 0) + "\n";
  c += Number(90) + Number(75) + Number(1 + (learners >> 4) % 5) + "\n";
  c += Flag(true) + Number(stat) + "\n";
  c += Flag(missing != 3) + Number(missing == 2 ? 2 : 1) + "\n";
  c += Flag(random_splits) + Number(2) + Number(50 + methods % 31) + "\n";
  c += Flag(true) + Number(folds) + Flag(leave_one_out) + "\n";
  c += Flag((settings >> 6) & 1) + Flag(details) + Flag(false) + "\n";

  std::string& d = run.data;
  d = "**ATTRIBUTES\ndecision: D\n";
  for (unsigned k = 0; k < nominal; ++k) {
    d += "A" + std::to_string(k) + ": [";
    for (unsigned v = 0; v < values[k]; ++v) {
      if (v > 0) d += ", ";
      d += "v" + std::to_string(v);
    }
    d += "]\n";
  }
  if (numeric) d += "N: (continuous)\n";
  d += "D: [";
  for (unsigned v = 0; v < classes; ++v) {
    if (v > 0) d += ", ";
    d += "c" + std::to_string(v);
  }
  d += "]\n**EXAMPLES\n";
  for (unsigned i = 0; i < examples; ++i) {
    for (unsigned k = 0; k < nominal; ++k) {
      d += in.Byte() < missing_share
               ? "?"
               : "v" + std::to_string(in.Below(values[k]));
      d += ", ";
    }
    if (numeric) {
      d += in.Byte() < missing_share ? "?" : std::to_string(in.Below(1000));
      d += ", ";
    }
    d += "c" + std::to_string(in.Below(classes)) + "\n";
  }
  return run;
}

// The result file of a whole run in the working directory.
std::string Result(bool literal, std::FILE* null_output) {
  qen::Run_options options;
  options.evaluation = literal ? qen::Evaluation_choice::literal
                               : qen::Evaluation_choice::automatic;
  options.threads = 1;
  if (qen::Run({"data.txt", "result.txt"}, null_output, null_output, options) !=
      0) {
    __builtin_trap();  // the data file and qen.cfg are good ones
  }
  if (qen_fuzz::Temporary_file_left()) __builtin_trap();
  std::string text, reason;
  if (!qen::Read_whole_file("result.txt", &text, &reason)) __builtin_trap();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool ready = qen_fuzz::Enter_private_directory();
  static std::FILE* null_output = std::fopen("/dev/null", "w");
  if (!ready || null_output == nullptr) return 0;
  Description description(data, size);
  const Run_text run = Build(description);
  qen_fuzz::Write("qen.cfg", run.config);
  qen_fuzz::Write("data.txt", run.data);
  if (Result(false, null_output) != Result(true, null_output)) {
    __builtin_trap();
  }
  return 0;
}
