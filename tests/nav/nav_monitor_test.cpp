#include "nav/nav_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/mercator.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/target_registry.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

constexpr int64_t kNow = 1700000000;

class NavMonitorTest : public ::testing::Test {
 protected:
  // The own ship from AIS at (lat, lon) with SOG (mm/s) and COG (degrees), fixed at time.
  void PlaceOwn(double lat, double lon, uint16_t sog, double cog, int64_t time = kNow, uint32_t mmsi = 413000000) {
    own_.state.store(OwnShip::kFromAis);
    MutexLock lock(own_.mutex);
    Target& r = own_.record;
    r.mmsi = mmsi;
    r.time = time;
    r.lat = static_cast<int32_t>(std::lround(lat * 1e6));
    r.lon = static_cast<int32_t>(std::lround(lon * 1e6));
    Mercator::Wgs84().Forward(lon, lat, r.x, r.y);
    r.sog = sog;
    r.cog = static_cast<uint16_t>(std::lround(cog * 100));
    r.heading = 511 * 100;  // none: the bow follows the COG
  }
  Target& AddTarget(uint32_t mmsi, double lat, double lon, uint16_t sog, double cog, int64_t time = kNow)
      REQUIRES(registry_.mutex) {
    Target& t = *registry_.GetOrCreate(mmsi);
    t.time = time;
    t.lat = static_cast<int32_t>(std::lround(lat * 1e6));
    t.lon = static_cast<int32_t>(std::lround(lon * 1e6));
    Mercator::Wgs84().Forward(lon, lat, t.x, t.y);
    t.sog = sog;
    t.cog = static_cast<uint16_t>(std::lround(cog * 100));
    return t;
  }
  bool Dangerous(uint32_t mmsi) {
    MutexLock lock(registry_.mutex);
    const Target* t = registry_.Find(mmsi);
    return t != nullptr && t->dangerous != 0;
  }

  ScopedManualClock clock_{1000000, kNow * 1000};
  OwnShip own_;
  TargetRegistry registry_;
  RouteStore routes_;
  NavMonitor monitor_{own_, registry_, routes_};
};

TEST_F(NavMonitorTest, ASilentTargetGoesUnlessPicked) {
  {
    MutexLock lock(registry_.mutex);
    AddTarget(1, 30, 122, 0, 0, kNow - 1201);
    AddTarget(2, 30, 122, 0, 0, kNow - 1201);
    AddTarget(3, 30, 122, 0, 0, kNow - 1200);
    Target& fresh = AddTarget(4, 30, 122, 0, 0, 0);
    fresh.dangerous = 1;
    registry_.pickedMmsi = 2;
  }
  monitor_.RunCycle();
  MutexLock lock(registry_.mutex);
  EXPECT_EQ(registry_.Find(1), nullptr);
  EXPECT_NE(registry_.Find(2), nullptr);
  EXPECT_NE(registry_.Find(3), nullptr);
  ASSERT_NE(registry_.Find(4), nullptr);
  EXPECT_EQ(registry_.Find(4)->time, kNow);  // never timed: timed now
  EXPECT_EQ(registry_.Find(4)->dangerous, 0);
}

TEST_F(NavMonitorTest, CpaCandidates) {
  // Own ship northbound at 5 m/s; targets coming south straight at it 1 km ahead.
  PlaceOwn(30, 122, 5000, 0);
  {
    MutexLock lock(registry_.mutex);
    AddTarget(1, 30.009, 122, 5000, 180);
    AddTarget(2, 30.009, 122, 5000, 180).shipType = 52;  // a tug
    AddTarget(3, 30.009, 122, 200, 180);                 // too slow
    // 10 001 m away along the meridian.
    double lat = 0, lon = 0;
    ASSERT_TRUE(g_wgs84.RhumbDirect(30, 122, 0, 10001, lat, lon));
    AddTarget(4, lat, lon, 5000, 180).dangerous = 1;
  }
  monitor_.RunCycle();
  EXPECT_TRUE(Dangerous(1));
  EXPECT_FALSE(Dangerous(2));
  EXPECT_FALSE(Dangerous(3));
  EXPECT_FALSE(Dangerous(4));
  EXPECT_EQ(monitor_.cpaAlarm.load(), 1);
  // At half a knot the own ship raises no alarm.
  PlaceOwn(30, 122, 257, 0);
  monitor_.RunCycle();
  EXPECT_FALSE(Dangerous(1));
  EXPECT_EQ(monitor_.cpaAlarm.load(), 0);
}

TEST_F(NavMonitorTest, AStaleFixResetsRouteMonitoringAndLiftsTheExclusion) {
  testdata::TempFolder folder("monitor-routes");
  ASSERT_TRUE(routes_.OpenFile(folder.File("r.lst")));
  routes_.CreateRoute("R");
  std::vector<IntPoint> cm;
  for (double lat : {30.0, 30.1}) {
    double x = 0, y = 0;
    Mercator::Wgs84().Forward(122, lat, x, y);
    cm.push_back(IntPoint{static_cast<int32_t>(std::lround(x * 100)), static_cast<int32_t>(std::lround(y * 100))});
  }
  nlohmann::json attributes;
  ASSERT_TRUE(routes_.SaveRoute("R", cm, attributes));
  ASSERT_TRUE(routes_.Select("R"));

  PlaceOwn(30.05, 122.001, 5000, 0);
  monitor_.RunCycle();
  EXPECT_EQ(routes_.Monitoring().nextWaypoint, 1);
  EXPECT_NEAR(routes_.Monitoring().crossTrack, 96.5, 1);
  EXPECT_GT(routes_.Monitoring().timeToNext, 0);
  // A course nobody sent makes nothing good along the leg: no time to the
  // next waypoint, while the times along the route at the speed stand.
  PlaceOwn(30.05, 122.001, 5000, 360, kNow - 1);
  monitor_.RunCycle();
  EXPECT_EQ(routes_.Monitoring().timeToNext, kNoTimeS);
  EXPECT_TRUE(std::isfinite(routes_.Monitoring().waypointTimes.back()));
  EXPECT_EQ(monitor_.deviationAlarm.load(), 0);
  {
    MutexLock lock(registry_.mutex);
    EXPECT_EQ(registry_.excludedOwnMmsi, 413000000u);
    EXPECT_EQ(registry_.excluded.count(413000000u), 1u);
  }
  // 100 m to starboard of the leg: beyond "MaxXTD".
  PlaceOwn(30.05, 122.00104, 5000, 0, kNow + 1);
  monitor_.RunCycle();
  EXPECT_GT(routes_.Monitoring().crossTrack, 100);
  EXPECT_EQ(monitor_.deviationAlarm.load(), 1);

  clock_.AdvanceMs(31000);  // the last fix is now 30 s old
  monitor_.RunCycle();
  const RouteMonitoring m = routes_.Monitoring();
  EXPECT_EQ(m.nextWaypoint, -1);
  EXPECT_EQ(m.crossTrack, 0);
  EXPECT_EQ(m.timeToNext, 0);
  MutexLock lock(registry_.mutex);
  EXPECT_EQ(registry_.excludedOwnMmsi, kNoMmsi);
  EXPECT_TRUE(registry_.excluded.empty());
}

// The monitor recomputes the cursor's time to go with every cycle; a speed
// without a course closes on nothing known.
TEST_F(NavMonitorTest, TheCursorsTimeToGoNeedsACourse) {
  PlaceOwn(30.0, 122.0, 5144, 0);
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(122.0, 30.05, x, y);
  ASSERT_TRUE(own_.cursor.Set(x, y));
  struct Case {
    uint16_t cogCentiDeg;
    bool closing;
  };
  for (const Case& c : {Case{0, true}, Case{36000, false}, Case{65535, false}, Case{0, true}}) {
    {
      MutexLock lock(own_.mutex);
      own_.record.cog = c.cogCentiDeg;
    }
    monitor_.RunCycle();
    const CursorValues v = own_.cursor.Get();
    ASSERT_TRUE(v.valid);
    EXPECT_EQ(v.timeToGoS != 2147483647, c.closing) << c.cogCentiDeg;
  }
}

// An alarm worked out from a speed or course nobody sent would be made up:
// targets 1 km ahead whose course (AIS 3600) or speed (1023, as 52628 mm/s)
// was not sent raise none, nor does a target in plain sight while the own
// course is not sent; the picked target then has no CPA either.
TEST_F(NavMonitorTest, NoAlarmFromASpeedOrCourseNobodySent) {
  PlaceOwn(30, 122, 5000, 0);
  {
    MutexLock lock(registry_.mutex);
    AddTarget(1, 30.009, 122, 5000, 180);
    AddTarget(2, 30.009, 122, 5000, 360);   // course not sent
    AddTarget(3, 30.009, 122, 52628, 180);  // speed not sent
    registry_.pickedMmsi = 2;
  }
  monitor_.RunCycle();
  EXPECT_TRUE(Dangerous(1));
  EXPECT_FALSE(Dangerous(2));
  EXPECT_FALSE(Dangerous(3));
  {
    MutexLock lock(registry_.mutex);
    EXPECT_EQ(registry_.pickedCpa, -1.0);
    EXPECT_EQ(registry_.pickedTcpa, -1.0);
    EXPECT_TRUE(IsUnsetValue(registry_.pickedBct));
  }
  PlaceOwn(30, 122, 5000, 360);  // the own course not sent
  monitor_.RunCycle();
  EXPECT_FALSE(Dangerous(1));
  EXPECT_EQ(monitor_.cpaAlarm.load(), 0);
}

TEST_F(NavMonitorTest, ThePickedTargetsRangeCpaAndTcpa) {
  {
    MutexLock lock(registry_.mutex);
    AddTarget(7, 30.018, 122, 5000, 180, kNow - 2);
    registry_.pickedMmsi = 7;
  }
  monitor_.RunCycle();  // no own fix
  {
    MutexLock lock(registry_.mutex);
    EXPECT_EQ(registry_.pickedRange, -1.0);
    EXPECT_EQ(registry_.pickedCpa, -1.0);
  }
  PlaceOwn(30, 122, 5000, 0);
  monitor_.RunCycle();
  MutexLock lock(registry_.mutex);
  double course = 0, range = 0;
  g_wgs84.RhumbInverse(30, 122, 30.018, 122, course, range);
  EXPECT_NEAR(registry_.pickedRange, range, 1e-6);
  EXPECT_NEAR(registry_.pickedCpa, 0, 1);
  // Closing at 10 m/s, less the 2 s the older fix has aged.
  EXPECT_NEAR(registry_.pickedTcpa, range / 10 - 2, 1);
}

TEST_F(NavMonitorTest, TheThreadStopsWithinACycle) {
  int cycles = 0;
  monitor_.SetPause([&] { ++cycles; });
  monitor_.Start();
  EXPECT_TRUE(monitor_.running());
  monitor_.Stop();
  EXPECT_FALSE(monitor_.running());
  const int seen = cycles;
  monitor_.Stop();
  EXPECT_EQ(cycles, seen);
}

}  // namespace
}  // namespace Velmar
