#include "core/ellipsoid.h"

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
  return mu + footCoef[0] * std::sin(2 * mu) + footCoef[1] * std::sin(4 * mu) +
         footCoef[2] * std::sin(6 * mu) + footCoef[3] * std::sin(8 * mu);
}

namespace {

double QuarterMeridian(const Ellipsoid& el) {
  return el.a * (1 - el.e2) *
         (el.arcCoef[0] * kHalfPi + el.arcCoef[1] * std::sin(kPi) +
          el.arcCoef[2] * std::sin(2 * kPi) + el.arcCoef[3] * std::sin(3 * kPi) +
          el.arcCoef[4] * std::sin(4 * kPi));
}

double IsometricLatitude(const Ellipsoid& el, double phi) {
  const double s = std::sin(phi);
  return 0.5 *
         std::log(std::pow((1 - el.e * s) / (1 + el.e * s), el.e) * (1 + s) / (1 - s));
}

double RadiusOfParallel(const Ellipsoid& el, double phi) {
  const double s = std::sin(phi);
  return el.a * std::cos(phi) / std::sqrt(1 - el.e2 * s * s);
}

}  // namespace

bool Ellipsoid::RhumbInverse(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg,
                             double& courseDeg, double& distanceM) const {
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
      dist = std::fabs((MeridianArc(phi2) - MeridianArc(phi1)) / std::cos(course));
    }
  }
  courseDeg = course * kRadToDeg;
  distanceM = dist;
  return true;
}

bool Ellipsoid::RhumbDirect(double latDeg, double lonDeg, double courseDeg, double distanceM,
                            double& lat2Deg, double& lon2Deg) const {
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
    const double m = MeridianArc(phi) + cosA * distanceM;
    if (!(m < mp && m > -mp)) return false;
    phi2 = FootPointLatitude(m);
    lam2 = lam + (IsometricLatitude(*this, phi2) - IsometricLatitude(*this, phi)) * sinA / cosA;
  }
  lat2Deg = phi2 * kRadToDeg;
  lon2Deg = NormalizeLongitude(lam2 * kRadToDeg);
  return true;
}

}  // namespace Velmar
