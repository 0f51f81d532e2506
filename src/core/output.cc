/*
 * Text gathers in one string that either is the result itself or, with a file attached, is handed
 * over once it reaches 65536 bytes or on Flush.
 */
#include "core/output.h"

#include <cerrno>
#include <cstdarg>

#include "core/text.h"

namespace qen {
namespace {
constexpr std::size_t kFlushSize = 1 << 16;
}  // namespace

void Sink::Write(std::string_view text) {
  if (file_ != nullptr && !ok_) return;  // the run is about to stop
  buffer_.append(text);
  if (file_ != nullptr && buffer_.size() >= kFlushSize) Flush();
}

void Sink::Printf(const char* format, ...) {
  if (file_ != nullptr && !ok_) return;
  va_list args;
  va_start(args, format);
  Append_format(buffer_, format, args);
  va_end(args);
  if (file_ != nullptr && buffer_.size() >= kFlushSize) Flush();
}

bool Sink::Flush() {
  if (file_ == nullptr) return ok_;
  if (!buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) !=
        buffer_.size()) {
      Fail();
    }
    // Cleared even after a failure, so the destructor's Flush does not write the same bytes again.
    buffer_.clear();
  }
  if (std::fflush(file_) != 0) Fail();
  return ok_;
}

void Sink::Fail() {
  // A later failure must not replace the first errno.
  if (ok_) error_number_ = errno;
  ok_ = false;
}

}  // namespace qen
