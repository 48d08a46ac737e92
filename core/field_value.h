#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Velmar {

// One value of a feature row being written, converted to the type of its
// column when bound. Text and bytes are owned copies.
class FieldValue {
 public:
  // Value kinds.
  static constexpr uint8_t kInt32 = 1;
  static constexpr uint8_t kInt64 = 2;
  static constexpr uint8_t kDouble = 3;
  static constexpr uint8_t kText = 4;
  static constexpr uint8_t kBytes = 5;

  static FieldValue Int32(int32_t v);
  static FieldValue Int64(int64_t v);
  static FieldValue Double(double v);
  static FieldValue Text(std::string_view text);
  static FieldValue Bytes(std::span<const uint8_t> bytes);

  uint8_t kind() const { return kind_; }

  // Conversions: integers and doubles between each other (doubles rounded half
  // away from zero, clamped), text parsed as a leading decimal number (0 when
  // there is none), bytes read as a little-endian number only when exactly as
  // long as it; numbers as decimal text, doubles with six significant digits
  // ("1.23457e+06"); bytes as "0X" and upper-case hexadecimal digits; numbers
  // as their little-endian bytes. Independent of the process locale.
  int32_t AsInt32() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  std::string AsText() const;
  // Returns the bytes of the value: the stored text or bytes, or the
  // little-endian bytes of a number (4 for kInt32, else 8).
  std::string AsBytes() const;

 private:
  uint8_t kind_ = kInt32;
  int64_t int_ = 0;
  double double_ = 0;
  std::string bytes_;  // text or bytes of kinds kText and kBytes
};

}  // namespace Velmar
