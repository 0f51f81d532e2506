#include "core/interrupt.h"

#include <csignal>

namespace qen {
namespace {

// A signal handler can only reach a flag of this kind, which is why this
// one piece of state lives outside every object.
volatile std::sig_atomic_t signal_seen = 0;

extern "C" void Record_signal(int signal_number) {
  signal_seen = signal_number;
  std::signal(signal_number, SIG_DFL);
}

}  // namespace

void Install_interrupt_handlers() {
  std::signal(SIGINT, Record_signal);
  std::signal(SIGTERM, Record_signal);
}

int Interrupted() { return signal_seen; }

bool Check_interrupt(std::string* error) {
  if (Interrupted() == 0) return true;
  *error = "przerwano";
  return false;
}

}  // namespace qen
