/*
 * Reduces angles, takes sines and cosines, and converts metres and knots to integers, without
 * state. Remainders keep the sign of the dividend, so the reductions to [0, 360) add a turn to
 * negative ones. Multiples of 90 degrees are found by an exact remainder test and read from a
 * table, since sin and cos of rounded radians would leave tiny residues.
 */
#include "core/geodesy.h"

#include <cmath>

#include "core/rounding.h"

namespace Velmar {

namespace {

int32_t MetresToCm(double m) {
  double v = m * 100.0;
  // Clamped before rounding so that the result fits int32_t; the symmetric bounds also let it be
  // negated.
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
  return RectI{MetresToCm(rectM.left), MetresToCm(rectM.top), MetresToCm(rectM.right), MetresToCm(rectM.bottom)};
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

int32_t NormalizeRotation(int32_t deg) { return ((deg % 360) + 360) % 360; }

int32_t NormalizeRotationCentiDeg(int32_t centiDeg) { return ((centiDeg % 36000) + 36000) % 36000; }

namespace {

// The sine and cosine of quarter turn q (0 to 3).
void QuarterTurnSinCos(int32_t q, double& s, double& c) {
  static constexpr double kSin[4] = {0, 1, 0, -1};
  s = kSin[q];
  c = kSin[(q + 1) % 4];
}

}  // namespace

void SinCosDeg(double deg, double& s, double& c) {
  const double r = std::fmod(deg, 90.0);
  if (r == 0.0) {
    const double quarters = std::fmod(deg / 90.0, 4.0);
    // -90 gives quarters -1, shifted to 3: sine -1, cosine 0.
    QuarterTurnSinCos(static_cast<int32_t>(quarters < 0 ? quarters + 4 : quarters) % 4, s, c);
    return;
  }
  const double radians = deg * kDegToRad;
  s = std::sin(radians);
  c = std::cos(radians);
}

void RotationSinCos(int32_t deg, float& s, float& c) {
  const int32_t normal = NormalizeRotation(deg);
  if (normal % 90 == 0) {
    double ds = 0, dc = 1;
    QuarterTurnSinCos(normal / 90, ds, dc);
    s = static_cast<float>(ds);
    c = static_cast<float>(dc);
    return;
  }
  const float radians = float(deg) * kDegToRadF;
  s = std::sin(radians);
  c = std::cos(radians);
}

int64_t KnotsToMmPerS(uint64_t knotUnits, uint32_t perKnot) {
  // 105 units of 1/10 knot are 5401.67 mm/s, returned as 5402; perKnot 0 counts as 1.
  return RoundHalfAwayI64(double(knotUnits) * 1852000.0 / (3600.0 * double(perKnot == 0 ? 1 : perKnot)));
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

// At this magnitude 1e-6 vanishes in rounding, so only the marker itself passes.
bool IsUnsetValue(double x) { return x + 1e-6 >= kUnsetValue && x - 1e-6 <= kUnsetValue; }

}  // namespace Velmar
