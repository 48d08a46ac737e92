/*
 * Reads the one encoded value at the start of a byte range without stepping past the range's end.
 * MeasureHeader first decides whether the value is complete, cut short or malformed and fills in
 * the header parts; the typed readers act only on a complete result and otherwise give their
 * neutral answer. Text and bytes payloads come back as views into the caller's memory, so that
 * memory must outlive them. Nothing is cached: each typed reader measures the header again.
 */
#include "cloud/vbe_slice.h"

#include "core/varint.h"

namespace Velmar::VBE {

namespace {

// Types 0 to 6 in the top three bits reach up to 0xDF; from here on the type would be 7, which
// does not exist.
constexpr uint8_t kFirstBadHeader = 0xE0;
constexpr uint8_t kMaxIntegerBytesInfo = 7;  // info 0..7: info + 1 value bytes

Measured Malformed() { return {MeasureStatus::kMalformed, 0}; }
Measured Incomplete() { return {MeasureStatus::kIncomplete, 0}; }

// A fixed-size value of `size` bytes is complete when all of them are here.
Measured Sized(uint64_t size, uint32_t available) {
  // Compared in 64 bits, so a size that passes also fits the 32-bit result.
  if (size > available) return Incomplete();
  return {MeasureStatus::kComplete, static_cast<uint32_t>(size)};
}

// A short length stands in the header: 0x83 is a text of 3 bytes, 4 with its header. There
// payloadLength is set even when the payload is not all here; in the long form it stays 0 until
// the payload fits.
Measured MeasureLength(const Slice& value, Header& header) {
  const uint32_t n = value.length();
  if (header.info != kLongLength) {
    header.payloadLength = header.info;
    return Sized(1 + uint64_t{header.info}, n);
  }
  size_t pos = 1;
  uint64_t length = 0;
  // ReadVarint64 takes at most ten bytes: a tenth byte ends the number.
  if (!ReadVarint64(value.data(), pos, n, length)) return Incomplete();
  // A length that fits the header must stand there, as Writer::PutLengthHeader puts it.
  if (length < kLongLength) return Malformed();
  // Set before the payload is known to fit: CheckBounds uses it to step into an array that is
  // still arriving.
  header.payloadOffset = static_cast<uint32_t>(pos);
  // pos <= 11, so the subtraction cannot wrap; comparing this way keeps a
  // length near 2^64 from wrapping the sum.
  if (length > n - pos) return Incomplete();
  header.payloadLength = static_cast<uint32_t>(length);
  return {MeasureStatus::kComplete, static_cast<uint32_t>(pos + length)};
}

}  // namespace

Measured MeasureHeader(const Slice& value, Header& header) {
  header = Header{};
  if (value.empty()) return Incomplete();
  const uint8_t h = value.data()[0];
  if (h >= kFirstBadHeader) return Malformed();
  header.type = static_cast<Type>(h >> 5);
  header.info = h & 0x1F;
  switch (header.type) {
    case kNil: return header.info == 0 ? Measured{MeasureStatus::kComplete, 1} : Malformed();
    case kBool: return header.info <= 1 ? Measured{MeasureStatus::kComplete, 1} : Malformed();
    case kInt:
    case kUInt:
      // Info 8 to 31 means the numbers 0 to 23. payloadLength stays 0, which makes LoadLE return
      // the immediate.
      if (header.info > kMaxIntegerBytesInfo) return {MeasureStatus::kComplete, 1};
      // Header 0x61 has info 1: two value bytes follow, three bytes in all.
      header.payloadLength = header.info + 1u;
      return Sized(header.info + 2u, value.length());
    default: return MeasureLength(value, header);
  }
}

Measured Measure(const Slice& value) {
  Header header;
  return MeasureHeader(value, header);
}

// The bytes 0x61 0x2C 0x01 give 0x2C + (0x01 << 8) = 300. Reading starts right behind the single
// header byte, so this suits integers, not values with a long length.
uint64_t LoadLE(const Slice& value, uint32_t n, uint64_t immediate) {
  if (n == 0) return immediate;
  uint64_t v = 0;
  for (uint32_t i = 0; i < n && i < 8 && 1u + i < value.length(); ++i) {
    v |= uint64_t{value.data()[1 + i]} << (8 * i);
  }
  return v;
}

namespace {

// Reads a complete integer value's number as stored (zigzag not undone).
bool RawInteger(const Slice& value, Header& header, uint64_t& raw) {
  if (MeasureHeader(value, header).status != MeasureStatus::kComplete) return false;
  if (header.type != kInt && header.type != kUInt) return false;
  // With info below 8 the subtraction wraps, but payloadLength is then at least 1 and LoadLE
  // ignores the immediate.
  raw = LoadLE(value, header.payloadLength, uint64_t{header.info} - kImmediateBase);
  return true;
}

bool IsComplete(const Slice& value, Type type) {
  Header header;
  return MeasureHeader(value, header).status == MeasureStatus::kComplete && header.type == type;
}

}  // namespace

bool Slice::IsInt() const { return IsComplete(*this, kInt); }
bool Slice::IsUInt() const { return IsComplete(*this, kUInt); }
bool Slice::IsText() const { return IsComplete(*this, kText); }
bool Slice::IsBytes() const { return IsComplete(*this, kBytes); }
bool Slice::IsArray() const { return IsComplete(*this, kArray); }

uint64_t Slice::GetUInt() const {
  Header header;
  if (MeasureHeader(*this, header).status != MeasureStatus::kComplete) return 0;
  // Answered here because RawInteger refuses a bool.
  if (header.type == kBool) return header.info;
  uint64_t raw = 0;
  if (!RawInteger(*this, header, raw)) return 0;
  // An int of -2 is stored as 3 and comes back as 2^64 - 2, which GetInt casts to -2 again.
  return header.type == kInt ? static_cast<uint64_t>(ZigzagDecode(raw)) : raw;
}

int64_t Slice::GetInt() const { return static_cast<int64_t>(GetUInt()); }

bool Slice::GetBool() const {
  Header header;
  if (MeasureHeader(*this, header).status != MeasureStatus::kComplete) return false;
  switch (header.type) {
    case kNil: return false;
    case kBool: return header.info == 1;
    case kInt:
    case kUInt: return GetUInt() != 0;
    default: return header.payloadLength != 0;
  }
}

Slice Slice::PayloadOf(Type type) const {
  Header header;
  if (MeasureHeader(*this, header).status != MeasureStatus::kComplete || header.type != type ||
      header.payloadLength == 0) {
    return Slice();
  }
  return Slice(data_ + header.payloadOffset, header.payloadLength);
}

Slice Slice::GetText() const { return PayloadOf(kText); }
Slice Slice::GetBytes() const { return PayloadOf(kBytes); }

std::vector<uint8_t> Slice::ToBytes() const {
  if (empty()) return {};
  return std::vector<uint8_t>(data_, data_ + length_);
}

bool TryGetBool(const Slice& value, bool& out) {
  Header header;
  if (MeasureHeader(value, header).status != MeasureStatus::kComplete || header.type != kBool) {
    return false;
  }
  out = header.info == 1;
  return true;
}

bool GetString(const Slice& value, std::string& out) {
  // The type is checked first because GetText gives the same empty Slice for an empty text and for
  // a value of another type.
  if (!value.IsText()) return false;
  const Slice text = value.GetText();
  if (text.empty()) {
    out.clear();
  } else {
    out.assign(reinterpret_cast<const char*>(text.data()), text.length());
  }
  return true;
}

}  // namespace Velmar::VBE
