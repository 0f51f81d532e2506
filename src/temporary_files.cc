/*
 * Writes a split's temporary files and removes them afterwards. A Temporary_output must be asked
 * through opened() first, since sink() and Close need the sink that only a successful open
 * creates. Close ends its use.
 */
#include "temporary_files.h"

#include <cerrno>

#include "splitting.h"
#include "text.h"

namespace qen {

Temporary_output::Temporary_output(const char* name)
    : name_(name), file_(std::fopen(name, "wb"), &std::fclose) {
  if (!file_) {
    // Kept at once, because later calls may change errno before opened() builds the message.
    open_error_ = errno;
    return;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  sink_ = std::make_unique<Sink>(file_.get());
}

bool Temporary_output::opened(std::string* error) const {
  if (file_) return true;
  *error = std::string(name_) + ": nie mozna utworzyc pliku tymczasowego (" +
           System_reason(open_error_) + ")";
  return false;
}

bool Temporary_output::Close(std::string* error) {
  bool ok = sink_->Flush();
  int reason = sink_->error_number();
  sink_.reset();
  // release() keeps the unique_ptr from closing the file again. fclose runs even after a failed
  // flush, but the first error is the one reported.
  if (std::fclose(file_.release()) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    *error = std::string(name_) + ": nie mozna zapisac pliku tymczasowego (" +
             System_reason(reason) + ")";
  }
  return ok;
}

bool Remove_temporary(const char* name, std::string* error) {
  if (std::remove(name) == 0) return true;
  *error = std::string(name) + ": nie mozna usunac pliku tymczasowego (" +
           System_reason(errno) + ")";
  return false;
}

Temporary_files_guard::~Temporary_files_guard() {
  // Results are ignored, as the files may already be gone.
  std::remove(kTrainingFile);
  std::remove(kTestFile);
  if (repaired_) std::remove(kRepairedFile);
}

}  // namespace qen
