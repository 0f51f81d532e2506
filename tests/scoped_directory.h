// A fresh directory under the temporary folder, removed with everything in
// it when the object goes, however the test that made it ends. Asked for
// `in_memory`, it is made in /dev/shm when there is one and TMPDIR names no
// folder: for the tests that run the program many times over small files,
// whose temporary files then cost no disk.
#ifndef QEN_TESTS_SCOPED_DIRECTORY_H_
#define QEN_TESTS_SCOPED_DIRECTORY_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qen_test {

class Scoped_directory {
 public:
  explicit Scoped_directory(const std::string& prefix = "qen-test",
                            bool in_memory = false) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    const char* chosen = getenv("TMPDIR");
    if (in_memory && (chosen == nullptr || *chosen == '\0') &&
        std::filesystem::is_directory("/dev/shm", ec) &&
        access("/dev/shm", W_OK) == 0) {
      base = "/dev/shm";
    }
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~Scoped_directory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scoped_directory(const Scoped_directory&) = delete;
  Scoped_directory& operator=(const Scoped_directory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qen_test

#endif  // QEN_TESTS_SCOPED_DIRECTORY_H_
