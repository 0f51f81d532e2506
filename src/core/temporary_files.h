// The temporary example files of a split in the working directory: written
// through a large buffer, closed with every error checked, and removed on
// every way out of the split.
#ifndef QEN_TEMPORARY_FILES_H_
#define QEN_TEMPORARY_FILES_H_

#include <cstdio>
#include <memory>
#include <string>

#include "core/output.h"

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

// The file beside the temporary files that is locked where the working
// directory itself cannot be opened (it may be written but not read).
inline constexpr char kLockFile[] = "qen.lock";

// An advisory lock on the working directory, whose temporary files a run
// makes and removes, held from Acquire to destruction. A readable directory
// is locked itself, and nothing is written to it; a directory that may be
// written but not read gets the lock file kLockFile, removed again at the
// end when the run made it (a directory that can be locked both ways is
// locked both ways, when the lock file is there).
class Working_directory_lock {
 public:
  Working_directory_lock() = default;
  Working_directory_lock(const Working_directory_lock&) = delete;
  Working_directory_lock& operator=(const Working_directory_lock&) = delete;
  ~Working_directory_lock();

  // False only when another process holds the lock; a directory without
  // locks on its file system, or where the lock file cannot be made (nor
  // the temporary files), is used unlocked.
  [[nodiscard]] bool Acquire();

 private:
  // Locks the lock file, made when `make`: false when another process
  // holds it.
  bool Lock_file(bool make);

  int fd_ = -1;        // the directory
  int file_fd_ = -1;   // the lock file
  bool made_ = false;  // the lock file was made by this run
};

}  // namespace qen

#endif  // QEN_TEMPORARY_FILES_H_
