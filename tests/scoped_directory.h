// A fresh directory under the temporary folder, removed with everything in
// it when the object goes, however the test that made it ends.
#ifndef QEN_TESTS_SCOPED_DIRECTORY_H_
#define QEN_TESTS_SCOPED_DIRECTORY_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qen_test {

class Scoped_directory {
 public:
  explicit Scoped_directory(const std::string& prefix = "qen-test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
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
