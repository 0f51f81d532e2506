#include "parallel.h"

#include <cstdlib>

namespace qen {

int Thread_count() {
  if (const char* setting = std::getenv("QEN_THREADS")) {
    const long threads = std::strtol(setting, nullptr, 10);
    if (threads > 0) return static_cast<int>(std::min(threads, 1024L));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace qen
