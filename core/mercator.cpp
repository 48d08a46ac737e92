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

// Geodetic latitude of the conformal latitude chi (radians) on an ellipsoid
// of eccentricity squared e2, by its series to the e2^4 terms: within 85
// degrees it is off by less than 0.02 mm, in a fixed handful of operations
// (an iteration needs several times the work for the same accuracy). On the
// sphere every term is 0.
double LatitudeFromConformal(double chi, double e2) {
  const double e4 = e2 * e2;
  const double e6 = e4 * e2;
  const double e8 = e6 * e2;
  const double a2 = e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360;
  const double a4 = 7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520;
  const double a6 = 7 * e6 / 120 + 81 * e8 / 1120;
  const double a8 = 4279 * e8 / 161280;
  // sin(2k chi) for k = 1..4 from sin and cos of 2 chi.
  const double s2 = std::sin(2 * chi);
  const double c2 = std::cos(2 * chi);
  const double s4 = 2 * s2 * c2;
  const double c4 = 1 - 2 * s2 * s2;
  const double s6 = s4 * c2 + c4 * s2;
  const double s8 = 2 * s4 * c4;
  return chi + a2 * s2 + a4 * s4 + a6 * s6 + a8 * s8;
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
  const double chi = kHalfPi - 2 * std::atan(std::exp(-yM / trueScaleRadius));
  lonDeg = xM / trueScaleRadius * kRadToDeg;
  latDeg = LatitudeFromConformal(chi, e2) * kRadToDeg;
}

double Mercator::ParallelRadius(double latDeg) const {
  if (std::fabs(latDeg) <= 1e-10) return a;
  const double phi = std::clamp(latDeg, -kMercatorMaxLatDeg, kMercatorMaxLatDeg) * kDegToRad;
  const double s = std::sin(phi);
  return a * std::cos(phi) / std::sqrt(1 - e2 * s * s);
}

}  // namespace Velmar
