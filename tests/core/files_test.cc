// Files the tools read, write and leave behind: inputs read whole or line
// by line within their bounds, staged files, written whole or streamed,
// over every kind of existing target (regular files are replaced whole, a
// FIFO or a device, or a link to one, is written as it is, and no
// temporary file is left), and the fuzz runner's private directory.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "run_util.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public qen_test::Run_fixture {
 protected:
  // The names of the files in the directory.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// What a FIFO holds, read without waiting for a writer.
std::string Drain(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

// What Line_reader gives: the lines, "$" after each one that a line feed
// ended, and "error <line>: <text>" when it stopped before the end.
std::string Lines_read(Line_reader& input) {
  std::string lines;
  std::string line;
  bool terminated = false;
  while (input.Next(&line, &terminated)) {
    lines += "[" + line + "]" + (terminated ? "$" : "") + "\n";
  }
  if (!input.error().empty()) {
    lines +=
        "error " + std::to_string(input.error_line()) + ": " + input.error();
  }
  return lines;
}

const char kNotText[] = "plik zawiera bajt 0 - to nie jest plik tekstowy";
const char kZeroInStream[] =
    "to nie jest zwykly plik, a odczytane dane zawieraja bajt 0";

TEST(LineReaderTest, LinesWithoutTheirEndsAndCutWhenLong) {
  const std::size_t longest = Line_reader::kLongestLine;
  struct Case {
    const char* name;
    std::string text;
    std::string lines;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"line feeds and carriage returns", "a\r\n\nb c\r\n",
       "[a]$\n[]$\n[b c]$\n"},
      {"last line without its line feed", "a\nb\r", "[a]$\n[b]\n"},
      {"byte 0 on line 2", std::string("a\nb\0c\nd\n", 8),
       "[a]$\nerror 2: " + std::string(kNotText)},
      {"as long as is held", std::string(longest, 'x') + "\r\nz",
       "[" + std::string(longest, 'x') + "]$\n[z]\n"},
      {"longer", std::string(longest + 1, 'x') + "\nz\n",
       "[" + std::string(longest, 'x') + "...]$\n[z]$\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line_reader input(c.text);
    EXPECT_EQ(Lines_read(input), c.lines);
    // The same from a file, read in pieces.
    qen_test::Scoped_directory dir;
    const std::string path = (dir.path() / "in.txt").string();
    qen_test::Write_file(path, c.text);
    Line_reader file;
    std::string reason;
    ASSERT_TRUE(file.Open(path, 1, &reason)) << reason;
    EXPECT_EQ(Lines_read(file), c.lines);
  }
}

// An input that is not a regular file: a pipe, or a device.
TEST(LineReaderTest, StreamsAreReadWithinTheirBounds) {
  struct Case {
    const char* name;
    std::string text;   // what the pipe holds; none: /dev/zero
    std::size_t limit;  // bytes
    std::string lines;  // as Lines_read shows them
    std::string error;  // of Read_input_file; empty: it reads the text
  };
  const std::string over =
      "to nie jest zwykly plik, a odczytane dane przekraczaja 4 bajtow";
  const Case cases[] = {
      {"up to the limit", "a\nb\n", 4, "[a]$\n[b]$\n", ""},
      {"over the limit", "a\nbc\n", 4, "error 0: " + over, over},
      {"byte 0", std::string("a\n\0", 3), 100,
       "error 0: " + std::string(kZeroInStream), kZeroInStream},
      {"endless zeros", "", 1 << 30, "error 0: " + std::string(kZeroInStream),
       kZeroInStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool whole : {false, true}) {
      std::string path = "/dev/zero";
      int ends[2] = {-1, -1};
      if (!c.text.empty()) {
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], c.text.data(), c.text.size()),
                  static_cast<ssize_t>(c.text.size()));
        ::close(ends[1]);
        path = "/dev/fd/" + std::to_string(ends[0]);
      }
      std::string reason;
      if (whole) {
        std::string text;
        EXPECT_EQ(Read_input_file(path, c.limit, &text, &reason),
                  c.error.empty());
        EXPECT_EQ(reason, c.error);
        if (c.error.empty()) {
          EXPECT_EQ(text, c.text);
        }
      } else {
        Line_reader input;
        ASSERT_TRUE(input.Open(path, c.limit, &reason)) << reason;
        EXPECT_EQ(Lines_read(input), c.lines);
      }
      if (ends[0] >= 0) ::close(ends[0]);
    }
  }
  // A regular file is read whole, whatever the limit and its bytes.
  qen_test::Scoped_directory dir;
  const std::string path = (dir.path() / "in.txt").string();
  const std::string text("a\n\0b\n", 5);
  qen_test::Write_file(path, text);
  std::string read;
  std::string reason;
  EXPECT_TRUE(Read_input_file(path, 1, &read, &reason)) << reason;
  EXPECT_EQ(read, text);
  Line_reader input;
  EXPECT_FALSE(input.Open((dir.path() / "absent").string(), 1, &reason));
  EXPECT_EQ(reason, "nie ma takiego pliku ani katalogu");
}

TEST_F(StagedFileTest, RegularTargetsAreReplacedAndOthersWrittenAsTheyAre) {
  const std::string fifo = (dir_ / "fifo").string();
  const std::string kept = (dir_ / "kept.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Put("kept.txt", "target");
  const auto link_to = [](const std::string& target) {
    return [target](const fs::path& p) { fs::create_symlink(target, p); };
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // the target, or nothing
    fs::file_type after;                        // what it is then
    std::string error;                          // empty: written
  };
  const Case cases[] = {
      {"new file", [](const fs::path&) {}, fs::file_type::regular, ""},
      {"regular file",
       [](const fs::path& p) { qen_test::Write_file(p, "old"); },
       fs::file_type::regular, ""},
      {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
       fs::file_type::fifo, ""},
      {"link to a FIFO", link_to(fifo), fs::file_type::symlink, ""},
      {"link to a character device", link_to("/dev/null"),
       fs::file_type::symlink, ""},
      {"link to a device that is full", link_to("/dev/full"),
       fs::file_type::symlink,
       "nie mozna zapisac pliku (brak miejsca na dysku)"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); },
       fs::file_type::directory, "nie mozna zapisac pliku (to jest katalog)"},
      // The link itself is replaced, as always; what it led to is kept.
      {"link to a regular file", link_to(kept), fs::file_type::regular, ""},
  };
  // The text written whole, or in pieces to a stream.
  const std::function<bool(const fs::path&, std::string*)> writers[] = {
      [](const fs::path& out, std::string* error) {
        Staged_file staged;
        return staged.Write(out.string(), "new\n", error) &&
               staged.Commit(error);
      },
      [](const fs::path& out, std::string* error) {
        Streamed_file streamed;
        if (!streamed.Open(out.string(), error)) return false;
        std::fputs("ne", streamed.stream());
        std::fputs("w\n", streamed.stream());
        return streamed.Commit(error);
      }};
  for (const auto& write : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path out = dir_ / "out";
      c.make(out);
      // A reader of a FIFO, so that writing to it needs no other process.
      const int reader = fs::status(out).type() == fs::file_type::fifo
                             ? ::open(out.c_str(), O_RDONLY | O_NONBLOCK)
                             : -1;
      std::string error;
      EXPECT_EQ(write(out, &error), c.error.empty());
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(fs::symlink_status(out).type(), c.after);
      if (reader >= 0) {
        EXPECT_EQ(Drain(reader), "new\n");
        ::close(reader);
      }
      if (c.after == fs::file_type::regular) {
        EXPECT_EQ(qen_test::Read_file(out), "new\n");
      }
      EXPECT_EQ(qen_test::Read_file(kept), "target");
      // Nothing left beside it.
      EXPECT_EQ(Files(), (std::set<std::string>{"fifo", "kept.txt", "out"}));
      fs::remove(out);
    }
  }
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

// fuzz/run.sh with a stand-in cmake whose targets make their working
// directories in $TMPDIR as the real ones do. However the run ends, the
// temporary folder is left as it was.
TEST_F(StagedFileTest, FuzzRunnerLeavesTheTemporaryFolderAsItWas) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "tmp");
  // A cmake that configures nothing and builds every target as a script
  // that makes a directory in $TMPDIR (and fails when FAIL=run).
  Put("bin/cmake",
      "#!/bin/sh\n"
      "[ \"$1\" = --build ] || exit 0\n"
      "[ \"$FAIL\" = build ] && exit 1\n"
      "mkdir -p \"$2\"\n"
      "for t in config data_file run convert report statistics engine; do\n"
      "  printf '#!/bin/sh\\nmktemp -d \"$TMPDIR/qen-fuzz-XXXXXX\"\\n"
      "[ \"$FAIL\" != run ]\\n' > \"$2/${t}_fuzzer\"\n"
      "  chmod +x \"$2/${t}_fuzzer\"\n"
      "done\n");
  fs::permissions(dir_ / "bin/cmake", fs::perms::owner_all);
  struct Case {
    const char* fail;
    int status;
  };
  for (const Case& c : {Case{"", 0}, Case{"run", 1}, Case{"build", 1}}) {
    SCOPED_TRACE(c.fail);
    const qen_test::Outcome outcome =
        Run(std::string("PATH=\"$PWD/bin:$PATH\" TMPDIR=\"$PWD/tmp\" ") +
            "QEN_FUZZ_DIR=\"$PWD/out\" QEN_FUZZ_JOBS=2 FAIL=" + c.fail +
            " bash '" + QEN_SOURCE_DIR + "/fuzz/run.sh' 1");
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    fs::remove_all(dir_ / "out");
  }
}

}  // namespace
}  // namespace qen
