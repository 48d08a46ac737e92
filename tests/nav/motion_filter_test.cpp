#include "nav/motion_filter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"

namespace Velmar {
namespace {

constexpr double kT0 = 1700000000.0;
const GeoPoint kStart{9.95, 53.54};

// A 100 m x 20 m hull with its antenna midships on the centre line.
MotionFilter MidshipsHull() {
  MotionFilter f;
  f.Init(100, 20, 10, 50, 600.0, 1e-6);
  return f;
}

GeoPoint Move(GeoPoint p, double courseDeg, double distanceM) {
  GeoPoint out = p;
  if (distanceM > 0)
    g_wgs84.RhumbDirect(p.latDeg, p.lonDeg, NormalizeDegrees(courseDeg), distanceM, out.latDeg, out.lonDeg);
  return out;
}

double DistanceM(GeoPoint a, GeoPoint b) {
  double course = 0;
  double d = 0;
  g_wgs84.RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, course, d);
  return d;
}

TEST(MotionFilterTest, AntennaFractionsAndValidity) {
  MotionFilter f = MidshipsHull();
  EXPECT_TRUE(f.valid());
  EXPECT_DOUBLE_EQ(f.antennaX(), 0.0);
  EXPECT_DOUBLE_EQ(f.antennaY(), 0.5);
  const GeoPoint mid = OffsetPosition(kStart, f.antennaX(), f.antennaY(), 0.0, 0.5, 100, 20, 37);
  EXPECT_EQ(mid.lonDeg, kStart.lonDeg);
  EXPECT_EQ(mid.latDeg, kStart.latDeg);
  // The bow lies 50 m ahead, the starboard stern corner behind and to starboard.
  EXPECT_NEAR(DistanceM(kStart, OffsetPosition(kStart, 0, 0.5, 0, 1, 100, 20, 37)), 50, 1e-6);
  EXPECT_NEAR(DistanceM(kStart, OffsetPosition(kStart, 0, 0.5, 0.5, 0, 100, 20, 37)), std::hypot(10, 50), 1e-6);

  MotionFilter bad;
  bad.Init(100, 20, 25, 50, 600.0, 1e-6);  // antenna off the port side
  EXPECT_FALSE(bad.valid());
  bad.Update(kT0, kStart.lonDeg, kStart.latDeg, 10);
  bad.Update(kT0 + 2, kStart.lonDeg, kStart.latDeg + 0.001, 10);
  EXPECT_EQ(bad.lastUpdateS(), 0.0);
  EXPECT_EQ(bad.PointVelocity(6).speedMps, 0.0);
  EXPECT_EQ(bad.PivotFraction(), kUnsetValue);
}

TEST(MotionFilterTest, FiltersStepOnceASecondUnlessTheHeadingChanges) {
  const GeoPoint next = Move(kStart, 0, 2.0);
  for (const bool turn : {false, true}) {
    MotionFilter f = MidshipsHull();
    f.Update(kT0, kStart.lonDeg, kStart.latDeg, 0);
    f.Update(kT0 + 0.4, next.lonDeg, next.latDeg, turn ? 1 : 0);
    EXPECT_EQ(f.PointVelocity(MotionFilter::kMidships).speedMps > 0.1, turn) << turn;
    EXPECT_EQ(f.PointVelocity(9).speedMps, 0.0);
  }
}

// Simulates a hull turning steadily about midships at rateDegPerMin while
// making speedMps ahead, one fix a second; the callback sees each second.
template <typename Check>
void SteadyTurn(MotionFilter& f, double rateDegPerMin, double speedMps, int seconds, Check check) {
  const double omegaDegPerS = rateDegPerMin / 60;
  GeoPoint p = kStart;
  double heading = 30;
  for (int k = 0; k <= seconds; ++k) {
    f.Update(kT0 + k, p.lonDeg, p.latDeg, NormalizeDegrees(heading));
    check(k, p, heading);
    // The next midships position lies on the circle, reached along its chord.
    const double chord = omegaDegPerS == 0
                             ? speedMps
                             : 2 * speedMps / (omegaDegPerS * kDegToRad) * std::sin(omegaDegPerS * kDegToRad / 2);
    p = Move(p, heading + omegaDegPerS / 2, chord);
    heading += omegaDegPerS;
  }
}

TEST(MotionFilterTest, SteadyTurnGivesRateOfTurnAndSpeed) {
  for (const double rate : {5.0, 12.5, 25.0, 40.0}) {
    MotionFilter f = MidshipsHull();
    SteadyTurn(f, rate, 4.0, 90, [&](int k, GeoPoint, double) {
      if (k < 10) return;
      EXPECT_NEAR(f.rateOfTurnDegPerMin(), rate, rate * 0.01) << rate << " at " << k;
      EXPECT_NEAR(f.PointVelocity(MotionFilter::kMidships).speedMps, 4.0, 0.02) << rate << " at " << k;
    });
  }
}

TEST(MotionFilterTest, TurningOnTheSpotPivotsMidships) {
  // Bow and stern cross at 0.3 m/s each way on a 100 m hull.
  MotionFilter f = MidshipsHull();
  const double rate = std::atan2(0.3, 50) * kRadToDeg * 60;
  EXPECT_NEAR(rate, 20.6, 0.05);
  SteadyTurn(f, rate, 0.0, 30, [](int, GeoPoint, double) {});
  EXPECT_NEAR(f.PivotFraction(), 0.5, 0.01);
  EXPECT_NEAR(f.rateOfTurnDegPerMin(), rate, rate * 0.01);
}

TEST(MotionFilterTest, PureDriftHasNoPivot) {
  MotionFilter f = MidshipsHull();
  GeoPoint p = kStart;
  for (int k = 0; k <= 20; ++k) {
    f.Update(kT0 + k, p.lonDeg, p.latDeg, 0);
    p = Move(p, 90, 1.0);  // sideways to starboard
  }
  EXPECT_EQ(f.PivotFraction(), kUnsetValue);
  EXPECT_EQ(f.rateOfTurnDegPerMin(), 0.0);
  GeoPoint out;
  double heading = 0;
  EXPECT_FALSE(f.PredictPosition(30, p, kUnsetValue, out, heading));
  EXPECT_NEAR(f.PointVelocity(MotionFilter::kBowCentre).courseDeg, 90, 0.5);
}

TEST(MotionFilterTest, PredictionFollowsTheTurn) {
  MotionFilter f = MidshipsHull();
  GeoPoint now;
  GeoPoint inOneMinute;
  SteadyTurn(f, 20.0, 4.0, 90, [&](int k, GeoPoint p, double) {
    if (k == 30) now = p;
    if (k == 90) inOneMinute = p;
    if (k != 30) return;
    GeoPoint out;
    double heading = 0;
    ASSERT_TRUE(f.PredictPosition(60, p, kUnsetValue, out, heading));
    EXPECT_NEAR(heading, NormalizeDegrees(30 + 20.0 / 60 * 30 + 20), 0.3);
    now = out;  // predicted position, checked once the hull gets there
    // Rate 0 given explicitly: straight ahead along the heading by the arc.
    GeoPoint straight;
    ASSERT_TRUE(f.PredictPosition(60, p, 0.0, straight, heading));
    EXPECT_NEAR(heading, NormalizeDegrees(30 + 20.0 / 60 * 30), 1e-9);
    EXPECT_NEAR(DistanceM(p, straight), 240, 2.0);
    // Beyond a whole turn there is no prediction.
    EXPECT_FALSE(f.PredictPosition(60, p, 400.0, straight, heading));
  });
  // The filtered courses lag the turn by a few seconds, which moves the
  // estimated pivot forward; the prediction still lands within a beam.
  EXPECT_LT(DistanceM(now, inOneMinute), 15.0);
}

TEST(MotionFilterTest, EstimatesExpireAfterThirtySeconds) {
  ScopedManualClock clock(1000000, static_cast<int64_t>(kT0) * 1000);
  MotionFilter f = MidshipsHull();
  const GeoPoint next = Move(kStart, 0, 3.0);
  f.Update(kT0, kStart.lonDeg, kStart.latDeg, 0);
  f.Update(kT0 + 1, next.lonDeg, next.latDeg, 0);
  Velocity v;
  EXPECT_TRUE(f.GetEstimate(MotionFilter::kMidships, v));
  EXPECT_GT(v.speedMps, 0.0);
  clock.AdvanceMs(31000);  // the last fix is 30 s old
  EXPECT_TRUE(f.GetEstimate(MotionFilter::kMidships, v));
  clock.AdvanceMs(1000);
  EXPECT_FALSE(f.GetEstimate(MotionFilter::kMidships, v));
  EXPECT_EQ(v.speedMps, 0.0);
}

}  // namespace
}  // namespace Velmar
