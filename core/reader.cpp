#include "core/reader.h"

#include <sys/stat.h>

#include <cstring>

namespace Velmar {

FileReader::~FileReader() { Close(); }

bool FileReader::Open(const std::string& path) { return Open(path, "rb"); }

bool FileReader::Open(const std::string& path, const char* mode) {
  Close();
  if (path.empty() || mode == nullptr || path.find('\0') != std::string::npos) return false;
  // 'e' keeps the descriptor out of programs we start (the relaunch after an
  // update), as handles opened by the C runtime are not inherited there either.
  std::string fullMode(mode);
  if (fullMode.find('e') == std::string::npos) fullMode += 'e';
  std::FILE* f = std::fopen(path.c_str(), fullMode.c_str());
  if (f == nullptr) return false;
  // The C library here opens a folder for reading without complaint and only
  // fails the reads; the reader treats it as the missing file it is.
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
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
  const int32_t count = length < size_ - position_ ? length : size_ - position_;
  std::memcpy(dst, data_ + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

}  // namespace Velmar
