/*
 * Tests the arithmetic that places two ships on a route and works out where and when they meet. A
 * position is a waypoint index w plus a signed offset s in metres along the route, so one place
 * can be written in several ways. The hand-made cases share the constant route kRoute and check
 * indexes, signs, refusals and limits against figures that can be worked out on paper. The last
 * test takes ships from latitude and longitude through location, meeting and back to a geographic
 * point, and compares the result with an independently made table.
 */
#include "nav/route_kinematics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "nav/route.h"

namespace Velmar {
namespace {

using namespace ShipMeeting;

// A route snapshot through the positions, its legs derived as the stores derive them.
RouteInfo MakeRoute(const std::vector<std::pair<double, double>>& latLon) {
  // Only latitude and longitude are set in the loop; plane coordinates, leg courses and leg
  // distances come from UpdateLegs, so it must run before the points are copied into the snapshot.
  std::vector<RoutePoint> points;
  for (const auto& [lat, lon] : latLon) {
    RoutePoint p;
    p.lat = lat;
    p.lon = lon;
    points.push_back(p);
  }
  UpdateLegs(points);
  RouteInfo route;
  route.name = "R";
  // The fields are filled by position, so this list must keep the order in which the snapshot's
  // point type declares them.
  for (const RoutePoint& p : points) route.points.push_back({"", p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  return route;
}

// Distance in metres from the route's first waypoint to p. A refused position is reported as a
// test failure and the function still returns, because the ASSERT macros cannot be used in a
// function that returns a value.
double Along(const RouteInfo& route, RoutePos p) {
  double d = 0;
  EXPECT_TRUE(AlongDistance(route, RoutePos{0, 0}, p, d));
  return d;
}

// Projects the position first, since LocateOnRoute takes plane coordinates beside the latitude.
// Forward takes longitude before latitude, the reverse of this helper's own order.
bool Locate(const RouteInfo& route, double lat, double lon, double sog, double cog, RouteMotion& m) {
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lon, lat, x, y);
  return LocateOnRoute(route, lat, x, y, sog, cog, m);
}

// Three legs north, then east, along the equator's neighbourhood: 0.05 degrees each.
const RouteInfo kRoute = MakeRoute({{0, 0}, {0.05, 0}, {0.05, 0.05}, {0.05, 0.1}});

// The result is b minus a, wrapped into the range from -180 up to but not including 180. From 350
// to 10 gives 20, and exactly opposite courses give -180 whichever comes first.
TEST(RouteKinematicsTest, AngleDiff) {
  const struct {
    double a, b, d;
  } cases[] = {{0, 10, 10},    {10, 0, -10},   {350, 10, 20},  {10, 350, -20}, {0, 180, -180},
               {180, 0, -180}, {0, 540, -180}, {-720, 90, 90}, {45, 45, 0},    {0, 179.5, 179.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(AngleDiff(c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST(RouteKinematicsTest, LengthsAndMoves) {
  double longest = 0, total = 0;
  RouteLength(kRoute, longest, total);
  // A leg's distance is kept at the waypoint where the leg starts, so four waypoints give three
  // distances and the last waypoint adds none.
  EXPECT_DOUBLE_EQ(total, kRoute.points[0].legDistance + kRoute.points[1].legDistance + kRoute.points[2].legDistance);
  EXPECT_DOUBLE_EQ(
      longest, std::max({kRoute.points[0].legDistance, kRoute.points[1].legDistance, kRoute.points[2].legDistance}));
  RoutePos q;
  // There is no leg before waypoint 0, so the move stays at index 0 with a negative offset. Past
  // the last waypoint the offset likewise grows at index 3.
  ASSERT_TRUE(MoveAlong(kRoute, RoutePos{0, 0}, -50, q));
  EXPECT_EQ(q.w, 0);
  EXPECT_DOUBLE_EQ(q.s, -50);
  ASSERT_TRUE(MoveAlong(kRoute, RoutePos{3, 0}, 30, q));
  EXPECT_EQ(q.w, 3);
  EXPECT_NEAR(q.s, 30, 1e-6);
  // Starting 10 m past waypoint 0 and moving by one whole leg length carries over to waypoint 1,
  // with the 10 m left as its offset.
  ASSERT_TRUE(MoveAlong(kRoute, RoutePos{0, 10}, kRoute.points[0].legDistance, q));
  EXPECT_EQ(q.w, 1);
  EXPECT_NEAR(q.s, 10, 1e-6);
  // The valid indexes of this route are 0 to 3; one beyond either end is refused.
  EXPECT_FALSE(MoveAlong(kRoute, RoutePos{4, 0}, 1, q));
  EXPECT_FALSE(MoveAlong(kRoute, RoutePos{-1, 0}, 1, q));
  double d = 0;
  EXPECT_FALSE(AlongDistance(kRoute, RoutePos{0, 0}, RoutePos{4, 0}, d));
  // Back from waypoint 1 by 100 m lies on the first leg.
  double lon = 0, lat = 0, x = 0, y = 0;
  ASSERT_TRUE(RoutePointAt(kRoute, RoutePos{1, 0}, -100, lon, lat, x, y));
  EXPECT_NEAR(lon, 0, 1e-9);
  EXPECT_LT(lat, 0.05);
  ASSERT_TRUE(RoutePointAt(kRoute, RoutePos{3, 0}, 100, lon, lat, x, y));  // past the end, on the last course
  EXPECT_GT(lon, 0.1);
}

TEST(RouteKinematicsTest, LocateOnRoute) {
  RouteMotion m;
  ASSERT_TRUE(Locate(kRoute, 0.02, 0.001, 5, 2, m));
  // The position is given from the waypoint at the end of the leg, not from the nearest one: the
  // ship is about 2.2 km past waypoint 0 and 3.3 km short of waypoint 1, yet w is 1 and s is
  // negative.
  EXPECT_EQ(m.pos.w, 1);
  EXPECT_LT(m.pos.s, 0);
  // The speed along the route is the speed over ground projected on the leg's course, here 5 *
  // cos(2°), about 4.997 m/s. On course 170 the same projection turns negative.
  EXPECT_NEAR(m.speedAlong, 5 * std::cos(DegToRad(2)), 1e-6);
  // Sailing the route backwards within 25 degrees of the reverse course.
  ASSERT_TRUE(Locate(kRoute, 0.02, 0.001, 5, 170, m));
  EXPECT_LT(m.speedAlong, 0);
  // A mile beside the leg, crossing it, too slow.
  double lat = 0, lon = 0;
  ASSERT_TRUE(g_wgs84.RhumbDirect(0.02, 0, 90, 1852, lat, lon));
  EXPECT_FALSE(Locate(kRoute, lat, lon, 5, 0, m));
  EXPECT_FALSE(Locate(kRoute, 0.02, 0.001, 5, 90, m));
  EXPECT_FALSE(Locate(kRoute, 0.02, 0.001, 0.4, 0, m));
  EXPECT_FALSE(Locate(kRoute, 95, 0, 5, 0, m));
  // Beyond the end of the route.
  EXPECT_FALSE(Locate(kRoute, 0.05, 0.11, 5, 90, m));
  // Before its start: on the first leg's line, a negative offset at waypoint 0.
  ASSERT_TRUE(Locate(kRoute, -0.002, 0, 5, 0, m));
  EXPECT_EQ(m.pos.w, 0);
  // 0.002 degrees of latitude near the equator is about 221 m.
  EXPECT_NEAR(m.pos.s, -221, 2);
}

TEST(RouteKinematicsTest, MeetingsAndWaypointOrder) {
  Meeting meeting;
  EXPECT_FALSE(MeetOnRoute(kRoute, RoutePos{0, 0}, 5, RoutePos{1, 0}, 5, meeting));  // no closing speed
  // Ships already at the same place meet at time 0 even at equal speeds, although the same speeds
  // without a common position give no meeting.
  ASSERT_TRUE(MeetOnRoute(kRoute, RoutePos{1, 0}, 5, RoutePos{1, 0}, 5, meeting));
  EXPECT_EQ(meeting.timeS, 0);
  ASSERT_TRUE(MeetOnRoute(kRoute, RoutePos{0, 0}, 5, RoutePos{0, 1000}, -5, meeting));
  EXPECT_FALSE(meeting.sameDirection);
  // The 1000 m gap closes at 5 + 5 = 10 m/s, so they meet after 100 s, 500 m from the start.
  EXPECT_NEAR(meeting.timeS, 100, 1e-9);
  EXPECT_NEAR(Along(kRoute, meeting.pos), 500, 1e-6);
  // A meeting past the last waypoint is not one.
  EXPECT_FALSE(MeetOnRoute(kRoute, RoutePos{3, -100}, 6, RoutePos{3, -50}, 5, meeting));
  // The own ship is 100 m ahead and 1 m/s faster, so the two were level 100 s ago.
  EXPECT_FALSE(MeetOnRoute(kRoute, RoutePos{0, 100}, 6, RoutePos{0, 0}, 5, meeting));  // in the past

  RoutePos pos;
  double t = 0;
  // Both 1000 m from waypoint 1 at 5 m/s: the own ship counts as first.
  EXPECT_EQ(FirstAtWaypoint(kRoute, 1, RoutePos{1, -1000}, 5, kRoute, 1, RoutePos{1, 1000}, -5, pos, t), 1);
  EXPECT_DOUBLE_EQ(t, 200);
  EXPECT_NEAR(pos.s, 0, 1e-9);
  // The target needs 500 / 5 = 100 s and the own ship 200 s, so the result is 2. The position
  // returned is that of the ship still under way: the own ship, at -1000 + 5 * 100 = -500 m.
  EXPECT_EQ(FirstAtWaypoint(kRoute, 1, RoutePos{1, -1000}, 5, kRoute, 1, RoutePos{1, 500}, -5, pos, t), 2);
  EXPECT_DOUBLE_EQ(t, 100);
  EXPECT_DOUBLE_EQ(pos.s, -500);
  // If either ship will not reach the waypoint the result is 0, even when the other one will. Here
  // the own ship is already 10 m beyond it, and in the next case it stands still.
  EXPECT_EQ(FirstAtWaypoint(kRoute, 1, RoutePos{1, 10}, 5, kRoute, 1, RoutePos{1, 500}, -5, pos, t), 0);  // passed
  EXPECT_EQ(FirstAtWaypoint(kRoute, 1, RoutePos{1, -10}, 0, kRoute, 1, RoutePos{1, 500}, -5, pos, t), 0);
}

// Courses a and b belong to the active route before and after the junction, c and d to the other
// route. The side is true where the other route's course points to port of the active one: 270
// against 0 is a turn of -90. Routes that run along the same line, either way, have no side.
TEST(RouteKinematicsTest, JunctionSide) {
  const double none = kNoCourse;
  const struct {
    const char* what;
    double a, b, c, d;
    bool ok, side;
  } cases[] = {
      {"a northbound route joined by one sailing west", 0, 0, 270, 0, true, true},
      {"joined by one sailing east", 0, 0, 90, 0, true, false},
      {"runs together", 0, 0, 0, 0, false, false},
      {"runs against", 0, 0, 180, 180, false, false},
      {"starts there, leaving to the east", 0, 0, none, 90, true, false},
      {"the active route starts there", none, 0, 270, 270, true, true},
      {"no courses on the other route", 0, 0, none, none, false, false},
      {"no courses on the active route", none, none, 90, 90, false, false},
  };
  for (const auto& c : cases) {
    bool side = false;
    EXPECT_EQ(JunctionSide(c.a, c.b, c.c, c.d, side), c.ok) << c.what;
    // The side has no meaning when the junction is refused, so the value in those rows is only a
    // filler.
    if (c.ok) {
      EXPECT_EQ(side, c.side) << c.what;
    }
  }
}

// Each status pairs a code with a speed for the own ship: code 0 means no speed will do, 1 that
// any speed will, and 2 that the speed given is the limit. For letting the target go first it is
// the highest speed allowed, for going first the lowest.
TEST(RouteKinematicsTest, WaypointZoneSpeeds) {
  // Waypoint 1, zone radius 500 m; the target on the same route.
  const double r = 500;
  // The expected speeds are written as distance over time. With the own ship at -1000 and the
  // target at -2000 making 5 m/s, the target is in the zone from 300 s to 500 s. To wait, the own
  // ship may cover the 500 m to the zone in no less than 500 s; to go first, it must cover the
  // 1500 m to the far edge within 300 s.
  struct Case {
    const char* what;
    double own, target, vt;  // offsets from waypoint 1
    ZoneStatus waits, first;
  } cases[] = {
      {"own past", 600, 0, 5, {1, 0}, {1, 0}},
      {"both inside", 100, -100, 5, {0, 0}, {0, 0}},
      {"own inside, target past coming back", 0, 1000, -5, {0, 0}, {2, 500.0 / 100}},
      {"own inside, target past going away", 0, 1000, 5, {1, 0}, {1, 0}},
      {"own inside, target past standing", 0, 1000, 0, {1, 0}, {1, 0}},
      {"own inside, target before coming on", 0, -1000, 5, {0, 0}, {2, 500.0 / 100}},
      {"own inside, target before going back", 0, -1000, -5, {1, 0}, {1, 0}},
      {"both before, target coming on", -1000, -2000, 5, {2, 500.0 / 500}, {2, 1500.0 / 300}},
      {"both before, target going back", -1000, -2000, -5, {1, 0}, {1, 0}},
      {"both before, target standing", -1000, -2000, 0, {1, 0}, {1, 0}},
      {"own before, target inside standing", -1000, 0, 0, {2, 0}, {0, 0}},
      {"own before, target inside going on", -1000, 0, 5, {2, 500.0 / 100}, {0, 0}},
      {"own before, target inside coming back", -1000, 0, -5, {2, 500.0 / 100}, {0, 0}},
      {"own before, target past going away", -1000, 1000, 5, {1, 0}, {1, 0}},
      {"own before, target past coming back", -1000, 1000, -5, {2, 500.0 / 300}, {2, 1500.0 / 100}},
  };
  for (const Case& c : cases) {
    bool side = false;
    ZoneStatus waits, first;
    ASSERT_TRUE(WaypointZoneSpeeds(kRoute, 1, r, RoutePos{1, c.own}, kRoute, 1, RoutePos{1, c.target}, c.vt, side,
                                   waits, first))
        << c.what;
    EXPECT_EQ(waits.code, c.waits.code) << c.what;
    EXPECT_NEAR(waits.speed, c.waits.speed, 1e-9) << c.what;
    EXPECT_EQ(first.code, c.first.code) << c.what;
    EXPECT_NEAR(first.speed, c.first.speed, 1e-9) << c.what;
    // The side flag is set whatever the two codes are, and tells only that the target runs against
    // the route's order; a standing target gives false.
    EXPECT_EQ(side, c.vt < 0) << c.what;
  }
  bool side = false;
  ZoneStatus waits, first;
  EXPECT_FALSE(WaypointZoneSpeeds(kRoute, 7, r, RoutePos{1, 0}, kRoute, 1, RoutePos{1, 0}, 1, side, waits, first));
}

// Reference values made with GeographicLib (tests/nav/data/route_kinematics_table.py):
// the route's waypoints, then per ship its position, SOG (m/s), COG and
// along-route distance, then the meeting's position and time.
struct Ship {
  double lat, lon, sog, cog, alongM;
};
// Up to six waypoints are stored as latitude and longitude in turn, and count tells how many are
// used. In shorter rows the remaining values are zero and must not be read as waypoints.
struct Reference {
  int count;
  double latLon[12];
  Ship own, target;
  // A negative time means the ships would have met in the past; the meeting point is then left as
  // zeros.
  double meetLat, meetLon, meetS;
};
const Reference kReferences[] = {
    {6,
     {-9.149267749738, 84.323443351539, -9.116107532581, 84.348191156570, -9.099660287851, 84.359047069673,
      -9.062072545105, 84.401221055647, -9.007922221989, 84.436113638803, -8.980876607460, 84.462045385686},
     {-9.093310132332, 84.368535387498, 2.506216, 47.773513, 7987.308152},
     {-9.024219306784, 84.425339149204, 3.478680, 209.053562, 17924.759235},
     -9.066996212065,
     84.395696885607,
     1662.328212},
    {6,
     {4.220861267404, 60.491673330450, 4.276913492164, 60.477118600581, 4.303101110154, 60.436330037030, 4.314839272945,
      60.370811827377, 4.330943938263, 60.355071526142, 4.365138972552, 60.342667668038},
     {4.265509176578, 60.479288811484, 3.583184, 343.393946, 5124.338060},
     {4.318540203124, 60.368151151371, 2.983572, 311.730611, 19667.047001},
     4.922996895556,
     60.140226938911,
     24075.249130},
    {4,
     {2.666442576914, 19.110502530400, 2.638647537850, 19.188499136882, 2.654269375500, 19.259907848861, 2.641015309979,
      19.289718546024},
     {2.659224959674, 19.125517540667, 6.976245, 116.659831, 1840.352752},
     {2.645648174936, 19.275646044628, 7.225384, 296.413592, 19314.363304},
     2.640940166859,
     19.198978876651,
     1235.769069},
    {4,
     {-32.374024213593, -128.115961366141, -32.430626006361, -128.090352551661, -32.465401062373, -128.038846999187,
      -32.512648346559, -127.977781753970},
     {-32.391621683752, -128.109150139376, 5.521570, 166.293732, 2051.525648},
     {-32.484535170519, -128.012629301484, 2.196781, 138.071799, 16164.922964},
     -32.542160914769,
     -127.939621486847,
     4288.598637},
    {6,
     {27.065334969523, 90.624558478378, 27.013585518029, 90.638616808781, 26.982901160686, 90.618416616508,
      26.953840631986, 90.619800223456, 26.889687662299, 90.619454410673, 26.867083631758, 90.624246031728},
     {26.994442856803, 90.626281074756, 4.309299, 216.416100, 8350.240895},
     {26.910287007872, 90.621551407410, 4.453315, 14.914293, 17896.243730},
     26.953483110344,
     90.619798295706,
     1110.601084},
    {6,
     {-3.207974202499, -68.517980003373, -3.196292164999, -68.464818547329, -3.148769814398, -68.421722172758,
      -3.101591708482, -68.358856090659, -3.047010325093, -68.349062442465, -3.026037517658, -68.326505234607},
     {-3.157344673545, -68.431355830502, 2.284988, 41.098662, 11736.715104},
     {-3.040486668782, -68.339702352940, 4.411003, 51.142860, 29265.809919},
     0.000000000000,
     0.000000000000,
     -8282.860319},
    {6,
     {-34.741864516962, 22.953317354115, -34.745456146218, 22.985705195840, -34.789251024843, 23.027261509559,
      -34.826634444812, 23.104669968024, -34.819279504172, 23.197726780937, -34.777130459340, 23.247985520373},
     {-34.756407729824, 22.995347698740, 7.817837, 130.675126, 4493.352367},
     {-34.793423492277, 23.228135613396, 7.639720, 232.390851, 29919.295115},
     -34.826262648191,
     23.103899928089,
     1668.900354},
    {5,
     {-30.751720242112, 23.070707325210, -30.711687597247, 23.061145124674, -30.643577223915, 23.090356331856,
      -30.565122065099, 23.117332505934, -30.533266553299, 23.113525380165},
     {-30.731605406501, 23.065264846434, 4.917625, 351.169856, 2289.344684},
     {-30.616187758416, 23.101417827977, 5.395874, 17.453091, 15797.621621},
     0.000000000000,
     0.000000000000,
     -27933.289302},
};

TEST(RouteKinematicsTest, AgreesWithGeographicLib) {
  for (const Reference& r : kReferences) {
    std::vector<std::pair<double, double>> latLon;
    for (int i = 0; i < r.count; ++i) latLon.push_back({r.latLon[2 * i], r.latLon[2 * i + 1]});
    const RouteInfo route = MakeRoute(latLon);
    SCOPED_TRACE(testing::Message() << latLon[0].first << " " << latLon[0].second);
    RouteMotion own, target;
    ASSERT_TRUE(Locate(route, r.own.lat, r.own.lon, r.own.sog, r.own.cog, own));
    ASSERT_TRUE(Locate(route, r.target.lat, r.target.lon, r.target.sog, r.target.cog, target));
    EXPECT_NEAR(Along(route, own.pos), r.own.alongM, 0.1);
    EXPECT_NEAR(Along(route, target.pos), r.target.alongM, 0.1);
    Meeting meeting;
    double total = 0, longest = 0;
    RouteLength(route, longest, total);
    // The speed made good along the leg is used, not the table's speed over ground, because the
    // courses differ a little from the leg's. In the first row the 9937 m gap closes in 1662.3 s,
    // or 5.978 m/s, while the two speeds add up to 5.985.
    const double meetAlong = r.own.alongM + own.speedAlong * r.meetS;
    // The table also holds meetings that must be refused: those with a negative time, and those
    // beyond the last waypoint. In the second row the own ship would be about 91 km along a route
    // of about 26 km.
    if (r.meetS < 0 || meetAlong > total) {
      EXPECT_FALSE(MeetOnRoute(route, own.pos, own.speedAlong, target.pos, target.speedAlong, meeting));
      continue;
    }
    ASSERT_TRUE(MeetOnRoute(route, own.pos, own.speedAlong, target.pos, target.speedAlong, meeting));
    EXPECT_NEAR(meeting.timeS, r.meetS, 0.1);
    double lon = 0, lat = 0, x = 0, y = 0;
    ASSERT_TRUE(RoutePointAt(route, meeting.pos, 0, lon, lat, x, y));
    double course = 0, apart = 0;
    // The meeting point is compared as a distance on the ellipsoid, so the half-metre limit means
    // the same at every latitude.
    g_wgs84.RhumbInverse(lat, lon, r.meetLat, r.meetLon, course, apart);
    EXPECT_LT(apart, 0.5);
  }
}

}  // namespace
}  // namespace Velmar
