/*
 * Delivers bytes from a file or a caller's memory block in pieces, where a short count marks the
 * end. The simpler file Open calls all end in the one taking a size limit, the only place that
 * acquires a stream.
 */
#include "core/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Velmar {

FileReader::~FileReader() { Close(); }

bool FileReader::Open(const std::string& path) { return Open(path, "rb"); }

bool FileReader::Open(const std::string& path, const char* mode) {
  // Closing comes before the mode check, so a refused mode also leaves the reader closed. The mode
  // is only checked; the file is opened as "rb" regardless.
  Close();
  // Only the reading modes: "r" and the letters that qualify it.
  if (mode == nullptr || mode[0] != 'r' || std::strpbrk(mode, "wa+") != nullptr) return false;
  std::string why;
  return Open(path, kAnySize, why);
}

bool FileReader::Open(const std::string& path, uint64_t maxBytes, std::string& why, FileReadResult* result) {
  Close();
  // A C path would be cut off at an embedded zero byte and name another file.
  if (path.empty() || path.find('\0') != std::string::npos) {
    why = std::strerror(ENOENT);
    if (result != nullptr) *result = FileReadResult::kUnreadable;
    return false;
  }
  const int fd = OpenFileForReading(path, maxBytes, why, result);
  if (fd < 0) return false;
  // The descriptor is closed on exec already, so that programs we start (the
  // relaunch after an update) do not inherit it.
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    // errno is read before close, which may overwrite it.
    why = std::strerror(errno);
    if (result != nullptr) *result = FileReadResult::kUnreadable;
    close(fd);
    return false;
  }
  file_ = f;
  return true;
}

void FileReader::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

int32_t FileReader::Read(void* dst, int32_t length) {
  if (file_ == nullptr || dst == nullptr || length <= 0) return 0;
  return static_cast<int32_t>(std::fread(dst, 1, static_cast<size_t>(length), file_));
}

int32_t MemReader::Read(void* dst, int32_t length) {
  if (dst == nullptr || length <= 0 || data_ == nullptr) return 0;
  if (position_ < 0) position_ = 0;
  if (position_ >= size_) return 0;
  // Comparing with the remaining bytes avoids overflowing position_ + length.
  const int32_t count = length < size_ - position_ ? length : size_ - position_;
  std::memcpy(dst, data_ + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

}  // namespace Velmar
