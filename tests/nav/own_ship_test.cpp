/*
 * Checks how the global own ship gets its values: from a picked target it boards, from its GPS
 * position, and from AIS reports or turn sentences. Tests set up g_targetRegistry and g_ownShip
 * through the fixture's helpers, call the boarding, motion or cursor code, then read the shared
 * record back. Age limits depend on Now(), so the order of clock steps and updates matters. Angles
 * in the record are hundredths of a degree, speeds are mm/s and positions are millionths of a
 * degree.
 */
#include "nav/own_ship.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "core/mercator.h"
#include "nav/target_registry.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar {
namespace {

constexpr uint32_t kPicked = 244000002;

class OwnShipStateTest : public test::OwnShipTest {
 protected:
  // A registry target last positioned ageS ago, picked.
  void PickTargetSeen(int64_t ageS) {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(kPicked);
    // Heading, speed and position differ from what PositionOwnShip gives, so a test can tell which
    // source a value in the own record came from.
    t->heading = 4500;
    t->rot = 120;
    t->sog = 3000;
    t->UpdatePosition(false, Now() - ageS, 10000000, 54000000, proj_);
    g_targetRegistry.pickedMmsi = kPicked;
  }
  // The own ship positioned from GPS at 53.5 N 9.9 E now.
  void PositionOwnShip(uint16_t sog = 5000, uint16_t cog = 9000, uint16_t heading = 9000) {
    // The tests read state through load() without the mutex, while the record is written under it.
    g_ownShip.state = OwnShip::kFromGps;
    MutexLock lock(g_ownShip.mutex);
    Target& r = g_ownShip.record;
    r.sog = sog;
    r.cog = cog;
    r.heading = heading;
    r.UpdatePosition(true, Now(), 9900000, 53500000, proj_);
  }
};

TEST_F(OwnShipStateTest, BoardingTakesTargetsSeenWithinAMinute) {
  EXPECT_EQ(UseTargetAsOwnShip(true, false), kNoPickedTarget);
  PickTargetSeen(61);
  EXPECT_EQ(UseTargetAsOwnShip(true, false), kTargetTooOld);
  EXPECT_FALSE(g_ownShip.boarding());
  // The limit is inclusive: 61 s is refused and leaves the own ship unboarded, 60 s is accepted.
  // The same target is positioned again, so only its age differs between the two tries.
  PickTargetSeen(60);
  ASSERT_EQ(UseTargetAsOwnShip(true, false), kBoarded);
  EXPECT_EQ(g_ownShip.ownMmsi.load(), kPicked);
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis);
  const Target own = Own();
  EXPECT_EQ(own.mmsi, kPicked);
  EXPECT_EQ(own.lat, 54000000);
}

TEST_F(OwnShipStateTest, AisGpsBoardingKeepsThePositionAndEndingRestoresTheState) {
  PositionOwnShip();
  PickTargetSeen(0);
  // With the second argument true, only heading and rate of turn come from the target (4500 and
  // 120); latitude and speed stay the own ship's 53500000 and 5000, not 54000000 and 3000.
  ASSERT_EQ(UseTargetAsOwnShip(true, true), kBoarded);
  Target own = Own();
  EXPECT_EQ(own.lat, 53500000);
  EXPECT_EQ(own.sog, 5000);
  EXPECT_EQ(own.heading, 4500);
  EXPECT_EQ(own.rot, 120);
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromAis);

  EXPECT_EQ(UseTargetAsOwnShip(false, false), kBoarded);
  EXPECT_FALSE(g_ownShip.boarding());
  EXPECT_EQ(g_ownShip.aisGpsBoarding.load(), 0);
  EXPECT_EQ(g_ownShip.state.load(), OwnShip::kFromGps);
  own = Own();
  // Ending the boarding restores the GPS state but not the old position, which stays unknown until
  // a new one arrives.
  EXPECT_EQ(own.lat, kUnknownMicroDeg);
}

TEST_F(OwnShipStateTest, MotionFilterSkipsHeadingsAbove359) {
  PositionOwnShip(5000, 9000, 35950);
  OwnShip& s = g_ownShip;
  MutexLock lock(s.mutex);
  s.lengthDm = 1000;
  s.beamDm = 200;
  s.toPortDm = 100;
  s.toSternDm = 500;
  s.UpdateMotion();
  EXPECT_TRUE(s.filter.valid());
  // A heading of 359.50 leaves the filter valid but its update time at 0; exactly 359.00 is still
  // taken and stamps the time with Now().
  EXPECT_EQ(s.filter.lastUpdateS(), 0.0);
  s.record.heading = 35900;
  s.UpdateMotion();
  EXPECT_DOUBLE_EQ(s.filter.lastUpdateS(), static_cast<double>(Now()));
  // The fixed heading replaces the reported one.
  s.fixedHeadingOn = 1;
  s.fixedHeading = 1234;
  s.ApplyFixedHeading();
  EXPECT_EQ(s.record.heading, 1234);
}

TEST_F(OwnShipStateTest, RotFromTheSentenceWithinRange) {
  PositionOwnShip();
  OwnShip& s = g_ownShip;
  MutexLock lock(s.mutex);
  s.rotSource = OwnShip::kRotFromSentence;
  s.rotSentenceTime = Now();
  s.rotSentenceDegPerMin = 60.0f;
  s.UpdateMotion();
  // Degrees per minute become hundredths of a degree per second: 60 * 100 / 60 = 100, and -3 gives
  // -5. A result out of range becomes 0 and is not clamped to 1200.
  EXPECT_EQ(s.record.rot, 100);
  s.rotSentenceDegPerMin = -3.0f;
  s.UpdateMotion();
  EXPECT_EQ(s.record.rot, -5);
  s.rotSentenceDegPerMin = 800.0f;  // 1333 is beyond +-1200
  s.UpdateMotion();
  EXPECT_EQ(s.record.rot, 0);
  // Back to a rate that gave 100 when fresh, so the zero below comes from the sentence's age.
  s.rotSentenceDegPerMin = 60.0f;
  s.rotSentenceTime = Now() - 31;  // stale
  s.UpdateMotion();
  EXPECT_EQ(s.record.rot, 0);
}

// The rate of turn counts as given only when a source gave it: a class A
// report that left it "not available" (its 0 a stand-in) gives none, a class
// B report carries none, and a turn sentence gone stale says nothing now.
TEST_F(OwnShipStateTest, TheRateOfTurnIsGivenOnlyWhenItWasSent) {
  OwnShip& s = g_ownShip;
  s.state = OwnShip::kFromAis;
  AisPositionReport a;
  a.latMicroDeg = 53500000;
  a.lonMicroDeg = 9900000;
  AisClassBReport b;
  b.latMicroDeg = a.latMicroDeg;
  b.lonMicroDeg = a.lonMicroDeg;
  MutexLock lock(s.mutex);
  // The steps share one own ship and run in order. "Class A again" sets the flag back to true so
  // that class B has something to clear, and the stale step relies on the rotSource chosen by the
  // fresh one.
  const struct {
    const char* what;
    std::function<void()> apply;
    bool given;
  } steps[] = {
      {"class A with a rate",
       [&] {
         a.rotSent = true;
         s.ApplyPositionReport(a);
       },
       true},
      {"class A, not available",
       [&] {
         a.rotSent = false;
         s.ApplyPositionReport(a);
       },
       false},
      {"class A again",
       [&] {
         a.rotSent = true;
         s.ApplyPositionReport(a);
       },
       true},
      {"class B", [&] { s.ApplyClassBReport(b); }, false},
      {"a fresh turn sentence",
       [&] {
         s.rotSource = OwnShip::kRotFromSentence;
         s.rotSentenceTime = Now();
         s.UpdateMotion();
       },
       true},
      {"a stale turn sentence",
       [&] {
         s.rotSentenceTime = Now() - 31;
         s.UpdateMotion();
       },
       false},
  };
  for (const auto& step : steps) {
    step.apply();
    EXPECT_EQ(s.rateOfTurnGiven(), step.given) << step.what;
  }
}

TEST_F(OwnShipStateTest, CursorNeedsAFreshFix) {
  PositionOwnShip();
  double x = 0;
  double y = 0;
  proj_.Forward(9.93, 53.51, x, y);
  AdvanceS(29);
  EXPECT_TRUE(g_ownShip.cursor.Set(x, y));
  EXPECT_EQ(g_ownShip.cursor.Get().valid, 1);
  // One more second makes the fix 30 s old, which is already too old; the failed Set also clears
  // the cursor stored at 29 s.
  AdvanceS(1);
  EXPECT_FALSE(g_ownShip.cursor.Set(x, y));
  EXPECT_EQ(g_ownShip.cursor.Get().valid, 0);
  EXPECT_FALSE(g_ownShip.cursor.Set(2.1e7, y));
}

TEST_F(OwnShipStateTest, CursorRelationMatchesRhumbLines) {
  PositionOwnShip(5000, 9000, 9000);
  double x = 0;
  double y = 0;
  proj_.Forward(9.93, 53.51, x, y);
  ASSERT_TRUE(g_ownShip.cursor.Set(x, y));
  const CursorValues v = g_ownShip.cursor.Get();
  // RhumbSolve -i -p 9: 53.5 9.9 53.51 9.93
  EXPECT_NEAR(v.distanceM, 2280.551144509, 0.001);
  EXPECT_NEAR(v.bearingDeg, 60.78938959714864, 1e-7);
  EXPECT_NEAR(v.relativeBearingDeg, 60.78938959714864 - 90, 1e-7);
  // Time to go uses only the part of the speed directed at the cursor: 5000 * cos(-29.21 degrees)
  // is about 4364 mm/s, so 2280.55 m takes 523 s.
  const double closing = 5000 * std::cos((60.78938959714864 - 90) * kDegToRad);
  EXPECT_EQ(v.timeToGoS, static_cast<int32_t>(std::lround(2280.551144509 * 1000 / closing)));

  // Dead astern of an own ship making way: never reached.
  CursorValues astern;
  astern.latDeg = 53.49;
  astern.lonDeg = 9.9;
  CursorInfo::Compute(53.5, 9.9, 5000, 0, 0, astern);
  // The speed towards the cursor is 5000 * cos(180 degrees) = -5000, and INT_MAX stands for a time
  // that never comes.
  EXPECT_EQ(astern.timeToGoS, INT_MAX);
  EXPECT_NEAR(astern.bearingDeg, 180, 1e-9);
  EXPECT_NEAR(astern.relativeBearingDeg, 180, 1e-9);
  // Relative bearings lie in (-180, 180].
  CursorValues port = astern;
  port.latDeg = 53.5;
  port.lonDeg = 9.89;
  // The cursor lies due west, bearing 270; 270 - 10 = 260 wraps to -100. With no speed there is no
  // arrival time either.
  CursorInfo::Compute(53.5, 9.9, 0, 10, 0, port);
  EXPECT_NEAR(port.relativeBearingDeg, -100, 1e-6);
  EXPECT_EQ(port.timeToGoS, INT_MAX);
}

}  // namespace
}  // namespace Velmar
