#include "nav/cpa.h"

#include <cmath>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "nav/nav_projection.h"

namespace Velmar {

namespace {

constexpr double kSamePositionDeg = 1e-6;
constexpr double kAtRest = 1e-6;
// Bow crossings farther than 50 nautical miles are not reported.
constexpr double kMaxBowCrossingM = 92600.0;
// A relative track within this sine of the bow line runs along it.
constexpr double kParallelSine = 1e-12;

// A vector on the plane of the encounter: east and north components.
struct Vec {
  double east = 0;
  double north = 0;
};

double Cross(Vec a, Vec b) { return a.east * b.north - a.north * b.east; }

Vec Along(double length, double directionDeg) {
  const double a = (90.0 - directionDeg) * kDegToRad;
  return Vec{length * std::cos(a), length * std::sin(a)};
}

// Writes the range and closing time along the relative course, from the
// target's rhumb bearing to the own ship.
void ClosestApproach(double targetToOwnDeg, double rangeM, double relCourseDeg, double relSpeedMmPerS, double& cpaM,
                     double& tcpaS) {
  double alpha = NormalizeDegrees(relCourseDeg - targetToOwnDeg);
  if (alpha >= 270.0) alpha = 360.0 - alpha;
  if (alpha >= 90.0) {
    cpaM = rangeM;
    tcpaS = 0;
    return;
  }
  cpaM = rangeM * std::sin(alpha * kDegToRad);
  tcpaS = rangeM * std::cos(alpha * kDegToRad) * 1000.0 / relSpeedMmPerS;
}

// Where the target's relative track, from p (metres from the own ship) at w
// (millimetres per second), meets the line ahead of the bow (unit vector b):
// writes the range along the bow line and the time to get there. False when
// it runs parallel to the line, met it in the past, meets it astern or
// beyond 50 nautical miles.
bool CrossingAhead(Vec p, Vec w, Vec b, double& rangeM, double& timeS) {
  // p + w t / 1000 = s b, solved by cross products.
  const double d = Cross(w, b);
  if (std::fabs(d) <= kParallelSine * std::hypot(w.east, w.north)) return false;
  const double t = 1000.0 * Cross(b, p) / d;
  const double s = -Cross(p, w) / d;
  if (!(t >= 0) || !(s >= 0) || s > kMaxBowCrossingM) return false;
  rangeM = s;
  timeS = t;
  return true;
}

}  // namespace

bool ComputeCpa(double ownLonDeg, double ownLatDeg, double ownSpeedMmPerS, double ownCourseDeg, double bowDeg,
                double targetLonDeg, double targetLatDeg, double targetSpeedMmPerS, double targetCourseDeg,
                double& cpaM, double& tcpaS, double& bcrM, double& bctS) {
  cpaM = tcpaS = 0;
  bcrM = bctS = kUnsetValue;
  if (std::fabs(ownLonDeg - targetLonDeg) <= kSamePositionDeg &&
      std::fabs(ownLatDeg - targetLatDeg) <= kSamePositionDeg) {
    return true;
  }
  // The present range as the screens measure it, from the own ship; the
  // rhumb line back from the target runs the opposite way.
  double ownToTargetDeg = 0;
  double rangeM = 0;
  if (!NavEllipsoid().RhumbInverse(ownLatDeg, ownLonDeg, targetLatDeg, targetLonDeg, ownToTargetDeg, rangeM)) {
    // A position off the earth (an unknown one) has no range to work from.
    cpaM = tcpaS = kUnsetValue;
    return false;
  }
  cpaM = rangeM;
  if (std::fabs(ownSpeedMmPerS) <= kAtRest && std::fabs(targetSpeedMmPerS) <= kAtRest) return false;
  const Vec own = Along(ownSpeedMmPerS, ownCourseDeg);
  const Vec target = Along(targetSpeedMmPerS, targetCourseDeg);
  const Vec w{target.east - own.east, target.north - own.north};
  if (std::fabs(w.east) <= kAtRest && std::fabs(w.north) <= kAtRest) return false;
  const double relSpeed = std::hypot(w.east, w.north);
  const double rho = 90.0 - std::atan2(w.north, w.east) * kRadToDeg;
  ClosestApproach(ownToTargetDeg + 180.0, rangeM, rho, relSpeed, cpaM, tcpaS);

  double bcr = 0, bct = 0;
  if (CrossingAhead(Along(rangeM, ownToTargetDeg), w, Along(1.0, bowDeg), bcr, bct)) {
    bcrM = bcr;
    bctS = bct;
  }
  return true;
}

}  // namespace Velmar
