#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace Velmar {

// Reads little-endian fields from bytes[pos..end); every read checks what
// remains first, and once one fails all later ones fail too.
class BoundedReader {
 public:
  BoundedReader(std::span<const uint8_t> bytes, size_t pos) : bytes_(bytes), pos_(pos) { ok_ = pos <= bytes.size(); }

  template <class T>
  T Le() {
    uint64_t v = 0;
    if (!Fits(sizeof(T))) return T{};
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += sizeof(T);
    return static_cast<T>(v);
  }

  void Skip(size_t n) {
    if (Fits(n)) pos_ += n;
  }

  // Reads an 8-bit length and that many bytes, keeping at most `keep` of them
  // in out (NUL-terminated; out holds keep + 1 bytes).
  void Text(char* out, size_t keep) {
    std::memset(out, 0, keep + 1);
    const size_t n = Le<uint8_t>();
    if (!Fits(n)) return;
    std::memcpy(out, bytes_.data() + pos_, n < keep ? n : keep);
    pos_ += n;
  }

  // Reads n bytes as characters; empty when they do not fit.
  std::string_view Chars(size_t n) {
    if (!Fits(n)) return {};
    const std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }

 private:
  bool Fits(size_t n) {
    if (ok_ && bytes_.size() - pos_ >= n) return true;
    ok_ = false;
    return false;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_;
  bool ok_ = true;
};

}  // namespace Velmar
