// Fuzzes the qen.cfg reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config.h"
#include "core/scanner.h"

// Loads the input bytes into a scanner, reads them as a configuration whether well formed or not,
// then queries number slots 0 to 21 of the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  qen::Scanner is("qen.cfg",
                  std::string(reinterpret_cast<const char*>(data), size));
  qen::Cfg cfg;
  qen::Read_config(is, cfg);
  for (std::size_t slot = 0; slot < 22; ++slot)
    (void)qen::Has_number(cfg, slot);
  return 0;
}
