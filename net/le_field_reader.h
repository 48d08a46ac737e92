#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The writer's side of the same fields: appends value's low `bytes` bytes,
// least significant first.
inline void AppendLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends the low 16 bits of text's length and that many of its bytes, as
// Text16 reads them.
inline void AppendText16(std::vector<uint8_t>& out, const std::string& text) {
  const auto n = static_cast<uint16_t>(text.size());
  AppendLe(out, n, 2);
  out.insert(out.end(), text.begin(), text.begin() + n);
}

}  // namespace Velmar
