/*
 * Gathers text in a buffer and hands it to the file in blocks of at least 64 KiB or on Flush;
 * without a file the buffer itself is the result. The first failure is kept, and later writes to
 * the file are dropped.
 */
#include "output.h"

#include <cerrno>
#include <cstdarg>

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
  char small[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // The length excludes the terminator: 511 characters fit, 512 need the second pass.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    Write(std::string_view(small, static_cast<std::size_t>(length)));
  } else if (length >= 0) {
    std::string big(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(big.data(), big.size() + 1, format, again);
    Write(big);
  }
  va_end(again);
}

bool Sink::Flush() {
  if (file_ == nullptr) return ok_;
  if (!buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) !=
        buffer_.size()) {
      Fail();
    }
    buffer_.clear();
  }
  if (std::fflush(file_) != 0) Fail();
  return ok_;
}

void Sink::Fail() {
  // Later failures must not replace the first error number.
  if (ok_) error_number_ = errno;
  ok_ = false;
}

}  // namespace qen
