#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::VBE {

// The compact binary encoding of every cloud message and cloud cache record.
// A value is one header byte (type in the top three bits, info in the low
// five) and what follows it; multi-byte numbers are little-endian.
enum Type : uint8_t {
  kNil = 0,
  kBool = 1,
  kInt = 2,    // signed, zigzag form
  kUInt = 3,   // unsigned
  kText = 4,   // UTF-8 bytes
  kBytes = 5,  // arbitrary bytes
  kArray = 6,  // concatenated element encodings
};

// Info values of the header: integers up to 23 stand in the header itself
// (info = value + 8); lengths up to 30 too; info 31 announces a LEB128 length.
inline constexpr uint8_t kImmediateBase = 8;
inline constexpr uint8_t kLongLength = 31;

// A non-owning byte range read as the one value at its start. The length is
// what is available from the header on and may run past the value's own
// encoding (only the first value is read). Every reader stays inside the
// range and answers false, 0 or the empty Slice for a value of another type,
// a malformed header or a value that does not fit.
class Slice {
 public:
  Slice() = default;
  Slice(const uint8_t* data, uint32_t length) : data_(length ? data : nullptr), length_(data ? length : 0) {}

  const uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }
  bool empty() const { return data_ == nullptr || length_ == 0; }

  // True exactly when the value is complete and of that type.
  bool IsInt() const;
  bool IsUInt() const;
  bool IsText() const;
  bool IsBytes() const;
  bool IsArray() const;

  // Returns a bool as 0 or 1, an integer as its value (reinterpreted between
  // signed and unsigned); anything else gives 0.
  int64_t GetInt() const;
  uint64_t GetUInt() const;
  // Returns the truth of any complete value: a bool as stored, a non-zero
  // integer, a non-empty text, bytes or array; false for nil and bad values.
  bool GetBool() const;
  // Returns the payload of a complete text (bytes) value; the empty Slice
  // otherwise and for an empty payload.
  Slice GetText() const;
  Slice GetBytes() const;
  // Returns a copy of the whole range.
  std::vector<uint8_t> ToBytes() const;

 private:
  Slice PayloadOf(Type type) const;

  const uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
};

enum class MeasureStatus : uint8_t { kComplete, kIncomplete, kMalformed };

struct Measured {
  MeasureStatus status = MeasureStatus::kIncomplete;
  uint32_t size = 0;  // the encoded size; meaningful when complete
};

// The parts of a value's header. payloadOffset counts the header byte and any
// LEB128 length bytes; for an integer, payloadLength is the count of value
// bytes after the header (0 for an immediate).
struct Header {
  Type type = kNil;
  uint8_t info = 0;
  uint32_t payloadOffset = 1;
  uint32_t payloadLength = 0;
};

// Returns the encoded size of the value at the start of the Slice: complete,
// incomplete (more bytes are needed; also the empty Slice) or malformed (a
// header of 0xE0 up, nil or bool with a bad info, a long length below 31).
// A LEB128 length is read with at most ten bytes and never wraps.
Measured Measure(const Slice& value);

// As Measure, also filling the header parts of a complete value. Of a
// text, bytes or array value whose header is here and whose payload is not
// yet, it fills the type and the payload offset (the header's own size).
Measured MeasureHeader(const Slice& value, Header& header);

// Returns the n bytes after the header as a little-endian number; with n = 0
// the immediate. Bytes beyond the Slice count as absent (0).
uint64_t LoadLE(const Slice& value, uint32_t n, uint64_t immediate);

// Only a complete bool succeeds: out takes its value. Otherwise out is kept.
bool TryGetBool(const Slice& value, bool& out);
// Only a complete text succeeds: out takes its bytes. Otherwise out is kept.
bool GetString(const Slice& value, std::string& out);

// The zigzag mapping of signed integers onto unsigned ones: 0, -1, 1, -2 ...
// become 0, 1, 2, 3 ...
inline uint64_t ZigzagEncode(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t ZigzagDecode(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1))); }

}  // namespace Velmar::VBE
