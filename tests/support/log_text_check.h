#pragma once

// A check of what a program writes to its log or console, independent of the
// quoting code it checks: the text must be well-formed UTF-8 (by the byte
// sequences of the Unicode standard) holding no control that could split a
// line or command a terminal: no C0 control but the line feed that ends each
// line, no DEL, no C1 control, no line or paragraph separator.

#include <cstddef>
#include <string>
#include <string_view>

namespace Velmar::test {

// Returns "" when the text passes; otherwise what is wrong and where.
inline std::string LogTextFault(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const auto fault = [&](size_t at, const char* what) { return std::string(what) + " at byte " + std::to_string(at); };
  for (size_t i = 0; i < n;) {
    const unsigned b = p[i];
    if ((b < 0x20 && b != '\n') || b == 0x7F) return fault(i, "a C0 control or DEL");
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b == 0xE0) {
      len = 3;
      lo = 0xA0;
    } else if (b == 0xED) {
      len = 3;
      hi = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
      len = 3;
    } else if (b == 0xF0) {
      len = 4;
      lo = 0x90;
    } else if (b == 0xF4) {
      len = 4;
      hi = 0x8F;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = 4;
    } else {
      return fault(i, "a byte that starts no UTF-8 sequence");
    }
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return fault(i, "an ill-formed UTF-8 sequence");
    for (size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return fault(i, "an ill-formed UTF-8 sequence");
    }
    if (b == 0xC2 && p[i + 1] <= 0x9F) return fault(i, "a C1 control");
    if (b == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      return fault(i, "a line or paragraph separator");
    }
    i += len;
  }
  return "";
}

}  // namespace Velmar::test
