/*
 * Reads whole files into strings, tells whether two paths lead to one file, and replaces a file in
 * two steps. Write puts the text in a temporary file beside the target, and Commit renames that
 * file over the target. The target keeps its old contents until Commit succeeds, and the
 * destructor deletes a temporary file that was not committed.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "text.h"

namespace qen {

// The bytes are appended to *text, which is not cleared first; what was read before a failure
// stays in it.
bool Read_whole_file(const std::string& path, std::string* text,
                     std::string* reason) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    *reason = System_reason(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text->append(buffer, got);
  }
  // fread returns 0 both at the end of the file and on an error, so only ferror tells them apart.
  if (std::ferror(file.get())) {
    *reason = System_reason(errno);
    return false;
  }
  return true;
}

bool Same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ea, eb, eq;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  // Equal canonical paths settle it even when the file does not exist yet; equivalent below also
  // finds hard links, but needs existing files.
  if (!ea && !eb && ca == cb) return true;
  return fs::equivalent(a, b, eq) && !eq;
}

Staged_file::~Staged_file() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool Staged_file::Write(const std::string& path, const std::string& text,
                        std::string* error) {
  // The same directory keeps the rename in Commit within one file system.
  std::string name = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = "nie mozna utworzyc pliku tymczasowego w katalogu pliku (" +
             System_reason(errno) + ")";
    return false;
  }
  path_ = path;
  // Recorded before the writing starts, so that the destructor removes the file after a failure
  // too.
  temporary_ = name;
  // The permissions a new file gets, not the private ones of mkstemp.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat existing;
  const mode_t mode = ::stat(path.c_str(), &existing) == 0
                          ? existing.st_mode & 07777
                          : 0666 & ~mask;
  bool written = ::fchmod(fd, mode) == 0;
  int error_number = written ? 0 : errno;
  std::size_t done = 0;
  while (written && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      // A write of 0 bytes sets no errno, so EIO stands in.
      error_number = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error; an earlier error is kept.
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

bool Staged_file::Commit(std::string* error) {
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    *error = "nie mozna zapisac pliku (" + System_reason(errno) + ")";
    return false;
  }
  // The name no longer exists after the rename, so the destructor must have nothing to unlink.
  temporary_.clear();
  return true;
}

}  // namespace qen
