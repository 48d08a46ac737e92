/*
 * Checks how Encounters turns a route, the own ship and targets into a published list of meetings.
 * The fixture prepares a straight northbound route. Most tests then go in a fixed order: the own
 * state is given first, since targets are refused without one, then each target is evaluated, and
 * the results are published and read back as a snapshot. The last two tests fill the own ship's
 * record and the target registry instead and let one cycle do all of this. Labels and the danger
 * rule are checked as plain functions.
 */
#include "nav/ship_meeting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/geodesy.h"
#include "core/mercator.h"
#include "nav/own_ship.h"
#include "nav/route.h"
#include "nav/target_registry.h"

namespace Velmar {
namespace {

using namespace ShipMeeting;

RouteInfo MakeRoute(const std::vector<std::pair<double, double>>& latLon) {
  std::vector<RoutePoint> points;
  for (const auto& [lat, lon] : latLon) {
    RoutePoint p;
    p.lat = lat;
    p.lon = lon;
    // The size is read before the push, so names count from zero: the first waypoint is WP0.
    p.tgname = "WP" + std::to_string(points.size());
    points.push_back(p);
  }
  // Has to come before the copy below, which takes x, y, legCourse and legDistance, none of them
  // set by the loop above.
  UpdateLegs(points);
  RouteInfo route;
  route.name = "Active";
  for (const RoutePoint& p : points) {
    route.points.push_back({p.tgname, p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  }
  return route;
}

// Takes latitude first, while Forward wants longitude first.
PointD Xy(double lat, double lon) {
  PointD p;
  Mercator::Wgs84().Forward(lon, lat, p.x, p.y);
  return p;
}

// A route due north from 30 N 122 E, waypoints 0.05 degrees apart.
const RouteInfo kNorth = MakeRoute({{30.0, 122.0}, {30.05, 122.0}, {30.1, 122.0}, {30.15, 122.0}});
// In metres, as the snapshot's rangeM gives it back. It does not bound how far off a target may
// be: the tests accept targets some 12 km away.
constexpr double kRange = 926;

class EncountersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(enc_.PrepareJunctions(kNorth, {})); }

  bool Own(double lat, double lon, double speed, double cog) {
    const PointD p = Xy(lat, lon);
    return enc_.UpdateOwn(kRange, lat, p.x, p.y, speed, cog);
  }
  // The order of the last two arguments changes here: this helper takes speed before course,
  // EvaluateTarget takes course before speed.
  bool Target(uint32_t mmsi, double lat, double lon, double sog, double cog) {
    const PointD p = Xy(lat, lon);
    return enc_.EvaluateTarget(mmsi, "T" + std::to_string(mmsi), 10, lat, p.x, p.y, cog, sog, 100);
  }
  Snapshot Published() {
    enc_.Publish();
    return enc_.GetSnapshot();
  }

  // Declared before enc_ because members are built in order and enc_ is constructed from both.
  OwnShip own_;
  TargetRegistry registry_;
  Encounters enc_{own_, registry_};
};

TEST_F(EncountersTest, HeadOnOvertakenAndEqualSpeeds) {
  ASSERT_TRUE(Own(30.01, 122.0, 5, 0));
  ASSERT_TRUE(Target(1, 30.12, 122.0, 5, 180));  // head-on
  ASSERT_TRUE(Target(2, 30.03, 122.0, 3, 0));    // ahead and slower: overtaken
  ASSERT_TRUE(Target(3, 30.02, 122.0, 5, 0));    // ahead at the same speed
  const Snapshot s = Published();
  ASSERT_TRUE(s.valid);
  std::map<uint32_t, ShipInfo> ships;
  for (const ShipInfo& i : s.ships) ships[i.mmsi] = i;
  ASSERT_EQ(ships.count(1), 1u);
  EXPECT_EQ(ships[1].kind, 2);
  ASSERT_TRUE(ships[1].hasMeeting);
  // At equal speeds each ship covers half the gap, so the meeting lies midway in y.
  EXPECT_NEAR(ships[1].meetY, (Xy(30.01, 122).y + Xy(30.12, 122).y) / 2, 5);
  ASSERT_EQ(ships.count(2), 1u);
  EXPECT_EQ(ships[2].kind, 1);
  EXPECT_TRUE(ships[2].hasMeeting);
  if (ships.count(3) != 0) {
    EXPECT_FALSE(ships[3].hasMeeting);
    EXPECT_EQ(ships[3].kind, 1);
  }
  // Sorted by distance.
  EXPECT_EQ(s.ships.front().mmsi, 3u);
  EXPECT_EQ(s.waypointName, "WP1");
  EXPECT_EQ(s.rangeM, kRange);
  EXPECT_EQ(s.ownSpeed, 5);
}

TEST_F(EncountersTest, FiftyMilesIsNoRecord) {
  // The target sits about 50 miles north of the own ship, near 30.88 N, far beyond the end of
  // kNorth at 30.15, so a longer route is needed to keep it on the route.
  const RouteInfo longRoute = MakeRoute({{30.0, 122.0}, {30.5, 122.0}, {31.0, 122.0}, {31.5, 122.0}, {32.0, 122.0}});
  ASSERT_TRUE(enc_.PrepareJunctions(longRoute, {}));
  ASSERT_TRUE(Own(30.05, 122.0, 5, 0));
  const PointD own = Xy(30.05, 122.0);
  // Mercator stretches ground distance by 1/k at a latitude. Here k is about 0.866, so 92600 m (50
  // miles of 1852 m) become about 106890 in projected y. The cases lie one unit to either side,
  // which holds only if the limit is scaled at the own ship's latitude.
  const double k = Mercator::Wgs84().ParallelRadius(30.05) / Mercator::Wgs84().a;
  for (const auto& [dy, made] : {std::pair{92600.0 / k + 1, false}, std::pair{92600.0 / k - 1, true}}) {
    double lon = 0, lat = 0;
    Mercator::Wgs84().Inverse(own.x, own.y + dy, lon, lat);
    EXPECT_EQ(enc_.EvaluateTarget(9, "far", 10, lat, own.x, own.y + dy, 180, 5, 100), made) << dy;
  }
}

TEST_F(EncountersTest, AJunctionTargetGetsItsWaypointEvent) {
  // A route from the east that joins at waypoint 2 and goes on west.
  const RouteInfo east = MakeRoute({{30.1, 122.1}, {30.1, 122.0}, {30.1, 121.9}});
  ASSERT_TRUE(enc_.PrepareJunctions(kNorth, {east}));
  // The own ship has 0.04 degrees of latitude to the junction, about 4.4 km. A degree of longitude
  // is shorter here, so target 7 has about 4.7 km to go and target 8, at 0.02 degrees, about 1.9
  // km.
  ASSERT_TRUE(Own(30.06, 122.0, 5, 0));
  // 0.049 degrees east of the junction at the own speed: the own ship is there first.
  ASSERT_TRUE(Target(7, 30.1, 122.049, 5, 270));
  const Snapshot s = Published();
  EXPECT_TRUE(s.junction);
  ASSERT_EQ(s.junctionRoutes.size(), 1u);
  ASSERT_EQ(s.ships.size(), 1u);
  EXPECT_EQ(s.ships[0].waypointEvent, 1);
  EXPECT_FALSE(s.ships[0].hasMeeting);
  EXPECT_TRUE(s.ships[0].kind == 3 || s.ships[0].kind == 4);
  // Nearer the junction the target is there first and meets the own ship head-on.
  ASSERT_TRUE(Own(30.06, 122.0, 5, 0));
  ASSERT_TRUE(Target(8, 30.1, 122.02, 5, 270));
  const Snapshot t = Published();
  // Target 7 is not carried over from the round published before.
  ASSERT_EQ(t.ships.size(), 1u);
  EXPECT_EQ(t.ships[0].waypointEvent, 2);
  EXPECT_TRUE(t.ships[0].hasMeeting);
  EXPECT_EQ(t.ships[0].kind, 2);
}

TEST_F(EncountersTest, ASelectedWaypointStaysWhenPassed) {
  ASSERT_TRUE(Own(30.07, 122.0, 5, 0));
  EXPECT_EQ(Published().waypointName, "WP2");
  ASSERT_TRUE(enc_.SetSelectedWaypoint(1));
  ASSERT_TRUE(Own(30.08, 122.0, 5, 0));
  EXPECT_EQ(Published().waypointName, "WP1");
  // -1 returns to the automatic choice, the next waypoint ahead, without a new own position. With
  // four waypoints the accepted values run from -1 to 3.
  ASSERT_TRUE(enc_.SetSelectedWaypoint(-1));
  EXPECT_EQ(Published().waypointName, "WP2");
  EXPECT_FALSE(enc_.SetSelectedWaypoint(4));
  EXPECT_FALSE(enc_.SetSelectedWaypoint(-2));
}

TEST_F(EncountersTest, AShortLegIsRefusedAndTheStateKept) {
  ASSERT_TRUE(Own(30.07, 122.0, 5, 0));
  const RouteInfo shortLeg = MakeRoute({{30.0, 122.0}, {30.0009, 122.0}, {30.1, 122.0}});  // 100 m
  EXPECT_FALSE(enc_.PrepareJunctions(shortLeg, {}));
  // One short leg in a joining route is enough to refuse the whole call, even when the main route
  // is good.
  EXPECT_FALSE(enc_.PrepareJunctions(kNorth, {shortLeg}));
  const Snapshot s = Published();
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.waypointName, "WP2");
  EXPECT_FALSE(enc_.PrepareJunctions(MakeRoute({{30.0, 122.0}}), {}));
}

TEST_F(EncountersTest, OffTheRouteTheLastOwnStateServes) {
  ASSERT_TRUE(Own(30.07, 122.0, 5, 0));
  EXPECT_FALSE(Own(30.07, 122.0, 5, 90));   // crossing
  EXPECT_FALSE(Own(30.07, 122.0, 5, 180));  // backwards
  EXPECT_FALSE(Own(30.07, 122.0, 0.4, 0));  // too slow
  EXPECT_TRUE(Published().valid);
  // Drops the own state as well as the published list, which is why the target below is refused.
  enc_.ClearResults();
  EXPECT_FALSE(enc_.GetSnapshot().valid);
  EXPECT_FALSE(Target(1, 30.12, 122.0, 5, 180));  // no own state
}

// The name wins over the call sign, and the MMSI is the last resort. The call sign's prefix ends
// in a full-width colon, the MMSI's in an ASCII one.
TEST(EncounterRulesTest, Labels) {
  EXPECT_EQ(TargetLabel("PILOT 7", "BXYZ", 1), "PILOT 7");
  EXPECT_EQ(TargetLabel("", "BXYZ", 1), "呼号：BXYZ");
  EXPECT_EQ(TargetLabel("", "", 412000001), "MMSI:412000001");
}

// Code 1 on either side rules danger out, and code 0 sets no limit. With code 2 the own side's
// speed counts: the waits speed must lie below it and the first speed above it, so 4 and 6 around
// 5 are a danger, 4 and 4.5 are not.
TEST(EncounterRulesTest, Danger) {
  const struct {
    ZoneStatus waits, first;
    double u;
    bool danger;
  } cases[] = {
      {{0, 0}, {0, 0}, 5, true},  {{0, 0}, {2, 6}, 5, true},  {{0, 0}, {2, 4}, 5, false}, {{0, 0}, {1, 0}, 5, false},
      {{2, 4}, {0, 0}, 5, true},  {{2, 6}, {0, 0}, 5, false}, {{2, 4}, {2, 6}, 5, true},  {{2, 4}, {2, 4.5}, 5, false},
      {{2, 6}, {2, 8}, 5, false}, {{1, 0}, {0, 0}, 5, false}, {{2, 4}, {1, 0}, 5, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDanger(c.waits, c.first, c.u), c.danger)
        << c.waits.code << "/" << c.waits.speed << " " << c.first.code << "/" << c.first.speed;
  }
}

TEST_F(EncountersTest, OneCycleFromTheOwnShipAndTheRegistry) {
  const PointD o = Xy(30.01, 122.0);
  {
    MutexLock lock(own_.mutex);
    // Records hold scaled integers: 30010000 is 30.01 degrees, and a course of 18000 is 180
    // degrees.
    own_.record.lat = 30010000;
    own_.record.lon = 122000000;
    own_.record.x = o.x;
    own_.record.y = o.y;
    own_.record.sog = 5000;
    own_.record.cog = 0;
  }
  const PointD t = Xy(30.12, 122.0);
  {
    MutexLock lock(registry_.mutex);
    for (uint32_t mmsi : {412000001u, 412000002u}) {
      // Qualified because the fixture's helper method Target hides the type of that name here.
      Velmar::Target* target = registry_.GetOrCreate(mmsi);
      target->lat = 30120000;
      target->lon = 122000000;
      target->x = t.x;
      target->y = t.y;
      target->sog = 5000;
      target->cog = 18000;
    }
    // The two targets differ only in MMSI, so the single ship expected below shows that the
    // exclusion works.
    registry_.excluded.insert(412000002u);
  }
  enc_.RunCycle();
  const Snapshot s = enc_.GetSnapshot();
  ASSERT_EQ(s.ships.size(), 1u);
  EXPECT_EQ(s.ships[0].label, "MMSI:412000001");
  EXPECT_EQ(s.ships[0].kind, 2);
  // The simulated speed, in knots, replaces the recorded one: 10 knots come out as about 5.14 m/s.
  enc_.simulatedSpeedKn.store(10);
  enc_.RunCycle();
  EXPECT_NEAR(enc_.GetSnapshot().ownSpeed, 10 * kMetresPerNm / 3600, 1e-9);
}

// A meeting worked out from a speed or course nobody sent would be made up:
// a target on the route whose course or speed was not sent meets nobody, and
// while the own course is not sent the list holds no ship at all.
TEST_F(EncountersTest, NoMeetingFromASpeedOrCourseNobodySent) {
  const PointD o = Xy(30.01, 122.0);
  const auto placeOwn = [&](uint16_t cog) {
    MutexLock lock(own_.mutex);
    own_.record.lat = 30010000;
    own_.record.lon = 122000000;
    own_.record.x = o.x;
    own_.record.y = o.y;
    own_.record.sog = 5000;
    own_.record.cog = cog;
  };
  placeOwn(0);
  const PointD t = Xy(30.12, 122.0);
  {
    MutexLock lock(registry_.mutex);
    const struct {
      uint32_t mmsi;
      uint16_t sog, cog;
    } targets[] = {{412000001u, 5000, 18000}, {412000003u, 5000, 36000}, {412000004u, 52628, 18000}};
    for (const auto& k : targets) {
      Velmar::Target* target = registry_.GetOrCreate(k.mmsi);
      target->lat = 30120000;
      target->lon = 122000000;
      target->x = t.x;
      target->y = t.y;
      target->sog = k.sog;
      target->cog = k.cog;
    }
  }
  enc_.RunCycle();
  Snapshot s = enc_.GetSnapshot();
  ASSERT_EQ(s.ships.size(), 1u);
  EXPECT_EQ(s.ships[0].label, "MMSI:412000001");
  // Unlike a refused UpdateOwn, which leaves the last state in use, a cycle without an own course
  // empties the snapshot and marks it invalid.
  placeOwn(36000);
  enc_.RunCycle();
  s = enc_.GetSnapshot();
  EXPECT_FALSE(s.valid);
  EXPECT_TRUE(s.ships.empty());
}

}  // namespace
}  // namespace Velmar
