#include "nav/cpa.h"

#include <cmath>

#include "core/ellipsoid.h"
#include "core/geodesy.h"

namespace Velmar {

namespace {

constexpr double kSamePositionDeg = 1e-6;
constexpr double kAtRest = 1e-6;
// Bow crossings farther than 50 nautical miles are not reported.
constexpr double kMaxBowCrossingM = 92600.0;
constexpr double kParallelSine = 1e-12;

// Returns the angle brought into [-180, 180).
double Reduce(double deg) {
  double r = NormalizeDegrees(deg);
  if (r >= 180.0) r -= 360.0;
  return r;
}

struct Velocity {
  double east = 0;
  double north = 0;
};

Velocity VelocityOf(double speedMmPerS, double courseDeg) {
  const double a = (90.0 - courseDeg) * kDegToRad;
  return Velocity{speedMmPerS * std::cos(a), speedMmPerS * std::sin(a)};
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

}  // namespace

bool ComputeCpa(double ownLonDeg, double ownLatDeg, double ownSpeedMmPerS, double ownCourseDeg, double bowDeg,
                double targetLonDeg, double targetLatDeg, double targetSpeedMmPerS, double targetCourseDeg,
                double& cpaM, double& tcpaS, double& bcrM, double& bctS) {
  cpaM = tcpaS = bcrM = bctS = 0;
  if (std::fabs(ownLonDeg - targetLonDeg) <= kSamePositionDeg &&
      std::fabs(ownLatDeg - targetLatDeg) <= kSamePositionDeg) {
    return true;
  }
  double theta = 0;
  double rangeM = 0;
  g_wgs84.RhumbInverse(targetLatDeg, targetLonDeg, ownLatDeg, ownLonDeg, theta, rangeM);
  if (std::fabs(ownSpeedMmPerS) <= kAtRest && std::fabs(targetSpeedMmPerS) <= kAtRest) {
    cpaM = rangeM;
    return false;
  }
  const Velocity own = VelocityOf(ownSpeedMmPerS, ownCourseDeg);
  const Velocity target = VelocityOf(targetSpeedMmPerS, targetCourseDeg);
  const double wx = target.east - own.east;
  const double wy = target.north - own.north;
  if (std::fabs(wx) <= kAtRest && std::fabs(wy) <= kAtRest) {
    cpaM = rangeM;
    return false;
  }
  const double relSpeed = std::sqrt(wx * wx + wy * wy);
  const double rho = 90.0 - std::atan2(wy, wx) * kRadToDeg;
  ClosestApproach(theta, rangeM, rho, relSpeed, cpaM, tcpaS);

  double thetaOwn = 0;
  g_wgs84.RhumbInverse(ownLatDeg, ownLonDeg, targetLatDeg, targetLonDeg, thetaOwn, rangeM);
  const double beta = Reduce(thetaOwn - ownCourseDeg);
  const double gamma = Reduce(targetCourseDeg - ownCourseDeg);
  if ((beta > 0 && gamma > 0) || (beta <= 0 && gamma < 0)) return true;

  // The triangle own ship, target, crossing point, solved by the law of sines.
  const double delta = std::fabs(Reduce(rho - bowDeg)) * kDegToRad;
  const double epsilon = std::fabs(Reduce(theta - rho)) * kDegToRad;
  const double zeta = std::fabs(Reduce(bowDeg - thetaOwn)) * kDegToRad;
  // A relative track parallel to the bow line never crosses it (and on the
  // line itself the triangle has no size).
  if (std::fabs(std::sin(delta)) < kParallelSine) return true;
  const double bcr = rangeM * std::sin(epsilon) / std::sin(delta);
  const double bct = rangeM * std::sin(zeta) / std::sin(delta) * 1000.0 / relSpeed;
  if (!std::isfinite(bcr) || !std::isfinite(bct) || bcr > kMaxBowCrossingM) return true;
  bcrM = bcr;
  bctS = bct;
  return true;
}

}  // namespace Velmar
