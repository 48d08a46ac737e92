#include "core/mercator.h"

#include <algorithm>
#include <cmath>

#include "core/geodesy.h"

namespace Velmar {

namespace {

// Isometric latitude of the sine s on an ellipsoid of eccentricity e.
double Isometric(double e, double s) {
  return 0.5 * std::log(std::pow((1 - e * s) / (1 + e * s), e) * (1 + s) / (1 - s));
}

}  // namespace

Mercator Mercator::Spherical() {
  Mercator m;
  m.a = kWgs84A;
  m.e = 0;
  m.e2 = 0;
  m.SetTrueScaleLat(0);
  return m;
}

Mercator Mercator::Wgs84() {
  Mercator m;
  m.a = kWgs84A;
  m.e = kWgs84E;
  m.e2 = kWgs84E2;
  m.SetTrueScaleLat(0);
  return m;
}

void Mercator::SetTrueScaleLat(double latDeg) {
  if (std::fabs(latDeg) <= 1e-10) {
    trueScaleLat = 0;
  } else {
    trueScaleLat = std::clamp(latDeg, -kMercatorMaxLatDeg, kMercatorMaxLatDeg);
  }
  trueScaleRadius = ParallelRadius(trueScaleLat);
}

void Mercator::Forward(double lonDeg, double latDeg, double& xM, double& yM) const {
  const double lon = std::clamp(lonDeg, -180.0, 180.0);
  const double lat = std::clamp(latDeg, -kMercatorMaxLatDeg, kMercatorMaxLatDeg);
  xM = lon * kDegToRad * trueScaleRadius;
  yM = trueScaleRadius * Isometric(e, std::sin(lat * kDegToRad));
}

void Mercator::Inverse(double xM, double yM, double& lonDeg, double& latDeg) const {
  // Each step of the fixed-point iteration shrinks the error by about e^2, so
  // it runs until a step no longer moves the latitude (below a micrometre);
  // the cap only ends the loop on input that is not a number.
  constexpr double kStepRad = 1e-15;
  constexpr int kMaxSteps = 40;
  const double t = std::exp(-yM / trueScaleRadius);
  double phi = kHalfPi - 2 * std::atan(t);
  double next = phi;
  for (int i = 0; i < kMaxSteps; ++i) {
    const double es = e * std::sin(phi);
    next = kHalfPi - 2 * std::atan(t * std::pow((1 - es) / (1 + es), e / 2));
    if (std::fabs(next - phi) <= kStepRad) break;
    phi = next;
  }
  lonDeg = xM / trueScaleRadius * kRadToDeg;
  latDeg = next * kRadToDeg;
}

double Mercator::ParallelRadius(double latDeg) const {
  if (std::fabs(latDeg) <= 1e-10) return a;
  const double phi = std::clamp(latDeg, -kMercatorMaxLatDeg, kMercatorMaxLatDeg) * kDegToRad;
  const double s = std::sin(phi);
  return a * std::cos(phi) / std::sqrt(1 - e2 * s * s);
}

}  // namespace Velmar
