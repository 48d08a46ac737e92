/*
 * Turns little-endian bytes into integers, floats and length-prefixed names, and appends the same
 * encodings to a vector. The signed and float readers go through the unsigned or 32-bit ones, so
 * the bounds check and the advance of pos_ sit in few places. ReadExact and ReadI32 work on a
 * stream instead: they loop over short reads, and what a failed call has consumed is not put back.
 */
#include "s52/byte_cursor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/reader.h"

namespace Velmar {

bool ByteCursor::U8(uint8_t& v) {
  if (remaining() < 1) return false;
  v = bytes_[pos_++];
  return true;
}

bool ByteCursor::I8(int8_t& v) {
  uint8_t u = 0;
  if (!U8(u)) return false;
  v = static_cast<int8_t>(u);
  return true;
}

bool ByteCursor::U16(uint16_t& v) {
  if (remaining() < 2) return false;
  v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
  pos_ += 2;
  return true;
}

bool ByteCursor::I16(int16_t& v) {
  uint16_t u = 0;
  if (!U16(u)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool ByteCursor::I32(int32_t& v) {
  if (remaining() < 4) return false;
  // Each byte is widened to uint32_t first: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would not fit.
  const uint32_t u = uint32_t(bytes_[pos_]) | (uint32_t(bytes_[pos_ + 1]) << 8) | (uint32_t(bytes_[pos_ + 2]) << 16) |
                     (uint32_t(bytes_[pos_ + 3]) << 24);
  v = static_cast<int32_t>(u);
  pos_ += 4;
  return true;
}

bool ByteCursor::F32(float& v) {
  int32_t bits = 0;
  if (!I32(bits)) return false;
  v = std::bit_cast<float>(bits);
  return true;
}

bool ByteCursor::Bytes(size_t n, std::string& out) {
  // Comparing n with what remains, not pos_ + n with the size, cannot overflow for a huge n.
  if (remaining() < n) return false;
  out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
  pos_ += n;
  return true;
}

bool ByteCursor::Bytes(size_t n, std::vector<uint8_t>& out) {
  if (remaining() < n) return false;
  out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
             bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
  pos_ += n;
  return true;
}

bool ByteCursor::Name(std::string& out) {
  const size_t start = pos_;
  uint16_t n = 0;
  if (!U16(n)) return false;
  if (!Bytes(n, out)) {
    // U16 has already moved past the count, so a name whose bytes do not fit must step back over
    // it.
    pos_ = start;
    return false;
  }
  return true;
}

void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutI16(std::vector<uint8_t>& out, int16_t v) { PutU16(out, static_cast<uint16_t>(v)); }

void PutI32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float v) { PutI32(out, std::bit_cast<int32_t>(v)); }

void PutName(std::vector<uint8_t>& out, std::string_view name) {
  // A name of 65540 bytes gives n = 4; the count and the insert below share this n, so they agree.
  const uint16_t n = static_cast<uint16_t>(name.size());
  PutU16(out, n);
  out.insert(out.end(), name.begin(), name.begin() + n);
}

bool ReadExact(IReader& reader, size_t n, std::vector<uint8_t>& out) {
  // Grown in steps so that a length field of 2 GB over a 100-byte source
  // costs no more than the bytes that actually arrive.
  constexpr size_t kStep = 64 << 10;
  out.clear();
  while (out.size() < n) {
    const size_t want = std::min(kStep, n - out.size());
    const size_t have = out.size();
    out.resize(have + want);
    const int32_t got = reader.Read(out.data() + have, static_cast<int32_t>(want));
    if (got <= 0 || static_cast<size_t>(got) > want) {
      out.clear();
      return false;
    }
    // Drops the unfilled tail so that out.size() counts bytes received: 100 bytes got of 65536
    // asked leave size 100, and the next read starts there.
    out.resize(have + static_cast<size_t>(got));
  }
  return true;
}

bool ReadI32(IReader& reader, int32_t& v) {
  uint8_t b[4];
  size_t have = 0;
  while (have < 4) {
    const int32_t got = reader.Read(b + have, static_cast<int32_t>(4 - have));
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  v = static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
  return true;
}

}  // namespace Velmar
