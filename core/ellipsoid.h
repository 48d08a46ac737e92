#pragma once

namespace Velmar {

// The ellipsoid of the rhumb-line (loxodrome) computations, with its meridian
// arc series. A plain value; g_wgs84 is the program's one shared instance and
// callers needing their own build one with Ellipsoid::Wgs84().
struct Ellipsoid {
  double a = 0;             // semi-major axis, metres
  double f = 0;             // flattening
  double e = 0;             // first eccentricity
  double e2 = 0;            // e squared
  double arcCoef[5] = {};   // meridian arc A0, A2, A4, A6, A8
  double footCoef[4] = {};  // foot-point latitude B2, B4, B6, B8

  // Returns the WGS-84 ellipsoid with both series filled.
  static constexpr Ellipsoid Wgs84();

  // Fills arcCoef from e squared.
  constexpr void InitArcSeries(double x);
  // Fills footCoef from e squared.
  constexpr void InitInverseSeries(double x);

  // Returns true and writes the rhumb-line course (degrees from true north) and
  // distance (metres) from point 1 to point 2; false for a latitude outside
  // [-90, 90], leaving the outputs unwritten.
  bool RhumbInverse(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg, double& courseDeg,
                    double& distanceM) const;

  // Returns true and writes the end point of the rhumb line of the given course
  // and distance, its longitude in [-180, 180); false (outputs unwritten) for a
  // latitude outside [-90, 90], a negative distance, a start at a pole on a
  // course not straight along the meridian away from it, or a line that would
  // reach or cross a pole.
  bool RhumbDirect(double latDeg, double lonDeg, double courseDeg, double distanceM, double& lat2Deg,
                   double& lon2Deg) const;

  // Meridian arc from the equator to latitude phi (radians), metres.
  double MeridianArc(double phiRad) const;
  // Latitude (radians) at the meridian arc m.
  double FootPointLatitude(double arcM) const;
};

constexpr void Ellipsoid::InitArcSeries(double x) {
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double x4 = x3 * x;
  arcCoef[0] = 1 + 3.0 / 4 * x + 45.0 / 64 * x2 + 175.0 / 256 * x3 + 11025.0 / 16384 * x4;
  arcCoef[1] = -(3.0 / 8 * x + 15.0 / 32 * x2 + 525.0 / 1024 * x3 + 2205.0 / 4096 * x4);
  arcCoef[2] = 15.0 / 256 * x2 + 105.0 / 1024 * x3 + 2205.0 / 16384 * x4;
  arcCoef[3] = -(35.0 / 3072 * x3 + 105.0 / 4096 * x4);
  arcCoef[4] = 315.0 / 131072 * x4;
}

constexpr void Ellipsoid::InitInverseSeries(double x) {
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double x4 = x3 * x;
  footCoef[0] = 3.0 / 8 * x + 3.0 / 16 * x2 + 213.0 / 2048 * x3 + 255.0 / 4096 * x4;
  footCoef[1] = 21.0 / 256 * x2 + 21.0 / 256 * x3 + 533.0 / 8192 * x4;
  footCoef[2] = 151.0 / 6144 * x3 + 151.0 / 4096 * x4;
  footCoef[3] = 1097.0 / 131072 * x4;
}

constexpr Ellipsoid Ellipsoid::Wgs84() {
  Ellipsoid el;
  el.a = 6378137.0;
  el.f = 0.0033528106647474805;
  el.e = 0.08181919084262149;
  el.e2 = 0.006694379990141316;
  el.InitArcSeries(0.006694379990141316);
  el.InitInverseSeries(el.e2);
  return el;
}

// The WGS-84 ellipsoid, complete before any code runs (constant-initialised);
// read-only, safe from any thread.
extern const Ellipsoid g_wgs84;

}  // namespace Velmar
