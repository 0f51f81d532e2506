// Whole files: reading one into memory, or an input of the user's whole or
// line by line within bounds, telling whether two names lead to the same
// file, and writing one so that it is either left as it was or holds the
// whole new text.
#ifndef QEN_FILES_H_
#define QEN_FILES_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace qen {

// The most that the tools read of an input that is not a regular file (a
// pipe, a device): qen of its data file, qen-convert of its input and
// qen-report of a result file.
constexpr std::size_t kInputLimit = std::size_t{1} << 30;

// Reads the file at `path` into *text. Returns false, with the system's
// reason in *reason, when it cannot be opened or read.
[[nodiscard]] bool Read_whole_file(const std::string& path, std::string* text,
                                   std::string* reason);

// Reads an input file of the user's into *text: a regular file whole, and
// anything else (a pipe, a device) only up to `limit` bytes and up to its
// first byte 0: beyond either it is refused, so that an endless input
// cannot fill memory. Returns false with the reason in *reason.
[[nodiscard]] bool Read_input_file(const std::string& path, std::size_t limit,
                                   std::string* text, std::string* reason);

// The lines of an input file of the user's, read one at a time, so that
// only the line being read is held, whatever the size of the file. The
// bounds of Read_input_file hold: an input that is not a regular file is
// read only up to `limit` bytes and up to its first byte 0. A regular file
// is refused at its first line that holds a byte 0, since such a file is
// not a text. The same lines can be taken from a text in memory, with the
// same check of byte 0.
class Line_reader {
 public:
  // The longest line held: a longer one is cut to its first kLongestLine
  // bytes, followed by "...".
  static constexpr std::size_t kLongestLine = std::size_t{1} << 16;

  Line_reader() = default;
  // The lines of `text`, which must outlive the reader.
  explicit Line_reader(std::string_view text) : text_(text) {}

  // Opens the file at `path`. Returns false with the system's reason in
  // *reason.
  [[nodiscard]] bool Open(const std::string& path, std::size_t limit,
                          std::string* reason);

  // Takes the next line into *line, without its line feed and a carriage
  // return before it; *terminated tells whether a line feed ended it (only
  // the last line can lack one). Returns false at the end, and when the
  // input cannot be read on: then error() tells why.
  bool Next(std::string* line, bool* terminated);

  // Why Next stopped before the end; empty at the end.
  const std::string& error() const { return error_; }
  // The line of error() (the line that holds a byte 0), or 0 when the
  // error is about the whole input.
  long error_line() const { return error_line_; }

 private:
  // Makes unread bytes available in text_; false at the end or on error.
  bool Fill();

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  bool bounded_ = false;  // not a regular file: `limit_` and byte 0 hold
  std::size_t limit_ = 0;
  std::size_t read_ = 0;  // bytes read from the file so far
  std::string buffer_;
  std::string_view text_;  // the unread bytes: of buffer_, or the text
  long line_ = 0;          // lines taken so far
  std::string error_;
  long error_line_ = 0;
};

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

// A file written in pieces as it is made, staged as Staged_file stages a
// whole text: under a temporary name beside its target, renamed into place
// by Commit, and removed when destroyed uncommitted, so that a run that
// stops half way never leaves a half file under the target's name and an
// existing one stays as it was. An existing target that is not a regular
// file is written directly, and one that is the program's standard output
// or error through that stream.
class Streamed_file {
 public:
  Streamed_file() = default;
  Streamed_file(const Streamed_file&) = delete;
  Streamed_file& operator=(const Streamed_file&) = delete;
  ~Streamed_file();

  // Opens the stream that takes the text for `path`: a new temporary file
  // beside it, or `path` itself as above.
  [[nodiscard]] bool Open(const std::string& path, std::string* error);
  // The stream, after Open.
  std::FILE* stream() const { return file_.get(); }
  // Closes the stream and renames the temporary file to the target.
  [[nodiscard]] bool Commit(std::string* error);

 private:
  std::string path_;
  std::string temporary_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
};

}  // namespace qen

#endif  // QEN_FILES_H_
