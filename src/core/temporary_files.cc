#include "core/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/splitting.h"
#include "core/text.h"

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
  if (fd_ < 0) return Lock_file(true);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
    if (held) return false;
  }
  // A run that could not read the directory holds the lock file.
  return Lock_file(false);
}

bool Working_directory_lock::Lock_file(bool make) {
  // The run that held the lock removes the file while it holds it; a file
  // locked after that is no longer under the name, and the name is tried
  // again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool made = false;
    int fd = -1;
    if (make) {
      fd = ::open(
          kLockFile,
          O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
          0666);
      made = fd >= 0;
    }
    if (fd < 0 && (!make || errno == EEXIST)) {
      fd = ::open(kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && make) continue;
    }
    if (fd < 0) return true;
    struct stat locked, named;
    if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      ::close(fd);
      return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      return !held;
    }
    if (::lstat(kLockFile, &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
      file_fd_ = fd;
      made_ = made;
      return true;
    }
    ::close(fd);
    if (!make) return true;
  }
  return true;
}

Working_directory_lock::~Working_directory_lock() {
  if (file_fd_ >= 0) {
    if (made_) ::unlink(kLockFile);
    ::close(file_fd_);
  }
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qen
