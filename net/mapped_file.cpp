#include "net/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "core/file_util.h"
#include "core/text_util.h"

namespace Velmar {

bool MappedFile::Open(const std::string& path) {
  Close();
  // Only a path that converts cleanly is opened, as for every wide-path call.
  if (ToWide(path).empty()) return false;
  std::string why;
  const int fd = OpenFileForReading(path, kAnySize, why);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  fileSize_ = static_cast<int64_t>(st.st_size);
  return true;
}

bool MappedFile::Map() {
  Unmap();
  if (fd_ < 0 || fileSize_ <= 0) return false;
  const auto size = static_cast<uint64_t>(fileSize_);
  if (sizeLimit != 0 && size > sizeLimit) return false;
  // The view size is 32-bit: a larger file cannot be viewed whole.
  if (size > std::numeric_limits<uint32_t>::max()) return false;
  void* view = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd_, 0);
  if (view == MAP_FAILED) return false;
  view_ = static_cast<const uint8_t*>(view);
  viewSize_ = static_cast<uint32_t>(size);
  return true;
}

void MappedFile::Unmap() {
  if (view_ != nullptr) ::munmap(const_cast<uint8_t*>(view_), viewSize_);
  view_ = nullptr;
  viewSize_ = 0;
}

void MappedFile::Close() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileSize_ = -1;
}

}  // namespace Velmar
