#pragma once

#include <cmath>
#include <cstdint>

namespace Velmar {

// The one rounding rule of the program: half away from zero (0.5 added to a
// positive value or subtracted from a negative one, then the fraction dropped).
// Returns the rounded value as a double, so callers choose the integer type and
// its clamping.
inline double RoundHalfAway(double v) { return v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

// Returns v rounded half away from zero and clamped to the signed 32-bit range;
// NaN gives 0.
inline int32_t RoundHalfAwayI32(double v) {
  if (std::isnan(v)) return 0;
  const double r = RoundHalfAway(v);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Returns v rounded half away from zero and clamped to the signed 64-bit range;
// NaN gives 0.
inline int64_t RoundHalfAwayI64(double v) {
  if (std::isnan(v)) return 0;
  const double r = RoundHalfAway(v);
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace Velmar
