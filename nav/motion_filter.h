#pragma once

#include <cstdint>
#include <memory>

#include "core/geodesy.h"
#include "nav/kalman_filter.h"

namespace Velmar {

// A speed (m/s) and its course (degrees from true north).
struct Velocity {
  double speedMps = 0;
  double courseDeg = 0;
};

// A geographic position in degrees.
struct GeoPoint {
  double lonDeg = 0;
  double latDeg = 0;
};

// Returns the position of a hull point given the antenna's position, the
// antenna's and the point's fractions across the beam (x, -0.5 port .. 0.5
// starboard) and along the length (y, 0 stern .. 1 bow), the hull's length
// and beam in metres and its heading in degrees: the rhumb-line end point
// from the antenna towards the point.
GeoPoint OffsetPosition(GeoPoint antenna, double antennaX, double antennaY, double pointX, double pointY,
                        double lengthM, double beamM, double headingDeg);

// Returns speed x cos(course - direction): the part of a velocity along a
// direction in degrees.
double ComponentAlong(Velocity v, double directionDeg);

// The hull-motion estimate of the own ship for berthing and turning displays:
// from antenna fixes and headings it tracks seven points of the hull
// rectangle (bow and stern corners and centres, midships), each with its own
// constant-velocity Kalman filter, and derives their speeds and courses, the
// pivot point and the rate of turn, and predicts the hull's position.
// A fix that lies farther from the one before than a ship could have gone is
// the receiver's fix jumping (as it does near quays), not motion: the filter
// starts again from it, and its speeds and predictions are unknown until it
// has settled.
// No lock of its own: the own ship calls it under the own-ship mutex.
class MotionFilter {
 public:
  static constexpr int kPoints = 7;
  static constexpr int kBowCentre = 1;
  static constexpr int kSternCentre = 4;
  static constexpr int kMidships = 6;
  // No ship a pilot boards makes 50 knots (the fastest ferries and pilot
  // boats stay under 45): a speed beyond it is not a measurement.
  static constexpr double kMaxShipSpeedMps = 50 * kMetresPerNm / 3600;
  // How far two fixes a moment apart may lie from each other without the
  // ship moving: the receiver's scatter, and fixes that a network source
  // delivers bunched.
  static constexpr double kFixScatterM = 30;
  // The point filters have settled once their steps span this long since
  // they started: their own velocity uncertainty is then below 0.4 m/s at
  // any fix rate from two a second to one in 30 s (after two fixes a second
  // apart it is 3.8 m/s; steady, about 0.3 m/s).
  static constexpr double kSettleS = 10;

  // Not valid (all dimensions 0) until Init.
  MotionFilter();

  // Stores the hull (metres; antenna distances from the port side and the
  // stern), decides validity, forgets every fix and rebuilds the point
  // filters with the noise ratio q and process noise r.
  void Init(double lengthM, double beamM, double toPortM, double toSternM, double q, double r);
  // Init with the current hull, q 600 and r 1e-6.
  void Reset();

  // Takes one antenna fix: nowS seconds since 1970, position and heading in
  // degrees. Ignored while the hull is not valid. The point filters step at
  // most once a second unless the heading changed. A fix farther from the
  // last one than kMaxShipSpeedMps could carry the ship in the time between
  // them, plus kFixScatterM, starts the filter again (the hull and noise
  // kept) with this fix as its first.
  void Update(double nowS, double lonDeg, double latDeg, double headingDeg);

  // The speed and course of hull point 0..6; zero when not valid, for any
  // other index or before the first fix.
  Velocity PointVelocity(int index) const;
  // True once the filter has taken fixes for kSettleS since it started.
  bool settled() const { return startS_ > 0 && lastStepS_ - startS_ >= kSettleS; }
  // PointVelocity, or false and zero when it is unknown: the last fix is more
  // than 30 s old by the process clock, the filter has not settled since it
  // (re)started, or the speed is beyond what a ship makes.
  bool GetEstimate(int index, Velocity& out) const;
  // The pivot point's fraction along the length (may lie outside 0..1), or
  // kUnsetValue when the bow and stern drift alike (no turn) or the hull is not
  // valid.
  double PivotFraction() const;
  // Predicts where the hull's midships and heading will be after secondsAhead,
  // turning at rateDegPerMin (kUnsetValue: the filter's own estimate) about the
  // pivot from the given current antenna position. False without a settled
  // valid filter, without a pivot, or for a turn beyond 360 degrees. A turn of
  // exactly 0 moves straight ahead along the heading.
  bool PredictPosition(double secondsAhead, GeoPoint antenna, double rateDegPerMin, GeoPoint& out,
                       double& headingOut) const;

  bool valid() const { return valid_; }
  double lengthM() const { return lengthM_; }
  double beamM() const { return beamM_; }
  double toPortM() const { return toPortM_; }
  double toSternM() const { return toSternM_; }
  double lastUpdateS() const { return lastUpdateS_; }
  double headingDeg() const { return headingDeg_; }
  double rateOfTurnDegPerMin() const { return rateOfTurnDegPerMin_; }
  double antennaX() const { return antennaX_; }
  double antennaY() const { return antennaY_; }

 private:
  void FeedPoints(GeoPoint antenna, double headingDeg, double dtS);
  // True when the fix lies farther from the last one than a ship could go.
  bool IsJump(double nowS, double lonDeg, double latDeg) const;
  // Lateral (starboard-positive) speeds at bow and stern centre, m/s.
  void LateralSpeeds(double& bow, double& stern) const;
  void EstimateRateOfTurn();

  double lengthM_ = 0;
  double beamM_ = 0;
  double toPortM_ = 0;
  double toSternM_ = 0;
  double q_ = 1.0;  // the point filters' noise, kept for a restart
  double r_ = 1e-6;
  bool valid_ = false;
  double antennaX_ = 0;
  double antennaY_ = 0;
  double lastUpdateS_ = 0;
  double headingDeg_ = 0;
  GeoPoint antenna_;
  std::unique_ptr<KalmanFilter> points_[kPoints];
  double lastStepS_ = 0;
  double rateOfTurnDegPerMin_ = 0;
  double startS_ = 0;  // 0: not started since Init
};

}  // namespace Velmar
