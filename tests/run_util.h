// Whole runs of the program as a process, each in a fresh temporary
// directory, for the tests that check what a run writes.
#ifndef QEN_TESTS_RUN_UTIL_H_
#define QEN_TESTS_RUN_UTIL_H_

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scoped_directory.h"

namespace qen_test {

namespace fs = std::filesystem;

inline const std::string kBanner =
    "Program QEN - implementacja algorytmow QEN1, QEN2, QEN3 i QEN4\n"
    "Wersja 2.0 (beta)\n"
    "\n";

inline std::string Read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void Write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A qen.cfg with every field given by number (1..22); fields not given are
// off or 0, and field 21 (detail lines) is on unless given.
inline std::string Config(std::map<int, std::string> fields) {
  if (!fields.count(21)) fields[21] = "+";
  std::string text;
  for (int field = 1; field <= 22; ++field) {
    const auto it = fields.find(field);
    text += "field " + std::to_string(field) + " [" +
            (it == fields.end() ? std::string("-") : it->second) + "]\n";
  }
  return text;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program as a process in a fresh temporary directory.
class Run_fixture : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& text) {
    Write_file(dir_ / name, text);
  }
  std::string Get(const std::string& name) const {
    return Read_file(dir_ / name);
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }

  // Runs the shell command `command` in the directory, with standard input
  // empty, and returns its exit status and what it printed.
  Outcome Run(const std::string& command) const {
    const std::string full = "cd '" + dir_.string() + "' && " + command +
                             " >stdout.txt 2>stderr.txt </dev/null";
    Outcome outcome;
    const int raw = std::system(full.c_str());
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = Get("stdout.txt");
    outcome.err = Get("stderr.txt");
    fs::remove(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    return outcome;
  }

  // Runs qen with `arguments` (already quoted) in the directory.
  Outcome Qen(const std::string& arguments) const {
    return Run(std::string("'") + QEN_BINARY + "' " + arguments);
  }

  // The names in the directory that begin with `prefix`, sorted.
  std::vector<std::string> Files_starting(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void Expect_no_temporary_files() const {
    for (const char* name : {"set1.txt", "set2.txt", "set3.txt"}) {
      EXPECT_FALSE(Exists(name)) << name;
    }
  }

  const qen_test::Scoped_directory scoped_{"qen-run"};
  const fs::path dir_ = scoped_.path();
};

// The declaration of the decision attribute `class` with the classes c0 to
// c<classes - 1>, and the head of the examples.
inline std::string Class_declaration(int classes) {
  std::string text = "class: [";
  for (int c = 0; c < classes; ++c)
    text += (c ? ", c" : "c") + std::to_string(c);
  return text + "]\n**EXAMPLES\n";
}

// A data file of `n` examples with one nominal attribute and two classes.
inline std::string Numbered_data(int n) {
  std::string text =
      "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nclass: [x, y]\n"
      "**EXAMPLES\n";
  for (int i = 1; i <= n; ++i) text += i % 2 ? "a, x\n" : "b, y\n";
  return text;
}

inline std::vector<std::string> Lines_starting(const std::string& text,
                                               const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The end of every failure report, after its error line.
inline const std::string kStopped = kBanner + "PROGRAM zatrzymany!\n";

// A small data file that runs cleanly, and settings that run Qen1 on it
// with the standard similarity and 2-fold cross validation.
inline const std::string kGood =
    "**ATTRIBUTES\ndecision: class\nkey: [a, b]\nsize: (continuous)\n"
    "class: [x, y]\n**EXAMPLES\na, 1, x\nb, 2, y\na, 3, x\nb, 4, y\n";
inline const std::string kRunAll =
    Config({{1, "+"}, {5, "+"}, {9, "1"}, {17, "+"}, {18, "2"}});

inline std::string Head(const std::string& data, const std::string& result) {
  return kBanner + "Plik zrodlowy: " + data + "\nPlik wynikowy: " + result +
         "\n\n";
}

}  // namespace qen_test

#endif  // QEN_TESTS_RUN_UTIL_H_
