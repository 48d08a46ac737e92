#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velmar {

// Reads little-endian fields from the front of a block it does not own; every
// read checks what remains first and leaves the position alone when the field
// does not fit.
class LeFieldReader {
 public:
  LeFieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Reads an unsigned value of `bytes` bytes (at most 8).
  bool Le(uint64_t& value, int bytes) {
    if (size_ - pos_ < static_cast<size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += static_cast<size_t>(bytes);
    return true;
  }

  // Reads a 16-bit length and that many bytes of text.
  bool Text16(std::string& text) {
    uint64_t n = 0;
    if (!Le(n, 2) || size_ - pos_ < n) return false;
    text.assign(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace Velmar
