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

// A temporary file being written: opened for writing (replacing an old
// one), written through a sink, then closed.
class Temporary_output {
 public:
  explicit Temporary_output(const char* name);
  // False, with the message in `error`, when the file could not be made.
  bool opened(std::string* error) const;
  Sink& sink() { return *sink_; }
  bool Close(std::string* error);

 private:
  const char* name_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  int open_error_ = 0;
  std::unique_ptr<Sink> sink_;
};

// Removes the file; false, with the message in `error`, when it cannot.
bool Remove_temporary(const char* name, std::string* error);

// Removes what a split leaves behind when it ends early.
class Temporary_files_guard {
 public:
  explicit Temporary_files_guard(bool repaired) : repaired_(repaired) {}
  ~Temporary_files_guard();

 private:
  bool repaired_;
};

}  // namespace qen

#endif  // QEN_TEMPORARY_FILES_H_
