#pragma once

#include <cmath>

namespace Velmar::test {

// Ground metres between two nearby positions (degrees) on the WGS-84
// ellipsoid by its radii of curvature at their mean latitude, the textbook
// plane approximation: within a part in a million of the rhumb distance
// over a few kilometres. An independent check of the distances the code
// computes with its own ellipsoid.
inline double PlaneMetres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kA = 6378137.0, kF = 1 / 298.257223563, kE2 = kF * (2 - kF);
  constexpr double kRad = 3.14159265358979323846 / 180;
  const double phi = (lat1 + lat2) / 2 * kRad;
  const double w = 1 - kE2 * std::sin(phi) * std::sin(phi);
  const double meridian = kA * (1 - kE2) / std::pow(w, 1.5), prime = kA / std::sqrt(w);
  return std::hypot(meridian * (lat2 - lat1) * kRad, prime * std::cos(phi) * (lon2 - lon1) * kRad);
}

}  // namespace Velmar::test
