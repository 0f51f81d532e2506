// The temporary example files of a split in the working directory: written
// through a large buffer, closed with every error checked, and removed on
// every way out of the split.
#ifndef QEN_TEMPORARY_FILES_H_
#define QEN_TEMPORARY_FILES_H_

#include <cstdio>
#include <memory>
#include <string>

#include "output.h"

namespace qen {

// A temporary file being written: made anew (whatever had its name, a file
// or a link, is removed first and a link is never followed), written
// through a sink, then closed.
class Temporary_output {
 public:
  explicit Temporary_output(const char* name);
  // False, with the message in `error`, when the file could not be made.
  bool opened(std::string* error) const;
  Sink& sink() { return *sink_; }
  [[nodiscard]] bool Close(std::string* error);

 private:
  const char* name_;
  int removal_error_ = 0;  // set while file_ is opened
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  int open_error_ = 0;
  std::unique_ptr<Sink> sink_;
};

// Removes the file; false, with the message in `error`, when it cannot.
[[nodiscard]] bool Remove_temporary(const char* name, std::string* error);

// Removes what a split leaves behind when it ends early.
class Temporary_files_guard {
 public:
  explicit Temporary_files_guard(bool repaired) : repaired_(repaired) {}
  ~Temporary_files_guard();

 private:
  bool repaired_;
};

// An advisory lock on the working directory, whose temporary files a run
// makes and removes, held from Acquire to destruction. Nothing is written
// to the directory for it.
class Working_directory_lock {
 public:
  Working_directory_lock() = default;
  Working_directory_lock(const Working_directory_lock&) = delete;
  Working_directory_lock& operator=(const Working_directory_lock&) = delete;
  ~Working_directory_lock();

  // False only when another process holds the lock; a directory that
  // cannot be locked at all (not readable, no locks on its file system)
  // is used unlocked, as before.
  [[nodiscard]] bool Acquire();

 private:
  int fd_ = -1;
};

}  // namespace qen

#endif  // QEN_TEMPORARY_FILES_H_
