// Fuzzes a whole run: the input is a qen.cfg and a data file separated by
// the first byte 0x00. Runs happen in a private temporary directory; runs
// that would take long (many splits) are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/scanner.h"
#include "fuzz_util.h"
#include "run/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool ready = qen_fuzz::Enter_private_directory();
  static std::FILE* null_output = std::fopen("/dev/null", "w");
  if (!ready || null_output == nullptr) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string::npos) return 0;
  const std::string config = input.substr(0, split);
  const std::string data_file = input.substr(split + 1);
  qen::Scanner scanner("qen.cfg", config);
  qen::Cfg cfg;
  qen::Read_config(scanner, cfg);
  if (cfg[qen::kSplitCount] > 8 || cfg[qen::kFolds] > 8) return 0;
  if (data_file.size() > 2000 && cfg[qen::kLeaveOneOut] == 1) return 0;
  qen_fuzz::Write("qen.cfg", config);
  qen_fuzz::Write("data.txt", data_file);
  qen::Run({"data.txt", "result.txt"}, null_output, null_output);
  if (qen_fuzz::Temporary_file_left()) __builtin_trap();
  return 0;
}
