/*
 * Turns antenna fixes and headings into the motion of a ship's hull. Each filter step projects the
 * fix onto seven hull points, each with its own Kalman filter; the sideways speeds at bow and
 * stern then give the pivot and the rate of turn, and with the forward speed midships these carry
 * the hull ahead in time. Init must set a valid hull before fixes count, and a jumped fix starts
 * everything again. GetEstimate and PredictPosition refuse to answer until the filters have
 * settled, whereas PointVelocity does not wait.
 */
#include "nav/motion_filter.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"

namespace Velmar {

namespace {

// The filter measures on its own WGS-84 ellipsoid, independent of any chart.
const Ellipsoid& FilterEllipsoid() {
  static constexpr Ellipsoid kEllipsoid = Ellipsoid::Wgs84();
  return kEllipsoid;
}

struct HullPoint {
  double x;
  double y;
};

// Bow corners and centre, stern corners and centre, midships.
constexpr HullPoint kHullPoints[MotionFilter::kPoints] = {
    {-0.5, 1.0}, {0.0, 1.0}, {0.5, 1.0}, {-0.5, 0.0}, {0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5},
};

constexpr double kSameM = 1e-6;
constexpr double kStaleS = 30.0;

bool Same(double a, double b) { return std::fabs(a - b) <= kSameM; }

// Bearing of P from A relative to the heading, radians clockwise.
double RelativeBearing(double dx, double dy) {
  if (Same(dx, 0)) return dy > 0 ? 0.0 : kPi;
  if (Same(dy, 0)) return dx > 0 ? kHalfPi : 3 * kHalfPi;
  // acos covers only 0 to pi, so a point to port is mirrored: dx -3, dy 4 gives acos(0.8), 36.9
  // degrees, and the result is 323.1 degrees in radians.
  const double b = std::acos(dy / std::hypot(dx, dy));
  return dx < 0 ? kTwoPi - b : b;
}

}  // namespace

GeoPoint OffsetPosition(GeoPoint antenna, double antennaX, double antennaY, double pointX, double pointY,
                        double lengthM, double beamM, double headingDeg) {
  const double dx = (pointX - antennaX) * beamM;
  const double dy = (pointY - antennaY) * lengthM;
  if (Same(dx, 0) && Same(dy, 0)) return antenna;
  const double course = headingDeg + RelativeBearing(dx, dy) * kRadToDeg;
  GeoPoint out = antenna;
  FilterEllipsoid().RhumbDirect(antenna.latDeg, antenna.lonDeg, NormalizeDegrees(course), std::hypot(dx, dy),
                                out.latDeg, out.lonDeg);
  return out;
}

double ComponentAlong(Velocity v, double directionDeg) {
  return v.speedMps * std::cos((v.courseDeg - directionDeg) * kDegToRad);
}

MotionFilter::MotionFilter() { Init(0, 0, 0, 0, 1.0, 1e-6); }

void MotionFilter::Init(double lengthM, double beamM, double toPortM, double toSternM, double q, double r) {
  lengthM_ = lengthM;
  beamM_ = beamM;
  toPortM_ = toPortM;
  toSternM_ = toSternM;
  q_ = q;
  r_ = r;
  valid_ = lengthM > 0 && beamM > 0 && toPortM >= 0 && beamM >= toPortM && toSternM >= 0 && toSternM <= lengthM;
  // With a 20 m beam and the antenna 5 m from port, x is -0.25; 30 m from the stern of a 120 m
  // hull, y is 0.25. An invalid hull gets 0, which avoids dividing by a zero size.
  antennaX_ = valid_ ? (toPortM - beamM / 2) / beamM : 0.0;
  antennaY_ = valid_ ? toSternM / lengthM : 0.0;
  lastUpdateS_ = 0;
  headingDeg_ = 0;
  antenna_ = {};
  for (auto& p : points_) p = std::make_unique<KalmanFilter>(q, r);
  rateOfTurnDegPerMin_ = 0;
  lastStepS_ = 0;
  // A start time of 0 marks the new filters as unfed, so Update takes the next fix as the first.
  startS_ = 0;
}

void MotionFilter::Reset() { Init(lengthM_, beamM_, toPortM_, toSternM_, 600.0, 1e-6); }

void MotionFilter::FeedPoints(GeoPoint antenna, double headingDeg, double dtS) {
  for (int i = 0; i < kPoints; ++i) {
    const GeoPoint p =
        OffsetPosition(antenna, antennaX_, antennaY_, kHullPoints[i].x, kHullPoints[i].y, lengthM_, beamM_, headingDeg);
    points_[i]->Feed(p.lonDeg, p.latDeg, dtS);
  }
}

bool MotionFilter::IsJump(double nowS, double lonDeg, double latDeg) const {
  double course = 0;
  double distance = 0;
  if (!FilterEllipsoid().RhumbInverse(antenna_.latDeg, antenna_.lonDeg, latDeg, lonDeg, course, distance)) {
    return false;
  }
  // One second after the last fix the limit is 25.7 + 30, about 56 m. A time that runs backwards
  // counts as no time, which leaves only the 30 m scatter.
  const double dt = std::max(nowS - lastUpdateS_, 0.0);
  return distance > kMaxShipSpeedMps * dt + kFixScatterM;
}

void MotionFilter::Update(double nowS, double lonDeg, double latDeg, double headingDeg) {
  if (!valid_) return;
  // A jumped fix would kick every point's velocity by a share of the jump
  // over one step (a hundred knots and more for 2 km), and the filter would
  // take half a minute to forget it.
  if (startS_ > 0 && IsJump(nowS, lonDeg, latDeg)) Init(lengthM_, beamM_, toPortM_, toSternM_, q_, r_);
  // Time and position are kept for every fix, even one the filters skip, because the jump test
  // measures from the last fix. The time the filters have reached is lastStepS_.
  lastUpdateS_ = nowS;
  antenna_ = {lonDeg, latDeg};
  const bool started = startS_ > 0;
  if (!started) {
    rateOfTurnDegPerMin_ = 0;
    headingDeg_ = headingDeg;
    startS_ = nowS;
    FeedPoints(antenna_, headingDeg, 0.0);
    lastStepS_ = nowS;
    return;
  }
  const double dt = nowS - lastStepS_;
  // A skipped fix loses no time, since dt runs from the last step: with a steady heading and fixes
  // every 0.5 s, every second one steps with dt 1.0.
  if (dt >= 1.0 || headingDeg != headingDeg_) {
    FeedPoints(antenna_, headingDeg, dt);
    lastStepS_ = nowS;
  }
  headingDeg_ = headingDeg;
  if (nowS - startS_ > 5.0) EstimateRateOfTurn();
}

void MotionFilter::EstimateRateOfTurn() {
  const double t = PivotFraction();
  if (t == kUnsetValue) {
    rateOfTurnDegPerMin_ = 0;
    return;
  }
  double bow = 0;
  double stern = 0;
  LateralSpeeds(bow, stern);
  // The end that moves faster sideways lies farther from the pivot, so its lever is positive and
  // not zero. With bow 1.0 m/s, stern -0.5 m/s and a 100 m hull, t is 1/3 and the lever 66.7 m,
  // giving 0.015 rad/s, about 51.6 degrees a minute to starboard.
  const double angle =
      std::fabs(bow) > std::fabs(stern) ? std::atan2(bow, lengthM_ * (1 - t)) : std::atan2(-stern, lengthM_ * t);
  rateOfTurnDegPerMin_ = angle * kRadToDeg * 60;
}

Velocity MotionFilter::PointVelocity(int index) const {
  if (!valid_ || index < 0 || index >= kPoints || startS_ <= 0) return {};
  const KalmanFilter& f = *points_[index];
  const double lat0 = f.state(0) / 1000.0;
  const double lon0 = f.state(1) / 1000.0;
  Velocity v;
  // The rates are per second, so the rhumb line to the point's place one second on is as long in
  // metres as the speed in m/s.
  if (!FilterEllipsoid().RhumbInverse(lat0, lon0, lat0 + f.state(2) / 1e6, lon0 + f.state(3) / 1e6, v.courseDeg,
                                      v.speedMps)) {
    return {};
  }
  return v;
}

bool MotionFilter::GetEstimate(int index, Velocity& out) const {
  const double now = static_cast<double>(GetClock().CalendarSeconds());
  out = {};
  if (now - lastUpdateS_ > kStaleS || !settled()) return false;
  const Velocity v = PointVelocity(index);
  // Written as a negated <= so that a NaN speed is refused too.
  if (!(v.speedMps <= kMaxShipSpeedMps)) return false;
  out = v;
  return true;
}

void MotionFilter::LateralSpeeds(double& bow, double& stern) const {
  const Velocity b = PointVelocity(kBowCentre);
  const Velocity s = PointVelocity(kSternCentre);
  bow = b.speedMps * std::sin((b.courseDeg - headingDeg_) * kDegToRad);
  stern = s.speedMps * std::sin((s.courseDeg - headingDeg_) * kDegToRad);
}

double MotionFilter::PivotFraction() const {
  if (!valid_) return kUnsetValue;
  double bow = 0;
  double stern = 0;
  LateralSpeeds(bow, stern);
  // Sideways speed changes evenly from stern to bow, and the pivot is where it is zero. The
  // tolerance, 0.02 m/s for a 120 m hull, keeps the divisor away from zero and ignores turns below
  // about 0.6 degrees a minute.
  const double tolerance = lengthM_ / 100 / 60;
  if (stern >= bow - tolerance && stern <= bow + tolerance) return kUnsetValue;
  return -stern / (bow - stern);
}

bool MotionFilter::PredictPosition(double secondsAhead, GeoPoint antenna, double rateDegPerMin, GeoPoint& out,
                                   double& headingOut) const {
  if (!settled() || !valid_) return false;
  const double t = PivotFraction();
  if (t == kUnsetValue) return false;
  const double rate = rateDegPerMin == kUnsetValue ? rateOfTurnDegPerMin_ : rateDegPerMin;
  const double turnDeg = rate / 60 * secondsAhead;
  if (std::fabs(turnDeg) > 360) return false;
  headingOut = NormalizeDegrees(headingDeg_ + turnDeg);

  const double v = ComponentAlong(PointVelocity(kMidships), headingDeg_);
  // The line joining the ends of an arc points halfway between the first and last course; a ship
  // moving astern follows it the other way.
  double chordCourse = headingDeg_ + turnDeg / 2;
  if (v < 0) chordCourse += 180;
  chordCourse = NormalizeDegrees(chordCourse);
  const double arc = std::fabs(v) * secondsAhead;
  const double turnRad = std::fabs(turnDeg) * kDegToRad;
  double chord = arc;  // no turn: straight ahead
  // A chord is 2 sin(turn / 2) times the radius, and the radius is arc / turn: 100 m of track
  // through 90 degrees gives about 90 m. Above 180 degrees the mirrored sine has the same value,
  // and the max stops rounding near 360 degrees from making it negative.
  if (turnRad > kPi) {
    chord = std::max(0.0, 2 * std::sin(kPi - turnRad / 2) * arc / turnRad);
  } else if (turnRad > 0) {
    chord = 2 * std::sin(turnRad / 2) * arc / turnRad;
  }

  const GeoPoint pivotNow = OffsetPosition(antenna, antennaX_, antennaY_, 0.0, t, lengthM_, beamM_, headingDeg_);
  GeoPoint pivotThen = pivotNow;
  if (chord > 0 && !FilterEllipsoid().RhumbDirect(pivotNow.latDeg, pivotNow.lonDeg, chordCourse, chord,
                                                  pivotThen.latDeg, pivotThen.lonDeg)) {
    return false;
  }
  // The midships are laid off from the moved pivot with the new heading, which adds the hull's
  // swing to its travel.
  out = OffsetPosition(pivotThen, 0.0, t, 0.0, 0.5, lengthM_, beamM_, headingOut);
  return true;
}

}  // namespace Velmar
