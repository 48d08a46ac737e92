/*
 * Carries one tagged value from the factory that makes it to the conversion that reads it. Each
 * factory sets the kind and the one member that kind uses, and each conversion switches on the
 * kind, so the other members just keep their defaults. Text goes through the two leading-number
 * parsers and raw bytes through a size-checked copy. No conversion reports failure: input that
 * gives no number becomes zero.
 */
#include "core/field_value.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "core/rounding.h"
#include "core/text_util.h"

namespace Velmar {

namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed, the C
// locale's blanks.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, an optional sign and the digits up to the first other
// character; `ok` is false when no digit comes or the value leaves 64 bits.
int64_t ParseLeadingInteger(std::string_view text, bool& ok) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  ok = false;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive, so the limit depends on the sign.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, so the magnitude cannot wrap. After 922337203685477580 a digit 8
    // gives (limit - 8) / 10 = 922337203685477579 for a positive number and is refused; for a
    // negative one it still fits.
    if (magnitude > (limit - digit) / 10) {
      ok = false;
      return 0;
    }
    magnitude = magnitude * 10 + digit;
    ok = true;
  }
  if (!ok) return 0;
  // Negating while unsigned lets a magnitude of 2^63 become INT64_MIN without signed overflow.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

double ParseLeadingDouble(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // std::from_chars accepts a leading '-' but no '+'; without this step "+2.5" would give 0.
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  const auto res = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large: from_chars leaves the value; keep the sign's infinity as strtod would.
    return (i < text.size() && text[i] == '-') ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity();
  }
  return res.ec == std::errc() ? value : 0.0;
}

template <typename T>
std::string LittleEndianBytes(T value) {
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

template <typename T>
T FromBytes(const std::string& bytes) {
  if (bytes.size() != sizeof(T)) return T{};
  T value;
  // Copied rather than cast, since the string's buffer need not be aligned for T.
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace

FieldValue FieldValue::Int32(int32_t v) {
  FieldValue f;
  f.kind_ = kInt32;
  f.int_ = v;
  return f;
}

FieldValue FieldValue::Int64(int64_t v) {
  FieldValue f;
  f.kind_ = kInt64;
  f.int_ = v;
  return f;
}

FieldValue FieldValue::Double(double v) {
  FieldValue f;
  f.kind_ = kDouble;
  f.double_ = v;
  return f;
}

FieldValue FieldValue::Text(std::string_view text) {
  FieldValue f;
  f.kind_ = kText;
  f.bytes_ = std::string(text);
  return f;
}

FieldValue FieldValue::Bytes(std::span<const uint8_t> bytes) {
  FieldValue f;
  f.kind_ = kBytes;
  f.bytes_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return f;
}

int32_t FieldValue::AsInt32() const {
  switch (kind_) {
    case kInt32:
    // Keeps the low 32 bits instead of clamping: 4294967301 becomes 5.
    case kInt64: return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(int_)));
    case kDouble: return RoundHalfAwayI32(double_);
    case kText: {
      bool ok = false;
      const int64_t v = ParseLeadingInteger(bytes_, ok);
      if (!ok) {
        // Overflowing digits saturate like the C library's integer parse.
        size_t i = 0;
        while (i < bytes_.size() && IsBlank(bytes_[i])) ++i;
        const bool negative = i < bytes_.size() && bytes_[i] == '-';
        if (i < bytes_.size() && (bytes_[i] == '+' || bytes_[i] == '-')) ++i;
        // A digit here means the parse failed by overflow, not for lack of a number, so "abc"
        // falls through to 0.
        if (i < bytes_.size() && IsDigit(bytes_[i])) return negative ? INT32_MIN : INT32_MAX;
        return 0;
      }
      // Fits 64 bits but not 32: "3000000000" becomes 2147483647.
      if (v > INT32_MAX) return INT32_MAX;
      if (v < INT32_MIN) return INT32_MIN;
      return static_cast<int32_t>(v);
    }
    default: return FromBytes<int32_t>(bytes_);
  }
}

int64_t FieldValue::AsInt64() const {
  switch (kind_) {
    case kInt32:
    case kInt64: return int_;
    case kDouble: return RoundHalfAwayI64(double_);
    case kText: {
      bool ok = false;
      const int64_t v = ParseLeadingInteger(bytes_, ok);
      return ok ? v : 0;
    }
    default: return FromBytes<int64_t>(bytes_);
  }
}

double FieldValue::AsDouble() const {
  switch (kind_) {
    case kInt32:
    case kInt64: return static_cast<double>(int_);
    case kDouble: return double_;
    case kText: return bytes_.empty() ? 0.0 : ParseLeadingDouble(bytes_);
    default: return FromBytes<double>(bytes_);
  }
}

std::string FieldValue::AsText() const {
  switch (kind_) {
    case kInt32:
    case kInt64: return std::to_string(int_);
    case kDouble: {
      char buf[64];
      // Six digits, sign and exponent take at most 13 characters ("-1.23457e-308"), well within
      // the buffer.
      const auto res = std::to_chars(buf, buf + sizeof buf, double_, std::chars_format::general, 6);
      return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
    }
    case kText: return bytes_;
    default: {
      // Empty bytes give empty text, not a bare "0X".
      if (bytes_.empty()) return {};
      std::string text = "0X";
      HexEncode(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), text);
      return text;
    }
  }
}

std::string FieldValue::AsBytes() const {
  switch (kind_) {
    // Narrowed back from the shared 64-bit member so that the result has four bytes, not eight.
    case kInt32: return LittleEndianBytes(static_cast<int32_t>(int_));
    case kInt64: return LittleEndianBytes(int_);
    case kDouble: return LittleEndianBytes(double_);
    default: return bytes_;
  }
}

}  // namespace Velmar
