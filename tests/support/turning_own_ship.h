#pragma once

// An own ship for the own-ship layers' tests and benchmarks: a 180 x 30 m hull
// reporting its position once a second, as its own AIS does, while it turns
// steadily. Each report goes the input dispatcher's way for an own-vessel
// report (the record, then the motion step that feeds the hull-motion
// filter), so the past track grows and the filter learns the turn.

#include <cmath>
#include <cstdint>

#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "nav/ais_reports.h"
#include "nav/own_ship.h"

namespace Velmar::test {

// Takes an own-AIS report the input dispatcher's way for an own vessel: the
// 180 x 30 m hull's record, then the motion step.
inline void ReportOwnHull(const AisPositionReport& r) {
  g_ownShip.state = OwnShip::kFromAis;
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.record.length = 1800;
  g_ownShip.record.width = 300;
  g_ownShip.record.left = 150;
  g_ownShip.record.trail = 1200;
  g_ownShip.ApplyPositionReport(r);
  g_ownShip.UpdateMotion();
}

class TurningOwnShip {
 public:
  // Starts at a position in degrees, heading and course in degrees, making
  // speedMps and turning rateDegPerMin (positive: to starboard). The clock
  // gives the reports their times and is moved a second per report.
  TurningOwnShip(ManualClock& clock, double lonDeg, double latDeg, double headingDeg, double speedMps,
                 double rateDegPerMin)
      : clock_(clock),
        lonDeg_(lonDeg),
        latDeg_(latDeg),
        headingDeg_(headingDeg),
        speedMps_(speedMps),
        rateDegPerS_(rateDegPerMin / 60) {}

  // Reports the present position, then moves a second on along the turn.
  void Report() {
    AisPositionReport r;
    r.mmsi = 413000001;
    r.sogMmPerS = uint16_t(RoundHalfAwayI32(speedMps_ * 1000));
    r.lonMicroDeg = RoundHalfAwayI32(lonDeg_ * 1e6);
    r.latMicroDeg = RoundHalfAwayI32(latDeg_ * 1e6);
    r.cogCentiDeg = uint16_t(RoundHalfAwayI32(NormalizeDegrees(headingDeg_) * 100) % 36000);
    r.headingCentiDeg = r.cogCentiDeg;
    ReportOwnHull(r);
    // Along the chord of the arc, so the antenna stays on the circle.
    const double step = rateDegPerS_ == 0
                            ? speedMps_
                            : 2 * speedMps_ / (rateDegPerS_ * kDegToRad) * std::sin(rateDegPerS_ * kDegToRad / 2);
    g_wgs84.RhumbDirect(latDeg_, lonDeg_, NormalizeDegrees(headingDeg_ + rateDegPerS_ / 2), step, latDeg_, lonDeg_);
    headingDeg_ += rateDegPerS_;
    clock_.AdvanceMs(1000);
  }

  double lonDeg() const { return lonDeg_; }
  double latDeg() const { return latDeg_; }

 private:
  ManualClock& clock_;
  double lonDeg_, latDeg_, headingDeg_, speedMps_, rateDegPerS_;
};

}  // namespace Velmar::test
