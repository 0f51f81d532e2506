// Fuzzes the fast evaluation against the literal one on data files built
// from a compact description, so that short inputs reach long value lists
// under value statistics and repeated attribute names:
//   byte 0: the length of the value list of the nominal attribute `big`
//           (up to about 4,000 values: both sides of the size up to which
//           the distance terms are kept as a table);
//   byte 1: the settings: statistics mode, learners, repeated names;
//   then two bytes per example: the value of `big` (an index into its
//           list, "?" or an undeclared value) and that of the class and of
//           a small nominal attribute.
// Both evaluations must write the same bytes; a difference traps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_util.h"
#include "run/driver.h"

namespace {

std::string Read(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Result_of(bool literal, std::FILE* null_output, int* status) {
  qen::Run_options options;
  options.evaluation = literal ? qen::Evaluation_choice::literal
                               : qen::Evaluation_choice::automatic;
  options.threads = 2;
  *status =
      qen::Run({"data.txt", "result.txt"}, null_output, null_output, options);
  return Read("result.txt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool ready = qen_fuzz::Enter_private_directory();
  static std::FILE* const null_output = std::fopen("/dev/null", "w");
  if (!ready || null_output == nullptr || size < 4) return 0;
  const std::size_t values = 1 + static_cast<std::size_t>(data[0]) * 16;
  const unsigned settings = data[1];
  const std::size_t examples = std::min<std::size_t>((size - 2) / 2, 60);
  if (examples < 2) return 0;

  const bool repeat = (settings & 0x10) != 0;
  std::string text = "**ATTRIBUTES\ndecision: class\nbig: [";
  for (std::size_t v = 0; v < values; ++v) {
    text += (v ? ", w" : "w") + std::to_string(v);
  }
  // With repeated names, `small` takes the name `big` and a second
  // attribute takes the decision attribute's name.
  text += std::string("]\n") + (repeat ? "big" : "small") +
          ": [w1, p, w0]\nclass: [x, y, z]\n";
  if (repeat) text += "class: [y, x]\n";
  text += "**EXAMPLES\n";
  for (std::size_t e = 0; e < examples; ++e) {
    const unsigned a = data[2 + 2 * e];
    const unsigned b = data[3 + 2 * e];
    text += a == 0   ? "?"
            : a == 1 ? "u"
                     : "w" + std::to_string((a * 37u + b) % values);
    text += std::string(", ") + (b & 3 ? (b & 4 ? "w1" : "p") : "?");
    text += std::string(", ") + "xyz"[(b >> 3) % 3];
    if (repeat) text += std::string(", ") + "xyq"[(b >> 5) % 3];
    text += "\n";
  }
  const char* learners[] = {"[+] [-] [-] [-]", "[-] [+] [-] [-]",
                            "[-] [-] [+] [-]", "[-] [-] [-] [+]"};
  std::string config = learners[settings & 3];
  config += " [+] [-] [90] [75] [" +
            std::to_string(1 + ((settings >> 5) & 1) * 2) + "] [+] [" +
            std::to_string(1 + ((settings >> 2) & 1)) + "] [" +
            ((settings & 0x08) ? "+] [1]" : "-] [0]") +
            " [-] [1] [50] [+] [2] [-] [-] [+] [-]\n";
  qen_fuzz::Write("qen.cfg", config);
  qen_fuzz::Write("data.txt", text);
  int literal_status = 0;
  int fast_status = 0;
  const std::string literal = Result_of(true, null_output, &literal_status);
  const std::string fast = Result_of(false, null_output, &fast_status);
  if (literal_status != fast_status || literal != fast ||
      qen_fuzz::Temporary_file_left()) {
    __builtin_trap();
  }
  return 0;
}
