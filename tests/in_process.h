// Running the program in-process in a directory, with a chosen evaluation.
#ifndef QEN_TESTS_IN_PROCESS_H_
#define QEN_TESTS_IN_PROCESS_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  std::string warnings;
  std::string predictions;  // the predictions file, when asked for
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

// What was written to `file`, which is then closed.
inline std::string Drain(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// Runs `qen data.txt result.txt` in `dir`, literally or with the fast
// evaluation on `threads` threads; with `predictions`, the run writes
// predictions.csv, which is read and removed, and without, none whatever
// the environment says.
inline Result Run_in(const fs::path& dir, bool literal, int threads,
                     bool predictions = false) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  std::FILE* console = std::tmpfile();
  std::FILE* warnings = std::tmpfile();
  qen::Run_options options;
  options.evaluation = literal ? qen::Evaluation_choice::literal
                               : qen::Evaluation_choice::automatic;
  options.threads = threads;
  options.predictions = predictions ? "predictions.csv" : "";
  Result result;
  result.status =
      qen::Run({"data.txt", "result.txt"}, console, warnings, options);
  result.console = Drain(console);
  result.warnings = Drain(warnings);
  result.file = Read("result.txt");
  if (predictions) {
    result.predictions = Read("predictions.csv");
    fs::remove("predictions.csv");
  }
  fs::current_path(before);
  return result;
}

// Checks the rows of a predictions file against themselves (the header,
// eleven fields, the verdict 1 exactly when the predicted class is the
// example's class, no predicted class nor similarity without a CD) and,
// when the result file holds its detail lines, against the test trace
// lines ("S:%f - C:%s WE:%s", in the same order, one for each row of a
// non-empty CD). Returns what disagrees first, or nothing. Fields hold no
// commas here.
inline std::string Rows_disagree(const std::string& result,
                                 const std::string& predictions) {
  std::istringstream rows(predictions);
  std::istringstream lines(result);
  std::string row;
  std::string line;
  const bool traced =
      result.find("---------testowanie CD-------------") != std::string::npos;
  if (!std::getline(rows, row) ||
      row !=
          "algorytm,podobienstwo,metoda,podzial,przypadek,klasa,"
          "przewidziana,poprawna,podobienstwo_max,remis,remis_klas") {
    return "header: " + row;
  }
  while (std::getline(rows, row)) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t at; (at = row.find(',', from)) != std::string::npos;
         from = at + 1) {
      f.push_back(row.substr(from, at - from));
    }
    f.push_back(row.substr(from));
    if (f.size() != 11) return "fields: " + row;
    if ((f[7] == "1") != (f[6] == f[5]) || (f[7] != "0" && f[7] != "1")) {
      return "verdict: " + row;
    }
    if (f[8].empty()) {
      if (!f[6].empty() || f[9] != "0" || f[10] != "0")
        return "empty CD: " + row;
      continue;
    }
    if (f[9] == "0" || (f[9] == "1" && f[10] != "0")) return "tie: " + row;
    if (!traced) continue;
    do {
      if (!std::getline(lines, line)) return "no trace line for " + row;
    } while (line.rfind("S:", 0) != 0);
    const std::string expected =
        "S:" + f[8] + " - C:" + (f[7] == "1" ? "correct" : "incorrect") +
        " WE:" + f[5];
    if (line != expected) return "trace " + line + " for " + row;
  }
  while (std::getline(lines, line)) {
    if (line.rfind("S:", 0) == 0) return "no row for " + line;
  }
  return "";
}

}  // namespace qen_test

#endif  // QEN_TESTS_IN_PROCESS_H_
