#pragma once

// A folder of the fuzz process's own under the temporary folder, made on
// first use and removed at exit, for targets whose code under test reads
// files: they get their input written there, and the data folder
// (PELORIN_HOME) points there, never at the user's. Unless TMPDIR names the
// temporary folder, it is the memory-backed /dev/shm where there is one: the
// targets write and sync files for every input, which on a disk costs far
// more than the work under test.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace Velmar::fuzzing {

inline const std::string& FuzzHome() {
  // Never destroyed: the exit handler that removes the folder still reads it.
  static const std::string* const home = [] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
    auto* path = new std::string((base / "pelorin-fuzz-XXXXXX").string());
    if (::mkdtemp(path->data()) == nullptr) std::abort();
    ::setenv("PELORIN_HOME", path->c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzHome(), ignored);
    });
    return path;
  }();
  return *home;
}

// Writes bytes to a file under the fuzz home and returns its path.
inline std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzHome() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
  return path;
}

}  // namespace Velmar::fuzzing
