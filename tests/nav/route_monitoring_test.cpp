#include "nav/route_monitoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "nav/route.h"
#include "nav/route_store.h"
#include "tests/support/plane_distance.h"

namespace Velmar {
namespace {

using test::PlaneMetres;

std::vector<RoutePoint> MakeRoute(const std::vector<std::pair<double, double>>& latLon) {
  std::vector<RoutePoint> points;
  for (const auto& [lat, lon] : latLon) {
    RoutePoint p;
    p.lat = lat;
    p.lon = lon;
    p.tgname = "W" + std::to_string(points.size());
    points.push_back(p);
  }
  UpdateLegs(points);
  return points;
}

double Rhumb(double lat1, double lon1, double lat2, double lon2) {
  double course = 0, distance = 0;
  g_wgs84.RhumbInverse(lat1, lon1, lat2, lon2, course, distance);
  return distance;
}

RouteMonitoring At(const std::vector<RoutePoint>& route, double lat, double lon, double speedMmPerS, double courseDeg) {
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lon, lat, x, y);
  return ComputeRouteMonitoring(route, lon, lat, x, y, speedMmPerS, courseDeg);
}

// An eastbound leg along the equator, 0.1 degrees long.
const std::vector<RoutePoint> kEast = MakeRoute({{0, 0}, {0, 0.1}});

TEST(RouteMonitoringTest, AbeamTheMiddleOfTheLeg) {
  const RouteMonitoring m = At(kEast, 0.005, 0.05, 5000, 90);
  EXPECT_EQ(m.nextWaypoint, 1);
  EXPECT_EQ(m.nextName, "W1");
  EXPECT_NEAR(m.crossTrack, -Rhumb(0, 0.05, 0.005, 0.05), 0.01);  // to port of an eastbound leg
  EXPECT_NEAR(m.distanceToNext, kEast[0].legDistance / 2, 0.01);
  EXPECT_DOUBLE_EQ(m.distanceToGo, m.distanceToNext);
  EXPECT_EQ(m.timeToNext, std::lround(m.distanceToNext / 5.0));
  ASSERT_EQ(m.waypointTimes.size(), 2u);
  const RouteMonitoring starboard = At(kEast, -0.005, 0.05, 5000, 90);
  EXPECT_NEAR(starboard.crossTrack, -m.crossTrack, 1e-6);
}

TEST(RouteMonitoringTest, BeforeTheStartAndBeyondTheEnd) {
  const RouteMonitoring before = At(kEast, 0.001, -0.02, 5000, 90);
  EXPECT_EQ(before.nextWaypoint, 0);
  EXPECT_NEAR(before.distanceToNext, Rhumb(0, -0.02, 0, 0), 0.01);
  EXPECT_NEAR(before.distanceToGo, before.distanceToNext + kEast[0].legDistance, 0.01);
  const RouteMonitoring beyond = At(kEast, 0.001, 0.12, 5000, 90);
  EXPECT_EQ(beyond.nextWaypoint, 1);
  EXPECT_NEAR(beyond.distanceToNext, Rhumb(0, 0.12, 0, 0.1), 0.01);
}

TEST(RouteMonitoringTest, OnTheLineTheCrossTrackIsZero) {
  double x = (kEast[0].x + kEast[1].x) / 2, y = kEast[0].y;
  double lon = 0, lat = 0;
  Mercator::Wgs84().Inverse(x, y, lon, lat);
  EXPECT_EQ(ComputeRouteMonitoring(kEast, lon, lat, x, y, 5000, 90).crossTrack, 0.0);
}

TEST(RouteMonitoringTest, TimesOfStandingStillAndCrossingCourses) {
  const double never = std::numeric_limits<double>::infinity();
  const RouteMonitoring still = At(kEast, 0.001, 0.05, 0, 90);
  EXPECT_EQ(still.timeToNext, kNoTimeS);
  for (double t : still.waypointTimes) EXPECT_EQ(t, never);
  EXPECT_EQ(still.timeToEnd, never);
  EXPECT_EQ(At(kEast, 0.001, 0.05, 5000, 0).timeToNext, kNoTimeS);
  EXPECT_EQ(At(kEast, 0.001, 0.05, 5000, 270).timeToNext, kNoTimeS);
  // The waypoint astern is passed: no time to it.
  const RouteMonitoring ahead = At(kEast, 0, 0.05, 5000, 90);
  EXPECT_EQ(ahead.waypointTimes[0], never);
  EXPECT_NEAR(ahead.waypointTimes[1], Rhumb(0, 0.05, 0, 0.1) / 5.0, 0.01);
  // Standing on a waypoint: stopped, no time to anything.
  const RouteMonitoring onWaypoint = At(kEast, 0, 0, 0, 0);
  EXPECT_EQ(onWaypoint.waypointTimes, (std::vector<double>{never, never}));
  EXPECT_EQ(onWaypoint.timeToEnd, never);
}

// A route of three legs that turns back on itself: north, east, then south
// to an end abeam the start.
const std::vector<RoutePoint> kHook = MakeRoute({{38.90, -76.40}, {38.95, -76.40}, {38.95, -76.34}, {38.90, -76.34}});

// The own ship halfway up the first leg.
RouteMonitoring OnTheHook(double speedMmPerS, double courseDeg) {
  double x = 0, y = 0, lon = 0, lat = 0;
  Mercator::Wgs84().Forward(-76.40, 38.925, x, y);
  Mercator::Wgs84().Inverse(x, y, lon, lat);
  return ComputeRouteMonitoring(kHook, lon, lat, x, y, speedMmPerS, courseDeg);
}

TEST(RouteMonitoringTest, TimesRunAlongTheRemainingRoute) {
  const double toFirst = PlaneMetres(38.925, -76.40, 38.95, -76.40);
  const double legs[] = {PlaneMetres(38.95, -76.40, 38.95, -76.34), PlaneMetres(38.95, -76.34, 38.90, -76.34)};
  // Making good 4 m/s up the first leg.
  const RouteMonitoring m = OnTheHook(4000, 0);
  ASSERT_EQ(m.nextWaypoint, 1);
  ASSERT_EQ(m.waypointTimes.size(), 4u);
  EXPECT_EQ(m.waypointTimes[0], std::numeric_limits<double>::infinity()) << "passed";
  const double expected[] = {toFirst / 4, (toFirst + legs[0]) / 4, (toFirst + legs[0] + legs[1]) / 4};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(m.waypointTimes[i + 1], expected[i], expected[i] * 1e-3) << i + 1;
  EXPECT_NEAR(m.timeToEnd, expected[2], expected[2] * 1e-3);
  EXPECT_EQ(m.timeToEnd, m.waypointTimes[3]);
  EXPECT_EQ(m.timeToNext, std::lround(m.distanceToNext / 4));

  // The same speed over ground on another course (set across the leg) gives
  // the same times to the end; the time to the next waypoint runs at the
  // speed made good along the leg.
  const RouteMonitoring crabbing = OnTheHook(4000, 20);
  EXPECT_NEAR(crabbing.timeToEnd, m.timeToEnd, 1e-6);
  EXPECT_EQ(crabbing.timeToNext, std::lround(m.distanceToNext / (4 * std::cos(DegToRad(20)))));
  // Too slow to arrive within 30 days (13.5 km at 5 mm/s), and stopped: no
  // time to the end.
  EXPECT_EQ(OnTheHook(5, 0).timeToEnd, std::numeric_limits<double>::infinity());
  EXPECT_EQ(OnTheHook(0, 0).timeToEnd, std::numeric_limits<double>::infinity());
}

TEST(RouteMonitoringTest, BeforeTheStartEveryWaypointIsAheadAndPastTheEndNone) {
  const double never = std::numeric_limits<double>::infinity();
  // South of the first waypoint, heading up the route.
  const RouteMonitoring before = At(kHook, 38.89, -76.40, 4000, 0);
  ASSERT_EQ(before.nextWaypoint, 0);
  const double toStart = PlaneMetres(38.89, -76.40, 38.90, -76.40);
  EXPECT_NEAR(before.waypointTimes[0], toStart / 4, toStart / 4 * 1e-3);
  const double total = toStart + PlaneMetres(38.90, -76.40, 38.95, -76.40) + PlaneMetres(38.95, -76.40, 38.95, -76.34) +
                       PlaneMetres(38.95, -76.34, 38.90, -76.34);
  EXPECT_NEAR(before.timeToEnd, total / 4, total / 4 * 1e-3);
  // South of the end, still heading down the last leg: the distance grows
  // and the last waypoint lies astern.
  const RouteMonitoring past = At(kHook, 38.89, -76.34, 4000, 180);
  EXPECT_EQ(past.nextWaypoint, 3);
  EXPECT_NEAR(past.distanceToNext, PlaneMetres(38.89, -76.34, 38.90, -76.34), 1);
  EXPECT_EQ(past.timeToNext, kNoTimeS);
  EXPECT_EQ(past.timeToEnd, never);
  EXPECT_EQ(past.waypointTimes, (std::vector<double>(4, never)));
  // On the last leg the time to the end is the time to its waypoint.
  const RouteMonitoring last = At(kHook, 38.91, -76.34, 4000, 180);
  EXPECT_EQ(last.nextWaypoint, 3);
  EXPECT_NEAR(last.timeToEnd, PlaneMetres(38.91, -76.34, 38.90, -76.34) / 4, 0.1);
  EXPECT_NEAR(last.timeToEnd, last.timeToNext, 1);
}

TEST(RouteMonitoringTest, TimeToNextLimits) {
  struct Case {
    double distanceM, speedMmPerS, legCourse, course;
    int32_t expected;
  } cases[] = {
      {2592000, 1000, 90, 90, 2592000},
      {2592001, 1000, 90, 90, kNoTimeS},
      {0, 0, 0, 0, 0},
      {-1, 1000, 0, 0, 0},
      {100, 0, 0, 0, kNoTimeS},
      {100, -5, 0, 0, kNoTimeS},
      {100, 1000, 0, 90, kNoTimeS},
      {100, 1000, 0, 60, 200},
      {100.5, 1000, 0, 0, 101},
      {100, 1000, 0, std::numeric_limits<double>::quiet_NaN(), kNoTimeS},  // a course nobody sent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToNextWaypoint(c.distanceM, c.speedMmPerS, c.legCourse, c.course), c.expected) << c.distanceM;
  }
}

TEST(RouteMonitoringTest, FewerThanTwoWaypointsGiveTheEmptyValues) {
  const RouteMonitoring one = At(MakeRoute({{0, 0}}), 0, 0, 1000, 0);
  EXPECT_EQ(one.nextWaypoint, -1);
  EXPECT_TRUE(one.waypointTimes.empty());
  EXPECT_EQ(one.timeToNext, 0);
  RouteStore store;
  store.UpdateMonitoring(0, 0, 0, 0, 1000, 0);
  EXPECT_EQ(store.Monitoring().nextWaypoint, -1);
  EXPECT_EQ(store.Monitoring().timeToNext, 0);
}

TEST(RouteMonitoringTest, TheNearestLegWinsOverALaterOne) {
  // A zig-zag: the own ship lies inside both legs' spans, nearer the second.
  const std::vector<RoutePoint> zig = MakeRoute({{0, 0}, {0.05, 0.05}, {0, 0.1}});
  EXPECT_EQ(At(zig, 0.03, 0.06, 3000, 135).nextWaypoint, 2);
  EXPECT_EQ(At(zig, 0.03, 0.04, 3000, 45).nextWaypoint, 1);
}

// Reference values made with GeographicLib (tests/nav/data/route_monitoring_table.py):
// waypoints A, B, C, own position O, SOG (mm/s), COG, then the true signed
// distance from O to the rhumb leg A-B, the rhumb distances from the nearest
// point of that leg to B and to C, and the leg's course.
struct Reference {
  double aLat, aLon, bLat, bLon, cLat, cLon, oLat, oLon, sog, cog, xtd, toNext, toGo, legCourse;
};
const Reference kReferences[] = {
    {-20.555937536028, 173.957009967460, -20.406968851774, 173.915622671046, -20.262927696977, 173.946471608833,
     -20.532474311761, 173.955150760523, 2733.498520, 3.764669, 470.367452, 14486.169278, 30754.869836, 345.329113},
    {-8.113265307682, 21.631740156646, -8.208130372279, 21.605517579023, -8.324696883904, 21.489071144583,
     -8.147719065873, 21.611545794173, 7224.848656, 186.764690, 1133.798867, 6617.791579, 24805.266656, 195.399024},
    {-45.185125606532, -0.940404738664, -45.176895886687, -1.066411006576, -45.223581443089, -1.221062370852,
     -45.169203196945, -0.986259473811, 2179.456808, 282.786895, 1430.634762, 6194.648374, 19407.219522, 275.276246},
    {-13.743871539207, 174.580520227943, -13.648632903273, 174.696208064267, -13.600636046359, 174.741161989576,
     -13.715569795725, 174.614616215228, 7505.556249, 89.849563, -20.031662, 11521.869797, 18723.236829, 49.903423},
    {52.749779155422, 40.050672688716, 52.757339566520, 40.192907412777, 52.749619359203, 40.278359314958,
     52.769912746581, 40.168277294963, 2643.809334, 61.250818, -1538.949580, 1534.382505, 7367.621536, 84.993280},
    {-39.895552238085, -157.071603677556, -39.891306561092, -156.987172387585, -39.945675409234, -156.889270424800,
     -39.888002007400, -157.022439427146, 2191.014541, 91.360810, -562.626744, 2986.013421, 13305.982501, 86.264917},
    {27.372522580960, -149.372812542320, 27.349676177978, -149.407729089986, 27.329253611010, -149.473635588243,
     27.357035079776, -149.373695941954, 6545.237230, 236.985978, -1332.619239, 3197.984934, 10101.234624, 233.764583},
    {-49.735110574494, 145.944646043788, -49.743418703968, 146.020498694822, -49.712819943704, 146.087482381371,
     -49.752676254139, 145.982339924138, 3091.998557, 99.407780, 1473.604856, 2540.363436, 8448.522636, 99.592633},
    {-50.404397807736, 67.264912741445, -50.424597725366, 67.362168453677, -50.418328751888, 67.576475998408,
     -50.409825249059, 67.352070002146, 4158.188492, 76.558162, -1340.934825, 1190.357286, 16436.514257, 108.006826},
    {30.047698773314, 146.599932016288, 30.128766763014, 146.694501629347, 30.197502645508, 146.736147833321,
     30.095090777321, 146.648869778992, 5559.267665, 31.550405, -428.881032, 5752.803119, 14364.075115, 45.411058},
    {-0.473638556039, -51.545649208435, -0.498228264760, -51.532942248907, -0.515458264186, -51.518436104894,
     -0.486734289165, -51.535767081534, 3929.011120, 184.307733, -307.591757, 1272.615287, 3770.054459, 152.515512},
    {-41.241670390020, 10.508983317322, -41.324123027992, 10.418721561177, -41.352333968081, 10.345261941260,
     -41.303873401811, 10.431281124836, 1524.062432, 227.991919, 621.115735, 2403.658004, 9304.717523, 219.548627},
};

TEST(RouteMonitoringTest, AgreesWithGeographicLib) {
  for (const Reference& r : kReferences) {
    const std::vector<RoutePoint> route = MakeRoute({{r.aLat, r.aLon}, {r.bLat, r.bLon}, {r.cLat, r.cLon}});
    const RouteMonitoring m = At(route, r.oLat, r.oLon, r.sog, r.cog);
    SCOPED_TRACE(testing::Message() << r.aLat << " " << r.aLon);
    EXPECT_EQ(m.nextWaypoint, 1);
    EXPECT_NEAR(m.crossTrack, r.xtd, 0.05);
    EXPECT_NEAR(m.distanceToNext, r.toNext, 0.5);
    EXPECT_NEAR(m.distanceToGo, r.toGo, 0.5);
    const double expectedS = r.toNext * 1000 / (std::cos(DegToRad(r.legCourse - r.cog)) * r.sog);
    EXPECT_NEAR(m.timeToNext, expectedS, std::max(1.0, expectedS * 0.001));
    // Along the rest of the route at the speed over ground.
    EXPECT_NEAR(m.timeToEnd, r.toGo * 1000 / r.sog, 0.5 * 1000 / r.sog);
  }
}

}  // namespace
}  // namespace Velmar
