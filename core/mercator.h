#pragma once

namespace Velmar {

// The projection record between geographic degrees and Mercator world metres,
// either on the 6378137 m sphere (Web Mercator) or on the WGS-84 ellipsoid.
// A plain value: the chart catalogue holds the engine's record, and the
// web-map code converts between set-ups by projecting back with one record and
// forward with the other.
struct Mercator {
  double a = 0;                // semi-major axis, metres
  double e = 0;                // first eccentricity
  double e2 = 0;               // e squared
  double trueScaleLat = 0;     // latitude of true scale, degrees
  double trueScaleRadius = 0;  // radius of that parallel, metres

  // Returns the spherical set-up (a 6378137, e 0), true scale at the equator.
  static Mercator Spherical();
  // Returns the WGS-84 ellipsoidal set-up, true scale at the equator.
  static Mercator Wgs84();

  // Sets the latitude of true scale and its radius together: within 1e-10 of 0
  // it is stored as 0 with radius a; otherwise clamped to the projection's
  // latitude limit.
  void SetTrueScaleLat(double latDeg);

  // Writes the world metres of a position; longitude and latitude are clamped
  // to +/-180 and +/-85.08405905 degrees.
  void Forward(double lonDeg, double latDeg, double& xM, double& yM) const;

  // Writes the position of world metres; the longitude is not clamped.
  void Inverse(double xM, double yM, double& lonDeg, double& latDeg) const;

  // Returns the radius of the parallel at the latitude in metres.
  double ParallelRadius(double latDeg) const;
};

}  // namespace Velmar
