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

// Until the filter has settled it predicts nothing: the hull's own turn
// is not known yet.
TEST(MotionFilterTest, NoPredictionUntilSettled) {
  MotionFilter f = MidshipsHull();
  SteadyTurn(f, 20.0, 4.0, 15, [&](int k, GeoPoint p, double) {
    GeoPoint out;
    double heading = 0;
    EXPECT_EQ(f.PredictPosition(60, p, 20.0, out, heading), k >= 10) << k;
  });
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
  GeoPoint p = kStart;
  for (int k = 0; k <= 10; ++k) {  // settled
    f.Update(kT0 + k, p.lonDeg, p.latDeg, 0);
    p = Move(p, 0, 3.0);
  }
  clock.AdvanceMs(10000);
  Velocity v;
  EXPECT_TRUE(f.GetEstimate(MotionFilter::kMidships, v));
  EXPECT_GT(v.speedMps, 0.0);
  clock.AdvanceMs(30000);  // the last fix is 30 s old
  EXPECT_TRUE(f.GetEstimate(MotionFilter::kMidships, v));
  clock.AdvanceMs(1000);
  EXPECT_FALSE(f.GetEstimate(MotionFilter::kMidships, v));
  EXPECT_EQ(v.speedMps, 0.0);
}

// The motion between two fixes dt seconds apart by hand: metres north and
// east by the WGS-84 radii of curvature of the meridian and the parallel at
// the mean latitude, projected on the heading (ahead) and across it (to
// starboard), in m/s.
void HandSpeeds(GeoPoint from, GeoPoint to, double dtS, double headingDeg, double& along, double& across) {
  const double e2 = 0.006694379990141316;
  const double phi = (from.latDeg + to.latDeg) / 2 * kPi / 180;
  const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  const double north = (to.latDeg - from.latDeg) * kPi / 180 * 6378137.0 * (1 - e2) / (w * w * w);
  const double east = (to.lonDeg - from.lonDeg) * kPi / 180 * 6378137.0 / w * std::cos(phi);
  const double h = headingDeg * kPi / 180;
  along = (east * std::sin(h) + north * std::cos(h)) / dtS;
  across = (east * std::cos(h) - north * std::sin(h)) / dtS;
}

// The three speeds the berthing display shows: across at the bow and the
// stern, along at midships; false when any is unknown.
bool BerthingSpeeds(const MotionFilter& f, double& bow, double& stern, double& along) {
  Velocity b, s, m;
  if (!f.GetEstimate(MotionFilter::kBowCentre, b) || !f.GetEstimate(MotionFilter::kSternCentre, s) ||
      !f.GetEstimate(MotionFilter::kMidships, m)) {
    return false;
  }
  bow = ComponentAlong(b, f.headingDeg() + 90);
  stern = ComponentAlong(s, f.headingDeg() + 90);
  along = ComponentAlong(m, f.headingDeg());
  return true;
}

// A hull heading 030 makes 3 m/s towards 060 (2.6 m/s ahead, 1.5 m/s to
// starboard), one fix a second, until its fix jumps 2 km east and goes on
// from there. Its speeds are unknown until it has had fixes for 10 s, and
// again from the jump until 10 s of fixes after it; otherwise they are what
// the fixes give by hand.
TEST(MotionFilterTest, AJumpOfTheFixRestartsTheFilterUntilItSettles) {
  ScopedManualClock clock(1000000, static_cast<int64_t>(kT0) * 1000);
  MotionFilter f = MidshipsHull();
  constexpr double kHeading = 30, kCourse = 60, kSpeed = 3.0;
  constexpr int kJumpAt = 40;
  GeoPoint p = kStart, before = kStart;
  for (int k = 0; k <= kJumpAt + 20; ++k) {
    SCOPED_TRACE(k);
    if (k == kJumpAt) p = Move(p, 90, 2000);
    clock.clock().SetCalendarMs(static_cast<int64_t>(kT0 + k) * 1000);
    f.Update(kT0 + k, p.lonDeg, p.latDeg, kHeading);
    const bool settling = k < 10 || (k >= kJumpAt && k < kJumpAt + 10);
    double bow = 0, stern = 0, along = 0;
    const bool known = BerthingSpeeds(f, bow, stern, along);
    EXPECT_EQ(known, !settling);
    EXPECT_EQ(f.settled(), !settling);
    if (known) {
      double handAlong = 0, handAcross = 0;
      HandSpeeds(before, p, 1.0, kHeading, handAlong, handAcross);
      EXPECT_NEAR(handAlong, kSpeed * std::cos(30 * kDegToRad), 1e-6);
      EXPECT_NEAR(along, handAlong, 1e-3);
      EXPECT_NEAR(bow, handAcross, 1e-3);
      EXPECT_NEAR(stern, handAcross, 1e-3);
    }
    before = p;
    p = Move(p, kCourse, kSpeed);
  }
}

// Which fixes are jumps: farther from the last fix than 50 kn (25.7 m/s)
// would carry the ship in the time between them, plus 30 m of scatter. A
// jump starts the filter afresh; any other fix is motion.
TEST(MotionFilterTest, AJumpIsBeyondFiftyKnotsAndTheScatter) {
  struct Case {
    double dtS;
    double distanceM;
    bool jump;
  };
  const Case cases[] = {
      {1, 2000, true}, {1, 55, false},   {1, 56, true},   {0, 29, false},
      {0, 31, true},   {10, 287, false}, {10, 288, true}, {0.4, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distanceM << " m in " << c.dtS << " s");
    MotionFilter f = MidshipsHull();
    GeoPoint p = kStart;
    for (int k = 0; k <= 20; ++k) {
      f.Update(kT0 + k, p.lonDeg, p.latDeg, 0);
      if (k < 20) p = Move(p, 0, 2.0);
    }
    ASSERT_TRUE(f.settled());
    p = Move(p, 0, c.distanceM);
    f.Update(kT0 + 20 + c.dtS, p.lonDeg, p.latDeg, 0);
    EXPECT_EQ(f.settled(), !c.jump);
  }
}

// 30 m a fix a second is no jump (the scatter allows it), but 58 kn is no
// ship's speed: no estimate. 20 m a second (39 kn) is one.
TEST(MotionFilterTest, ASpeedNoShipMakesIsNoEstimate) {
  ScopedManualClock clock(1000000, static_cast<int64_t>(kT0) * 1000);
  for (const double speed : {20.0, 30.0}) {
    SCOPED_TRACE(speed);
    MotionFilter f = MidshipsHull();
    GeoPoint p = kStart;
    for (int k = 0; k <= 20; ++k) {
      clock.clock().SetCalendarMs(static_cast<int64_t>(kT0 + k) * 1000);
      f.Update(kT0 + k, p.lonDeg, p.latDeg, 0);
      p = Move(p, 0, speed);
    }
    ASSERT_TRUE(f.settled());
    EXPECT_NEAR(f.PointVelocity(MotionFilter::kMidships).speedMps, speed, 0.01);
    Velocity v;
    EXPECT_EQ(f.GetEstimate(MotionFilter::kMidships, v), speed < 25.72);
  }
}

}  // namespace
}  // namespace Velmar
