#include "core/ellipsoid.h"

#include <algorithm>
#include <cmath>

#include "core/geodesy.h"

namespace Velmar {

constinit const Ellipsoid g_wgs84 = Ellipsoid::Wgs84();

namespace {

constexpr double kEps = 1e-10;
constexpr double kThreeHalfPi = 4.71238898038469;

}  // namespace

double Ellipsoid::MeridianArc(double phi) const {
  return a * (1 - e2) *
         (arcCoef[0] * phi + arcCoef[1] * std::sin(2 * phi) + arcCoef[2] * std::sin(4 * phi) +
          arcCoef[3] * std::sin(6 * phi) + arcCoef[4] * std::sin(8 * phi));
}

double Ellipsoid::FootPointLatitude(double arcM) const {
  const double mu = arcM / (a * (1 - e2) * arcCoef[0]);
  return mu + footCoef[0] * std::sin(2 * mu) + footCoef[1] * std::sin(4 * mu) + footCoef[2] * std::sin(6 * mu) +
         footCoef[3] * std::sin(8 * mu);
}

namespace {

double QuarterMeridian(const Ellipsoid& el) {
  return el.a * (1 - el.e2) *
         (el.arcCoef[0] * kHalfPi + el.arcCoef[1] * std::sin(kPi) + el.arcCoef[2] * std::sin(2 * kPi) +
          el.arcCoef[3] * std::sin(3 * kPi) + el.arcCoef[4] * std::sin(4 * kPi));
}

double IsometricLatitude(const Ellipsoid& el, double phi) {
  const double s = std::sin(phi);
  return 0.5 * std::log(std::pow((1 - el.e * s) / (1 + el.e * s), el.e) * (1 + s) / (1 - s));
}

// Below this latitude difference (radians, about 64 m) a rhumb line's
// isometric-latitude difference loses too many digits to cancellation, and
// the ratio of meridian arc to isometric latitude is taken from derivatives.
constexpr double kShortLatitudeStep = 1e-5;

// Returns the meridian arc per unit of isometric latitude between phi1 and
// phi2 (the difference quotient dM/dpsi), from Simpson's rule over both
// derivatives; it tends to the parallel radius as the two latitudes meet.
double ArcPerIsometric(const Ellipsoid& el, double phi1, double phi2) {
  auto arcRate = [&el](double phi) {
    const double s = std::sin(phi);
    const double w = 1 - el.e2 * s * s;
    return el.a * (1 - el.e2) / (w * std::sqrt(w));
  };
  auto isometricRate = [&el](double phi) {
    const double s = std::sin(phi);
    return (1 - el.e2) / ((1 - el.e2 * s * s) * std::cos(phi));
  };
  const double mid = (phi1 + phi2) / 2;
  return (arcRate(phi1) + 4 * arcRate(mid) + arcRate(phi2)) /
         (isometricRate(phi1) + 4 * isometricRate(mid) + isometricRate(phi2));
}

double RadiusOfParallel(const Ellipsoid& el, double phi) {
  const double s = std::sin(phi);
  return el.a * std::cos(phi) / std::sqrt(1 - el.e2 * s * s);
}

}  // namespace

bool Ellipsoid::RhumbInverse(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg, double& courseDeg,
                             double& distanceM) const {
  // Written so that NaN latitudes fail as well.
  if (!(lat1Deg >= -90 && lat1Deg <= 90) || !(lat2Deg >= -90 && lat2Deg <= 90)) return false;
  const double phi1 = lat1Deg * kDegToRad;
  const double lam1 = NormalizeLongitude(lon1Deg) * kDegToRad;
  const double phi2 = lat2Deg * kDegToRad;
  const double lam2 = NormalizeLongitude(lon2Deg) * kDegToRad;

  double course = 0;
  double dist = 0;
  if (std::fabs(phi2 - kHalfPi) <= kEps || std::fabs(phi1 + kHalfPi) <= kEps) {
    if (std::fabs(phi1 - phi2) > kEps) dist = MeridianArc(phi2) - MeridianArc(phi1);
  } else if (std::fabs(phi2 + kHalfPi) <= kEps || std::fabs(phi1 - kHalfPi) <= kEps) {
    if (std::fabs(phi1 - phi2) > kEps) {
      course = kPi;
      dist = MeridianArc(phi1) - MeridianArc(phi2);
    }
  } else {
    double dLam = lam2 - lam1;
    if (dLam > kPi) {
      dLam -= 2 * kPi;
    } else if (dLam < -kPi) {
      dLam += 2 * kPi;
    }
    if (std::fabs(phi1 - phi2) <= kEps) {
      if (std::fabs(dLam) > kEps) {
        course = dLam > 0 ? kHalfPi : kThreeHalfPi;
        dist = std::fabs(RadiusOfParallel(*this, phi1) * dLam);
      }
    } else if (std::fabs(dLam) <= kEps) {
      course = phi2 > phi1 ? 0 : kPi;
      dist = std::fabs(MeridianArc(phi2) - MeridianArc(phi1));
    } else {
      course = std::atan(dLam / (IsometricLatitude(*this, phi2) - IsometricLatitude(*this, phi1)));
      if (phi2 <= phi1) {
        course += kPi;
      } else if (dLam < 0) {
        course += 2 * kPi;
      }
      const double dM = MeridianArc(phi2) - MeridianArc(phi1);
      if (std::fabs(phi2 - phi1) < kShortLatitudeStep) {
        // Nearly along a parallel: dividing by the cosine of a course close to
        // east or west would magnify the arc's rounding.
        dist = std::hypot(dM, dLam * ArcPerIsometric(*this, phi1, phi2));
      } else {
        dist = std::fabs(dM / std::cos(course));
      }
    }
  }
  courseDeg = course * kRadToDeg;
  distanceM = dist;
  return true;
}

bool Ellipsoid::RhumbDirect(double latDeg, double lonDeg, double courseDeg, double distanceM, double& lat2Deg,
                            double& lon2Deg) const {
  if (!(latDeg >= -90 && latDeg <= 90)) return false;
  if (std::fabs(distanceM) <= 1e-6) {
    lat2Deg = latDeg;
    lon2Deg = NormalizeLongitude(lonDeg);
    return true;
  }
  if (!(distanceM >= 0)) return false;

  const double phi = latDeg * kDegToRad;
  const double lam = NormalizeLongitude(lonDeg) * kDegToRad;
  const double alpha = courseDeg * kDegToRad;
  const double cosA = std::cos(alpha);
  const double sinA = std::sin(alpha);
  const double mp = QuarterMeridian(*this);

  double phi2 = phi;
  double lam2 = lam;
  // From a pole only the meridian away from it leads anywhere.
  auto alongMeridian = [&](double m) {
    if (std::fabs(m - mp) <= 1e-6) {
      phi2 = kHalfPi;
    } else if (std::fabs(m + mp) <= 1e-6) {
      phi2 = -kHalfPi;
    } else if (m > -mp && m < mp) {
      phi2 = FootPointLatitude(m);
    } else {
      return false;
    }
    return true;
  };
  if (std::fabs(phi - kHalfPi) <= kEps) {
    if (std::fabs(cosA + 1) > kEps) return false;
    if (!alongMeridian(mp + cosA * distanceM)) return false;
  } else if (std::fabs(phi + kHalfPi) <= kEps) {
    if (std::fabs(cosA - 1) > kEps) return false;
    if (!alongMeridian(cosA * distanceM - mp)) return false;
  } else if (std::fabs(cosA) <= kEps) {
    lam2 = lam + sinA * distanceM / RadiusOfParallel(*this, phi);
  } else {
    const double m0 = MeridianArc(phi);
    const double m = m0 + cosA * distanceM;
    if (!(m < mp && m > -mp)) return false;
    // The latitude step is taken as a difference of foot-point latitudes so
    // that the series' own small inconsistency cancels; on courses close to
    // east or west it would otherwise be magnified by tan(course).
    phi2 = std::clamp(phi + (FootPointLatitude(m) - FootPointLatitude(m0)), -kHalfPi, kHalfPi);
    if (std::fabs(phi2 - phi) < kShortLatitudeStep) {
      lam2 = lam + sinA * distanceM / ArcPerIsometric(*this, phi, phi2);
    } else {
      lam2 = lam + (IsometricLatitude(*this, phi2) - IsometricLatitude(*this, phi)) * sinA / cosA;
    }
  }
  lat2Deg = phi2 * kRadToDeg;
  lon2Deg = NormalizeLongitude(lam2 * kRadToDeg);
  return true;
}

}  // namespace Velmar
