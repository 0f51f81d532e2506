// The result file as a sink of exact texts. Every line of the result file is
// part of the program's interface: writers pass the printf formats they are
// given and nothing else. A sink either writes to an open file, through a
// large buffer, or keeps everything in memory for tests.
#ifndef QEN_OUTPUT_H_
#define QEN_OUTPUT_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace qen {

class Sink {
 public:
  // A sink that keeps what is written; text() returns it.
  Sink() = default;
  // A sink that writes to `file`, which stays owned by the caller.
  explicit Sink(std::FILE* file) : file_(file) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { Flush(); }

  void Write(std::string_view text);
  void Put(char c) { Write(std::string_view(&c, 1)); }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Hands the buffered text to the file. Returns false once any write to
  // the file has failed.
  bool Flush();
  bool ok() const { return ok_; }
  // The errno of the first failed write.
  int error_number() const { return error_number_; }
  // Forgets the file, which the caller is about to close.
  void Detach() { file_ = nullptr; }

  // Everything written so far (memory sinks only).
  const std::string& text() const { return buffer_; }

 private:
  void Fail();

  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool ok_ = true;
  int error_number_ = 0;
};

}  // namespace qen

#endif  // QEN_OUTPUT_H_
