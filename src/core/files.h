// Whole files: reading one into memory, telling whether two names lead to
// the same file, and writing one so that it is either left as it was or
// holds the whole new text.
#ifndef QEN_FILES_H_
#define QEN_FILES_H_

#include <string>

namespace qen {

// Reads the file at `path` into *text. Returns false, with the system's
// reason in *reason, when it cannot be opened or read.
[[nodiscard]] bool Read_whole_file(const std::string& path, std::string* text,
                                   std::string* reason);

// Whether two names lead to the same file: the same place once made
// absolute and canonical (also for files that do not exist yet), or one
// file under two names (hard and symbolic links).
bool Same_file(const std::string& a, const std::string& b);

// A file written under a temporary name beside its target and renamed into
// place by Commit; removed when destroyed uncommitted, so a failure never
// leaves a half-written file and keeps an existing one intact. An existing
// target keeps its permissions. This holds for a new file, a regular one
// and a symbolic link (which the rename replaces, whatever it leads to,
// when it leads to a regular file or to nothing).
//
// An existing target that is not a regular file (a device, a FIFO, a
// terminal, a directory, or a symbolic link to one) cannot be replaced: it
// is written directly, by Write, and Commit has nothing left to do. So is a
// symbolic link to the file that is the program's standard output or error
// (as /dev/stdout is), through that stream, after every C stream has been
// flushed. The messages do not name the target.
class Staged_file {
 public:
  Staged_file() = default;
  Staged_file(const Staged_file&) = delete;
  Staged_file& operator=(const Staged_file&) = delete;
  ~Staged_file();

  // Writes `text` to a new temporary file beside `path`, or to `path`
  // itself as above.
  bool Write(const std::string& path, const std::string& text,
             std::string* error);
  // Renames the temporary file to the target.
  [[nodiscard]] bool Commit(std::string* error);

 private:
  std::string path_;
  std::string temporary_;
};

}  // namespace qen

#endif  // QEN_FILES_H_
