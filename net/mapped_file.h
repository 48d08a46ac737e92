#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

// A read-only memory view of a whole file. Open opens the file and reads its
// size; Map makes the view. The object owns the descriptor and the view and
// releases both on Close and in its destructor.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens the file at the UTF-8 path for reading (closing any earlier one),
  // as OpenFileForReading opens it. Returns false, with fileSize() -1, for an
  // invalid path or a file that cannot be opened; folders, pipes and devices
  // are refused, never waited on.
  bool Open(const std::string& path);
  // Maps the whole file. Returns false without an open file, for an empty file
  // (nothing can be mapped) or for a size above a non-zero sizeLimit.
  bool Map();
  void Close();

  const uint8_t* data() const { return view_; }
  uint32_t viewSize() const { return viewSize_; }
  // -1 while no file is open.
  int64_t fileSize() const { return fileSize_; }

  // 0 means no limit.
  uint64_t sizeLimit = 0;

 private:
  void Unmap();

  int fd_ = -1;
  int64_t fileSize_ = -1;
  const uint8_t* view_ = nullptr;
  uint32_t viewSize_ = 0;
};

}  // namespace Velmar
