#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_util.h"

namespace Velmar {

// A source of bytes read from the front: a file or a block of memory. The file
// formats (presentation library, dictionary, chart catalogue, downloads) read
// through it so they do not care where their bytes live.
class IReader {
 public:
  virtual ~IReader() = default;
  // Opens the source named by a UTF-8 path; returns whether it is open.
  virtual bool Open(const std::string& path) = 0;
  virtual void Close() = 0;
  // Copies up to `length` bytes into `dst`; returns how many were delivered
  // (0 at the end, on error, or for a null destination or length <= 0).
  virtual int32_t Read(void* dst, int32_t length) = 0;
  virtual bool IsOpen() const = 0;
};

// Reads a file through the C runtime's buffered stream. Owns the stream and
// closes it on Close, on a new Open and in the destructor. Files are opened
// as OpenFileForReading opens them (core/file_util.h): a pipe, a device or a
// folder in the file's place is refused at once, never waited on.
class FileReader : public IReader {
 public:
  FileReader() = default;
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens the file for binary reading (mode "rb").
  bool Open(const std::string& path) override;
  // Opens the file with the given C-runtime mode text; any open file is closed
  // first. Only reading modes open ("r", "rb", "rt"): a reader never creates,
  // truncates or writes the file.
  bool Open(const std::string& path, const char* mode);
  // Opens the file for binary reading when it holds at most maxBytes; false,
  // with why in OpenFileForReading's words (and result, when given), when not.
  bool Open(const std::string& path, uint64_t maxBytes, std::string& why, FileReadResult* result = nullptr);
  void Close() override;
  // A short count means the end of the file or a read error.
  int32_t Read(void* dst, int32_t length) override;
  bool IsOpen() const override { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

// Reads a block of memory it does not own; the block must outlive the reader.
// It is given its block when built, so Open always fails and Close does nothing.
class MemReader : public IReader {
 public:
  MemReader() = default;
  MemReader(const void* data, int32_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool Open(const std::string& path) override { return false; }
  void Close() override {}
  int32_t Read(void* dst, int32_t length) override;
  bool IsOpen() const override { return data_ != nullptr && size_ > 0; }

 private:
  const uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;  // next byte to deliver
};

}  // namespace Velmar
