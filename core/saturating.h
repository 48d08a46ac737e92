#pragma once

#include <cstdint>
#include <limits>

namespace Velmar {

// Returns a - b, held at the nearer end of the signed 64-bit range when the
// true difference lies beyond it (times read from outside input may be any
// value, and a wrapped difference would read as its opposite).
inline int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Returns a + b, held at the nearer end of the signed 64-bit range when the
// true sum lies beyond it.
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace Velmar
