/*
 * Moves whole files between disk and byte vectors, in binary mode so that no line ending is
 * translated.
 */
#pragma once

// Temporary folders and environment overrides for the storage tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace Velmar::storage_test {

using testdata::ScopedEnv;
using testdata::TempFolder;

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates, so nothing of a longer earlier file remains.
inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace Velmar::storage_test
