// What the fuzz targets that run qen in-process share: a private working
// directory for qen's temporary files, and whole files written there.
#ifndef QEN_FUZZ_FUZZ_UTIL_H_
#define QEN_FUZZ_FUZZ_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qen_fuzz {

// Makes a new directory qen-fuzz-XXXXXX in the system's temporary folder
// ($TMPDIR, else /tmp; fuzz/run.sh gives each run one of its own and
// removes it at the end) and makes it the working directory.
inline bool Enter_private_directory() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  std::string pattern = (folder / "qen-fuzz-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr && chdir(pattern.c_str()) == 0;
}

inline void Write(const char* name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// Whether qen left one of its temporary files behind.
inline bool Temporary_file_left() {
  for (const char* name : {"set1.txt", "set2.txt", "set3.txt"}) {
    if (std::filesystem::exists(name)) return true;
  }
  return false;
}

}  // namespace qen_fuzz

#endif  // QEN_FUZZ_FUZZ_UTIL_H_
