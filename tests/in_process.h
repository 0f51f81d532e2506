// Running the program in-process in a directory, with a chosen evaluation.
#ifndef QEN_TESTS_IN_PROCESS_H_
#define QEN_TESTS_IN_PROCESS_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver.h"

namespace qen_test {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Result {
  int status;
  std::string file;
  std::string console;
};

// Sets an environment variable for as long as it lives.
class Scoped_setting {
 public:
  Scoped_setting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~Scoped_setting() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Scoped_setting(const Scoped_setting&) = delete;
  Scoped_setting& operator=(const Scoped_setting&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Runs `qen data.txt result.txt` in `dir`, literally or with the fast
// evaluation on `threads` threads.
inline Result Run_in(const fs::path& dir, bool literal, int threads) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  std::FILE* console = std::tmpfile();
  std::FILE* warnings = std::tmpfile();
  qen::Run_options options;
  options.evaluation = literal ? qen::Evaluation_choice::literal
                               : qen::Evaluation_choice::automatic;
  options.threads = threads;
  Result result;
  result.status =
      qen::Run({"data.txt", "result.txt"}, console, warnings, options);
  std::fflush(console);
  std::rewind(console);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, console)) > 0) {
    result.console.append(buffer, got);
  }
  std::fclose(console);
  std::fclose(warnings);
  result.file = Read("result.txt");
  fs::current_path(before);
  return result;
}

}  // namespace qen_test

#endif  // QEN_TESTS_IN_PROCESS_H_
