/*
 * Reads input whole or line by line, and writes output through a temporary file that a rename puts
 * in place of the target. Input that is not a regular file, such as a pipe, is held to a byte
 * limit and refused at a byte 0. Both writers first check whether the path leads to a device, a
 * pipe or the program's own standard stream, and then write straight to it. Otherwise the data
 * reaches the target only at Commit, and a writer destroyed before that removes its temporary
 * file.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/text.h"

namespace qen {

// Appends to what `text` already holds. After a read error the part read so far stays in it.
bool Read_whole_file(const std::string& path, std::string* text,
                     std::string* reason) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    *reason = System_reason(errno);
    return false;
  }
  // A regular file is read straight into a text of its size; whatever it
  // holds beyond that (it grew meanwhile), or all of another file, in
  // blocks.
  struct stat status {};
  if (fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size > 0) {
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    const std::size_t start = text->size();
    text->resize(start + size);
    const std::size_t got =
        std::fread(text->data() + start, 1, size, file.get());
    // Cuts off the unread tail when the file turned out shorter than its reported size.
    text->resize(start + got);
  }
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text->append(buffer, got);
  }
  if (std::ferror(file.get())) {
    *reason = System_reason(errno);
    return false;
  }
  return true;
}

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

// Why an input that is not a regular file is refused.
constexpr char kZeroInStream[] =
    "to nie jest zwykly plik, a odczytane dane zawieraja bajt 0";
std::string Over_limit(std::size_t limit) {
  return Format(
      "to nie jest zwykly plik, a odczytane dane przekraczaja "
      "%zu bajtow",
      limit);
}

// When fstat fails the file counts as regular, so it is read without the limit.
bool Regular(std::FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) != 0 || S_ISREG(status.st_mode);
}

// Reads a file that is not a regular file, up to `limit` bytes and up to
// its first byte 0.
bool Read_bounded(std::FILE* file, std::size_t limit, std::string* text,
                  std::string* error) {
  char buffer[kChunk];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    const std::string_view chunk(buffer, got);
    if (chunk.find('\0') != std::string_view::npos) {
      *error = kZeroInStream;
      return false;
    }
    // Earlier contents of `text` count towards the limit, and reaching it exactly is allowed. With
    // a limit of 100000, a first full block of 65536 bytes passes and a second one, making 131072,
    // is refused before it is appended.
    if (text->size() + got > limit) {
      *error = Over_limit(limit);
      return false;
    }
    text->append(chunk);
  }
  if (std::ferror(file)) {
    *error = System_reason(errno);
    return false;
  }
  return true;
}

}  // namespace

bool Read_input_file(const std::string& path, std::size_t limit,
                     std::string* text, std::string* reason) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    *reason = System_reason(errno);
    return false;
  }
  // What is read from a pipe is gone, so such input must be read through the handle already open.
  // A regular file can be closed and opened again by name, and `limit` does not apply to it.
  if (!Regular(file.get())) {
    return Read_bounded(file.get(), limit, text, reason);
  }
  file.reset();
  return Read_whole_file(path, text, reason);
}

bool Line_reader::Open(const std::string& path, std::size_t limit,
                       std::string* reason) {
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) {
    *reason = System_reason(errno);
    return false;
  }
  bounded_ = !Regular(file_.get());
  limit_ = limit;
  return true;
}

// Loads the next block; false means the end or an error, and `error_` tells which. An error stays
// set and stops every later call. `text_` is a view into `buffer_`, so this may run only once
// `text_` is used up, as Next ensures.
bool Line_reader::Fill() {
  if (!file_ || !error_.empty()) return false;
  buffer_.resize(kChunk);
  const std::size_t got = std::fread(buffer_.data(), 1, kChunk, file_.get());
  if (got == 0) {
    if (std::ferror(file_.get())) error_ = System_reason(errno);
    return false;
  }
  text_ = std::string_view(buffer_.data(), got);
  if (bounded_ && text_.find('\0') != std::string_view::npos) {
    error_ = kZeroInStream;
  } else if (bounded_ && read_ + got > limit_) {
    error_ = Over_limit(limit_);
  }
  read_ += got;
  // Drops the whole block, so no line of a refused block is handed out.
  if (!error_.empty()) text_ = {};
  return error_.empty();
}

// Joins the pieces of a line that spans several blocks. A last line without a line feed is still
// returned, with `terminated` false, while a file ending in a line feed gives no extra empty line.
bool Line_reader::Next(std::string* line, bool* terminated) {
  line->clear();
  bool any = false;       // bytes of this line were read
  bool overflow = false;  // more than kLongestLine + 1 of them
  *terminated = false;
  while (!text_.empty() || Fill()) {
    any = true;
    const std::size_t feed = text_.find('\n');
    const std::string_view part = text_.substr(0, feed);
    // Only the part before the line feed is searched, so lines ahead of the byte 0 in the same
    // block are still delivered.
    if (part.find('\0') != std::string_view::npos) {
      error_ = "plik zawiera bajt 0 - to nie jest plik tekstowy";
      // `line_` counts the lines already returned, so the faulty one is the next.
      error_line_ = line_ + 1;
      text_ = {};
      return false;
    }
    // One byte beyond kLongestLine is kept so that a line of exactly that length followed by "\r"
    // is not taken for too long. The line never grows past this, so the subtraction cannot wrap.
    // The rest of a longer line is read and dropped.
    const std::size_t room = kLongestLine + 1 - line->size();
    line->append(part.substr(0, room));
    overflow = overflow || part.size() > room;
    if (feed != std::string_view::npos) {
      text_.remove_prefix(feed + 1);
      *terminated = true;
      break;
    }
    text_ = {};
  }
  if (!error_.empty() || !any) return false;
  // After an overflow the last byte kept is not the last of the line, so a "\r" there is no line
  // ending.
  if (!overflow && !line->empty() && line->back() == '\r') line->pop_back();
  if (overflow || line->size() > kLongestLine) {
    line->resize(kLongestLine);
    line->append("...");
  }
  ++line_;
  return true;
}

bool Same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ea, eb, eq;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  // Comparing resolved paths also works for files that do not exist yet; the test below finds hard
  // links, which have different paths but are one file.
  if (!ea && !eb && ca == cb) return true;
  return fs::equivalent(a, b, eq) && !eq;
}

namespace {

// Writes all of `text` to `fd`. Returns 0, or the error number.
int Write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress becomes EIO, as repeating it could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The descriptor of the standard output or error when `file` is its file,
// or -1.
int Standard_stream_of(const struct stat& file) {
  // Device and inode together identify a file, whatever name led to it.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat standard;
    if (::fstat(fd, &standard) == 0 && standard.st_dev == file.st_dev &&
        standard.st_ino == file.st_ino) {
      return fd;
    }
  }
  return -1;
}

// Writes `text` to the existing file `path` itself, or through the
// descriptor `standard` unless it is -1. Returns 0, or the error number.
int Write_in_place(const std::string& path, int standard,
                   const std::string& text) {
  if (standard >= 0) {
    std::fflush(nullptr);  // what the program wrote there comes first
    return Write_all(standard, text);
  }
  // Without O_CREAT the target must already exist, and O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error_number = Write_all(fd, text);
  if (::close(fd) != 0 && error_number == 0) return errno;
  return error_number;
}

// Gives the temporary file `fd` the permissions that `path` has, or that a
// new file gets (not the private ones of mkstemp). Returns what fchmod
// returns.
int Give_target_mode(int fd, const std::string& path) {
  // The mask can be read only by setting it, hence the second call that restores it. With a mask
  // of 022 a new file gets 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat existing;
  const mode_t mode = ::stat(path.c_str(), &existing) == 0
                          ? existing.st_mode & 07777
                          : 0666 & ~mask;
  return ::fchmod(fd, mode);
}

}  // namespace

Staged_file::~Staged_file() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool Staged_file::Write(const std::string& path, const std::string& text,
                        std::string* error) {
  struct stat link, target;
  // Looks at the path itself first, then at what it leads to. A link to a regular file that is no
  // standard stream goes on to the temporary file, as does a dangling link.
  if (::lstat(path.c_str(), &link) == 0 && !S_ISREG(link.st_mode) &&
      ::stat(path.c_str(), &target) == 0) {
    const int standard = Standard_stream_of(target);
    if (standard >= 0 || !S_ISREG(target.st_mode)) {
      const int error_number = Write_in_place(path, standard, text);
      if (error_number != 0) {
        *error =
            "nie mozna zapisac pliku (" + System_reason(error_number) + ")";
      }
      return error_number == 0;
    }
  }
  // The temporary file lies beside the target because rename works only within one file system.
  std::string name = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = "nie mozna utworzyc pliku tymczasowego w katalogu pliku (" +
             System_reason(errno) + ")";
    return false;
  }
  path_ = path;
  // Recorded before writing, so the destructor removes the file if a later step fails.
  temporary_ = name;
  int error_number =
      Give_target_mode(fd, path) == 0 ? Write_all(fd, text) : errno;
  bool written = error_number == 0;
  // Some write errors are reported only on closing, so this result counts too.
  if (::close(fd) != 0 && written) {
    written = false;
    error_number = errno;
  }
  if (!written) {
    *error = "nie mozna zapisac pliku tymczasowego " + name + " (" +
             System_reason(error_number) + ")";
    return false;
  }
  return true;
}

Streamed_file::~Streamed_file() {
  file_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool Streamed_file::Open(const std::string& path, std::string* error) {
  path_ = path;
  struct stat link, target;
  int fd = -1;
  if (::lstat(path.c_str(), &link) == 0 && !S_ISREG(link.st_mode) &&
      ::stat(path.c_str(), &target) == 0) {
    const int standard = Standard_stream_of(target);
    if (standard >= 0 || !S_ISREG(target.st_mode)) {
      if (standard >= 0) std::fflush(nullptr);
      // Duplicates the descriptor, so that closing `file_` leaves the program's own standard
      // stream open.
      fd = standard >= 0
               ? ::fcntl(standard, F_DUPFD_CLOEXEC, 0)
               : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        *error = "nie mozna zapisac pliku (" + System_reason(errno) + ")";
        return false;
      }
    }
  }
  // Still -1 here means that no direct target was found.
  if (fd < 0) {
    std::string name = path + ".tmp-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      *error = "nie mozna utworzyc pliku tymczasowego w katalogu pliku (" +
               System_reason(errno) + ")";
      return false;
    }
    temporary_ = name;
    if (Give_target_mode(fd, path) != 0) {
      *error = "nie mozna zapisac pliku tymczasowego " + name + " (" +
               System_reason(errno) + ")";
      ::close(fd);
      return false;
    }
  }
  // From here `file_` owns the descriptor; if fdopen fails it must be closed by hand.
  file_.reset(::fdopen(fd, "wb"));
  if (!file_) {
    *error = "nie mozna zapisac pliku (" + System_reason(errno) + ")";
    ::close(fd);
    return false;
  }
  return true;
}

// Returns false without a message when nothing is open, which includes a second call.
bool Streamed_file::Commit(std::string* error) {
  if (!file_) return false;
  bool written = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
  // The error flag may stem from an earlier write whose errno is gone, so EIO stands in when errno
  // is 0.
  int error_number = written ? 0 : (errno != 0 ? errno : EIO);
  // Released first, so that the stream is closed once and the result of closing can be checked.
  if (std::fclose(file_.release()) != 0 && written) {
    written = false;
    error_number = errno;
  }
  if (!written) {
    *error = (temporary_.empty() ? std::string("nie mozna zapisac pliku (")
                                 : "nie mozna zapisac pliku tymczasowego " +
                                       temporary_ + " (") +
             System_reason(error_number) + ")";
    return false;
  }
  if (temporary_.empty()) return true;  // written directly
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    *error = "nie mozna zapisac pliku (" + System_reason(errno) + ")";
    return false;
  }
  // The name now belongs to no file of ours, and clearing it keeps the destructor from unlinking
  // it.
  temporary_.clear();
  return true;
}

bool Staged_file::Commit(std::string* error) {
  if (temporary_.empty()) return true;  // written directly
  // On failure `temporary_` stays set, so the call can be repeated or the destructor cleans up.
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    *error = "nie mozna zapisac pliku (" + System_reason(errno) + ")";
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace qen
