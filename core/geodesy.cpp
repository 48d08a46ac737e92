#include "core/geodesy.h"

#include <cmath>

#include "core/rounding.h"

namespace Velmar {

namespace {

int32_t MetresToCm(double m) {
  double v = m * 100.0;
  if (v < -2147483647.0) v = -2147483647.0;
  if (v > 2147483647.0) v = 2147483647.0;
  return RoundHalfAwayI32(v);
}

}  // namespace

void ToWorldInt(double xM, double yM, int32_t& xCm, int32_t& yCm) {
  xCm = MetresToCm(xM);
  yCm = MetresToCm(yM);
}

RectI ToWorldIntRect(const RectD& rectM) {
  return RectI{MetresToCm(rectM.left), MetresToCm(rectM.top), MetresToCm(rectM.right),
               MetresToCm(rectM.bottom)};
}

double NormalizeDegrees(double deg) {
  double r = std::fmod(deg, 360.0);
  if (r >= 360.0) r -= 360.0;
  if (r < 0) {
    r += 360.0;
    // A tiny negative remainder would otherwise come back as 360 itself.
    if (r >= 360.0) r = 0;
  }
  return r;
}

double NormalizeLongitude(double lonDeg) {
  double r = std::fmod(lonDeg, 360.0);
  if (r >= 180.0) {
    r -= 360.0;
  } else if (r < -180.0) {
    r += 360.0;
  }
  return r;
}

bool IsUnsetValue(double x) { return x + 1e-6 >= kUnsetValue && x - 1e-6 <= kUnsetValue; }

}  // namespace Velmar
