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

#include "run/driver.h"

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

// Runs `qen data.txt result.txt` in `dir` with `options`; with
// `predictions`, the run writes predictions.csv, which is read and removed,
// and without, none whatever the environment says.
inline Result Run_with(const fs::path& dir, qen::Run_options options,
                       bool predictions = false) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  std::FILE* console = std::tmpfile();
  std::FILE* warnings = std::tmpfile();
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

// The same, literally or with the fast evaluation on `threads` threads
// (its other settings as the environment says).
inline Result Run_in(const fs::path& dir, bool literal, int threads,
                     bool predictions = false) {
  qen::Run_options options;
  options.evaluation = literal ? qen::Evaluation_choice::literal
                               : qen::Evaluation_choice::automatic;
  options.threads = threads;
  return Run_with(dir, options, predictions);
}

// The ways of working of the fast evaluation with one kernel form: the
// index never used, used as by default and used on every CD, each on one
// thread and on three, where even the smallest CD's classifications are
// split over the threads. All of them write the same bytes.
inline std::vector<qen::Run_options> Fast_ways(qen::Kernel_form kernel) {
  std::vector<qen::Run_options> ways;
  for (const qen::Index_use index :
       {qen::Index_use::kOff, qen::Index_use::kLarge, qen::Index_use::kAll}) {
    for (const int threads : {1, 3}) {
      qen::Run_options way;
      way.evaluation = qen::Evaluation_choice::automatic;
      way.kernel = kernel;
      way.index = index;
      way.threads = threads;
      way.split_cd = threads > 1 ? 1 : 0;
      ways.push_back(way);
    }
  }
  return ways;
}

inline std::string Way_name(const qen::Run_options& way) {
  const char* index[] = {"index off", "index as by default", "index on all"};
  return std::string(*way.kernel == qen::Kernel_form::kScalar ? "scalar"
                                                              : "AVX2") +
         ", " + index[static_cast<int>(*way.index)] + ", " +
         std::to_string(way.threads) + " threads";
}

// Runs data.txt and qen.cfg of `dir` in each of the fast ways of `kernel`,
// writing predictions, and returns the first way whose exit status,
// console, result file or predictions differ from `literal` (a literal run
// with predictions), with what differs; empty when none does.
inline std::string Ways_disagree(const fs::path& dir, const Result& literal,
                                 qen::Kernel_form kernel) {
  for (const qen::Run_options& way : Fast_ways(kernel)) {
    const Result fast = Run_with(dir, way, true);
    const char* differs = fast.status != literal.status     ? "status"
                          : fast.console != literal.console ? "console"
                          : fast.file != literal.file       ? "result file"
                          : fast.predictions != literal.predictions
                              ? "predictions"
                              : nullptr;
    if (differs != nullptr) return Way_name(way) + ": " + differs;
  }
  return "";
}

// The same, against a literal run of its own.
inline std::string Ways_disagree(const fs::path& dir, qen::Kernel_form kernel) {
  return Ways_disagree(dir, Run_in(dir, true, 1, true), kernel);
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
