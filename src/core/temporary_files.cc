#include "temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "splitting.h"
#include "text.h"

namespace qen {

namespace {

// Opens a new file `name` for writing. Whatever stands under that name is
// removed first, and the new file is made with O_EXCL | O_NOFOLLOW, so a
// planted link (or one planted in between) is never followed: its target
// stays as it was. Sets *removal to the errno when the old entry cannot be
// removed.
std::FILE* Open_fresh(const char* name, int* removal) {
  *removal = 0;
  if (::unlink(name) != 0 && errno != ENOENT) {
    *removal = errno;
    return nullptr;
  }
  const int fd =
      ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
  }
  return file;
}

}  // namespace

Temporary_output::Temporary_output(const char* name)
    : name_(name), file_(Open_fresh(name, &removal_error_), &std::fclose) {
  if (!file_) {
    open_error_ = removal_error_ != 0 ? removal_error_ : errno;
    return;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  sink_ = std::make_unique<Sink>(file_.get());
}

bool Temporary_output::opened(std::string* error) const {
  if (file_) return true;
  *error =
      std::string(name_) +
      (removal_error_ != 0 ? ": nie mozna usunac starego pliku tymczasowego ("
                           : ": nie mozna utworzyc pliku tymczasowego (") +
      System_reason(open_error_) + ")";
  return false;
}

bool Temporary_output::Close(std::string* error) {
  bool ok = sink_->Flush();
  int reason = sink_->error_number();
  sink_.reset();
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
  if (::unlink(name) == 0) return true;
  *error = std::string(name) + ": nie mozna usunac pliku tymczasowego (" +
           System_reason(errno) + ")";
  return false;
}

Temporary_files_guard::~Temporary_files_guard() {
  ::unlink(kTrainingFile);
  ::unlink(kTestFile);
  if (repaired_) ::unlink(kRepairedFile);
}

bool Working_directory_lock::Acquire() {
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  const bool held = errno == EWOULDBLOCK;
  ::close(fd_);
  fd_ = -1;
  return !held;
}

Working_directory_lock::~Working_directory_lock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qen
