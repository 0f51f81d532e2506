// Interruption by SIGINT or SIGTERM. The handler only records the signal;
// the evaluation polls Interrupted() between examples and unwinds, so the
// split's temporary files are removed and the result file keeps what was
// written. A second signal ends the program at once.
#ifndef QEN_INTERRUPT_H_
#define QEN_INTERRUPT_H_

#include <string>

namespace qen {

void Install_interrupt_handlers();

// The signal that arrived, or 0.
int Interrupted();

// For the evaluation's checks between two steps: false with *error set
// when a signal arrived.
[[nodiscard]] bool Check_interrupt(std::string* error);

}  // namespace qen

#endif  // QEN_INTERRUPT_H_
