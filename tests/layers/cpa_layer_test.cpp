#include "layers/cpa_layer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "nav/cpa.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

const LayerMetrics kMetrics{0.2f, 1.0f};
const Color kCpaColour(250, 0, 0, 255), kBcrColour(0, 0, 250, 255);

// One metre a pixel with the own ship's antenna at world (0, 0) on pixel (500, 500).
ChartViewParams MetreView() {
  ChartViewParams v = testdata::OverlayTestView(1);
  v.snapToWebMapZoom = false;
  v.offsetXPx = 500;
  v.offsetYPx = 500;
  return v;
}

// The position d metres along a bearing from (0, 0).
PointD Along(double bearingDeg, double d) {
  double lat = 0, lon = 0;
  LayerEllipsoid().RhumbDirect(0, 0, bearingDeg, d, lat, lon);
  return PointD(lon, lat);
}

class CpaLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOwn(5000, 0, 0); }
  void TearDown() override {
    registry_.Clear();
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
    g_ownShip.state.store(OwnShip::kNoData);
  }
  void SetOwn(uint16_t sog, uint16_t cog, uint16_t heading) {
    MutexLock lock(g_ownShip.mutex);
    Target& r = g_ownShip.record;
    r.lat = 0;
    r.lon = 0;
    r.x = 0;
    r.y = 0;
    r.sog = sog;
    r.cog = cog;
    r.heading = heading;
    g_ownShip.state.store(OwnShip::kFromAis);
  }
  Target& Add(uint32_t mmsi, PointD geo, uint16_t sog, uint16_t cog) {
    MutexLock lock(registry_.mutex);
    Target& t = *registry_.GetOrCreate(mmsi);
    t.lon = int32_t(std::lround(geo.x * 1e6));
    t.lat = int32_t(std::lround(geo.y * 1e6));
    const PointD w = GeoToWorld(t.lon / 1e6, t.lat / 1e6);
    t.x = w.x;
    t.y = w.y;
    t.sog = sog;
    t.cog = cog;
    t.heading = cog;
    return t;
  }
  CpaEntry Entry(uint32_t mmsi) const {
    CpaEntry e;
    layer_.GetCpa(mmsi, &e.cpa, &e.tcpa, &e.bcr, &e.bct);
    return e;
  }
  void Pass() {
    sink_.calls.clear();
    layer_.DrawRequests(registry_, sink_, view_, kMetrics);
  }

  TargetRegistry registry_;
  CPALyr layer_;
  OverlayRecorder sink_;
  ChartViewParams view_ = MetreView();
};

TEST(CpaBearingTest, BearingWithinFoldsAboutTheCourse) {
  struct Case {
    double c, b1, b2;
    bool within;
  } cases[] = {{0, 10, 20, true},     {0, 20, 10, false},  {0, -10, 10, false}, {350, 5, 15, true},
               {90, 270, 260, false}, {0, 370, 380, true}, {0, 0, 0, true},     {10, -350, 30, true}};
  for (const Case& c : cases) EXPECT_EQ(BearingWithin(c.c, c.b1, c.b2), c.within) << c.c << " " << c.b1 << " " << c.b2;
}

bool NoValues(const CpaEntry& e) {
  return IsUnsetValue(e.cpa) && IsUnsetValue(e.tcpa) && IsUnsetValue(e.bcr) && IsUnsetValue(e.bct);
}

// A card keeps its ship's request while it shows the ship, with its displays
// on or off, and the values stay current all that time; they go with the
// request, so a ship asked for again shows nothing old as current.
TEST_F(CpaLayerTest, RequestsLiveWithTheCardAndTheirValuesWithThem) {
  Add(7, Along(45, 2000), 5000, 27000);
  Pass();  // no request: nothing drawn or stored
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(NoValues(Entry(7)));
  EXPECT_FALSE(layer_.GetCpa(7, nullptr, nullptr, nullptr, nullptr));

  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 0});
  Pass();
  const CpaEntry first = Entry(7);
  EXPECT_GT(first.cpa, 0);
  EXPECT_GT(first.tcpa, 0);
  EXPECT_FALSE(sink_.calls.empty());

  layer_.SetRequestFlags(7, 0, 0);  // both displays off: nothing drawn, values still worked out
  {
    MutexLock lock(registry_.mutex);
    registry_.Find(7)->cog = 9000;
  }
  Pass();
  EXPECT_TRUE(sink_.calls.empty());
  const CpaEntry turned = Entry(7);
  EXPECT_NE(turned.cpa, first.cpa);
  EXPECT_FALSE(NoValues(turned));
  layer_.SetRequestFlags(7, 1, 1);
  Pass();
  EXPECT_FALSE(sink_.calls.empty());

  layer_.RemoveRequest(7);
  EXPECT_TRUE(NoValues(Entry(7)));
  Pass();
  EXPECT_TRUE(sink_.calls.empty());
  layer_.SetRequestFlags(7, 1, 1);  // no request to switch on
  Pass();
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(NoValues(Entry(7)));
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 0, 0});
  EXPECT_TRUE(NoValues(Entry(7)));  // until the next pass
  Pass();
  EXPECT_EQ(Entry(7).cpa, turned.cpa);
}

// The card's range runs between the reported positions; the values do too,
// so a target opening from the own ship has its CPA at that range now,
// while the picture is drawn between the hull centres.
TEST_F(CpaLayerTest, TheValuesAreThoseOfTheReportedPositions) {
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.length = 1000;  // the antenna 10 m from the stern and 10 m from port
    g_ownShip.record.width = 200;
    g_ownShip.record.trail = 100;
    g_ownShip.record.left = 100;
  }
  // 300 m east heading east at 8 m/s, 300 m long, the antenna 20 m from the
  // stern: its hull centre lies 130 m further east.
  Target& t = Add(7, Along(90, 300), 8000, 9000);
  t.length = 3000;
  t.width = 400;
  t.trail = 200;
  t.left = 200;
  const double latDeg = t.lat / 1e6, lonDeg = t.lon / 1e6;
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 1});
  Pass();
  double course = 0, range = 0;
  ASSERT_TRUE(LayerEllipsoid().RhumbInverse(0, 0, latDeg, lonDeg, course, range));
  const CpaEntry e = Entry(7);
  EXPECT_DOUBLE_EQ(e.cpa, range);
  EXPECT_EQ(e.tcpa, 0);
  EXPECT_TRUE(IsUnsetValue(e.bcr) && IsUnsetValue(e.bct));
  const auto lines = sink_.Of(OverlayCall::kPolyline);
  ASSERT_FALSE(lines.empty());
  EXPECT_NEAR(lines[0]->points[0].x, 500 + 300 + 130, 1);  // drawn from the hull centre
}

TEST_F(CpaLayerTest, ATargetOpeningHasItsMarksOnTheShips) {
  // Own ship north at 5 m/s; the target 1 km south going south faster.
  Add(7, Along(180, 1000), 8000, 18000);
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 1});
  Pass();
  EXPECT_EQ(Entry(7).tcpa, 0);
  const auto marks = sink_.Of(OverlayCall::kEllipseFill);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0]->box.Center().x, 500, 1);
  EXPECT_NEAR(marks[0]->box.Center().y, 1500, 1.5);
  EXPECT_NEAR(marks[1]->box.Center().x, 500, 1);
  EXPECT_NEAR(marks[1]->box.Center().y, 500, 1);
  EXPECT_NEAR(marks[0]->box.right - marks[0]->box.left, 10, 1e-3);  // 1 mm radius
  const auto lines = sink_.Of(OverlayCall::kPolyline);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->index, 1);  // dashed target track
  EXPECT_EQ(lines[1]->index, 2);  // dotted own track in black
  EXPECT_EQ(lines[1]->colour, Color(0, 0, 0, 255));
  EXPECT_EQ(lines[2]->points[0], lines[0]->points[1]);  // the approach line joins the marks
  EXPECT_EQ(lines[2]->points[1], lines[1]->points[1]);
}

TEST_F(CpaLayerTest, TheTargetIsMeasuredFromItsHullCentre) {
  // 200 m x 30 m, the antenna 20 m from the stern and 5 m from port: the
  // centre is 80 m ahead and 10 m to starboard. Heading north.
  Target& t = Add(7, Along(90, 300), 5000, 0);
  t.length = 2000;
  t.width = 300;
  t.trail = 200;
  t.left = 50;
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 0});
  Pass();
  const auto lines = sink_.Of(OverlayCall::kPolyline);
  ASSERT_FALSE(lines.empty());
  EXPECT_NEAR(lines[0]->points[0].x, 500 + 300 + 10, 1);
  EXPECT_NEAR(lines[0]->points[0].y, 500 - 80, 1);
}

TEST_F(CpaLayerTest, NoCrossingAheadDrawsNoBowGeometry) {
  // A parallel course alongside: no crossing ahead, bct 0.
  Add(7, Along(90, 500), 5000, 0);
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 0, 1});
  Pass();
  EXPECT_TRUE(sink_.calls.empty());
  double cpa, tcpa, bcr, bct;
  const PointD g = Along(90, 500);
  ComputeCpa(0, 0, 5000, 0, 0, std::lround(g.x * 1e6) / 1e6, std::lround(g.y * 1e6) / 1e6, 5000, 0, cpa, tcpa, bcr,
             bct);
  EXPECT_EQ(Entry(7).bct, bct);
  EXPECT_EQ(Entry(7).bcr, bcr);
}

TEST_F(CpaLayerTest, ACrossingTargetShowsWhereAndWhenItCrossesAhead) {
  // From the east heading west at 10 m/s, 1 km ahead and 1 km east: it
  // crosses 500 m ahead of the own ship.
  Add(7, PointD(Along(90, 1000).x, Along(0, 1000).y), 10000, 27000);
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 0, 1});
  Pass();
  const CpaEntry e = Entry(7);
  EXPECT_NEAR(e.bct, 100, 1);  // 1 km at 10 m/s
  EXPECT_NEAR(e.bcr, 500, 2);  // ahead: the own ship has made 500 m by then
  const auto lines = sink_.Of(OverlayCall::kPolyline);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(lines[0]->points[1].x, 500, 1);  // the crossing lies on the heading line
  EXPECT_NEAR(lines[0]->points[1].y, -500, 1);
}

// A target at rest can still have a positive bow-crossing time from the CPA
// computation (the own ship drifting past it); its own time to the heading
// line has no finite value, so the computed values stand and nothing is drawn.
TEST_F(CpaLayerTest, ATargetAtRestKeepsTheComputedCrossing) {
  SetOwn(5000, 2000, 0);  // heading north, making good 020
  const PointD g = Along(10, 1000);
  Add(7, g, 0, 4000);  // at rest, its course still reported
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 0, 1});
  Pass();
  double cpa, tcpa, bcr, bct;
  ComputeCpa(0, 0, 5000, 20, 0, std::lround(g.x * 1e6) / 1e6, std::lround(g.y * 1e6) / 1e6, 0, 40, cpa, tcpa, bcr, bct);
  ASSERT_GT(bct, 0);
  const CpaEntry e = Entry(7);
  EXPECT_TRUE(std::isfinite(e.bct));
  EXPECT_EQ(e.bct, bct);
  EXPECT_EQ(e.bcr, bcr);
  EXPECT_TRUE(sink_.calls.empty());
}

// The latitude (degrees) d metres south of the equator, from the WGS-84
// meridian radius there, a(1 - e^2): the textbook arc, not the layer's series.
double SouthOfEquatorDeg(double d) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  return -d / (a * (1 - e2)) * 180 / std::acos(-1.0);
}

// A value worked out from a speed or course nobody sent is no value: a
// target 950 m south of an own ship at rest, at 5 kn, has no CPA, TCPA, BCR
// or BCT and draws nothing when its course or its speed was not sent (AIS
// 3600 and 1023 as they arrive), nor when the own ship's speed was not
// sent; a sent course north closes head-on, and an own ship lying still
// needs no course.
TEST_F(CpaLayerTest, NoValuesFromASpeedOrCourseNobodySent) {
  constexpr uint16_t kFiveKnots = 2572, kNoSpeed = 52628, kNoCourse = 36000, kNoHeading = 51100;
  const double lat = SouthOfEquatorDeg(950);
  struct Case {
    const char* what;
    uint16_t ownSog, ownCog, ownHeading, sog, cog;
    bool values;
  } cases[] = {
      {"course not sent", 0, 0, 0, kFiveKnots, kNoCourse, false},
      {"speed not sent", 0, 0, 0, kNoSpeed, 0, false},
      {"neither sent", 0, 0, 0, kNoSpeed, kNoCourse, false},
      {"own speed not sent", kNoSpeed, 0, 0, kFiveKnots, 0, false},
      {"own speed and course not sent", kNoSpeed, kNoCourse, kNoHeading, kFiveKnots, 0, false},
      {"sent: north at 5 kn", 0, 0, 0, kFiveKnots, 0, true},
      {"sent, the own ship still with no course or heading", 0, kNoCourse, kNoHeading, kFiveKnots, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOwn(c.ownSog, c.ownCog, c.ownHeading);
    Target& t = Add(7, PointD(0, lat), c.sog, c.cog);
    t.heading = kNoHeading;
    layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 1});
    Pass();
    const CpaEntry e = Entry(7);
    if (!c.values) {
      EXPECT_TRUE(NoValues(e));
      EXPECT_FALSE(layer_.GetCpa(7, nullptr, nullptr, nullptr, nullptr));
      EXPECT_TRUE(sink_.calls.empty());  // no CPA and no bow-crossing geometry
    } else {
      EXPECT_NEAR(e.cpa, 0, 0.5);
      EXPECT_NEAR(e.tcpa, 950 / (kFiveKnots / 1000.0), 0.1);
      EXPECT_FALSE(sink_.Of(OverlayCall::kEllipseFill).empty());
    }
    layer_.RemoveRequest(7);
    registry_.Clear();
  }
}

// Values stored once go when the speed stops being sent: the card shows
// none rather than the old ones as current.
TEST_F(CpaLayerTest, ValuesGoWhenTheCourseStopsBeingSent) {
  Target& t = Add(7, Along(45, 2000), 5000, 27000);
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 0, 0});
  Pass();
  ASSERT_FALSE(NoValues(Entry(7)));
  {
    MutexLock lock(registry_.mutex);
    t.cog = 36000;
  }
  Pass();
  EXPECT_TRUE(NoValues(Entry(7)));
}

// The bow line runs along the own heading, else its course: with neither
// sent there is no crossing ahead, while the CPA of the sent motions stands.
TEST_F(CpaLayerTest, NoBowCrossingWithoutAnOwnDirection) {
  SetOwn(0, 36000, 51100);
  // From the east heading west at 10 m/s, 1 km north of the own ship.
  Add(7, PointD(Along(90, 1000).x, Along(0, 1000).y), 10000, 27000);
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 1});
  Pass();
  const CpaEntry e = Entry(7);
  EXPECT_NEAR(e.cpa, 1000, 2);
  EXPECT_NEAR(e.tcpa, 100, 1);
  EXPECT_TRUE(IsUnsetValue(e.bcr));
  EXPECT_TRUE(IsUnsetValue(e.bct));
  EXPECT_EQ(sink_.Of(OverlayCall::kPolyline).size(), 3u);  // the CPA geometry alone
}

TEST(CpaBowCrossingTest, NoCrossingForParallelCoursesOrOneBehind) {
  const ChartViewParams view = MetreView();
  CpaShip own;
  own.speedMmPerS = 5000;
  CpaShip target;
  target.lonDeg = Along(90, 1000).x;
  target.latDeg = Along(0, 1000).y;
  target.speedMmPerS = 5000;
  struct Case {
    uint16_t course;
    const char* what;
  } cases[] = {{0, "along the heading line"}, {18000, "against it"}, {9000, "away from it"}};
  for (const Case& c : cases) {
    OverlayRecorder sink;
    target.courseCentiDeg = c.course;
    double bct = 123;
    EXPECT_EQ(DrawBowCrossing(sink, view, kMetrics, target, own, bct, kBcrColour, true), BowCrossing::kNone) << c.what;
    EXPECT_EQ(bct, 123) << c.what;
    EXPECT_TRUE(sink.calls.empty()) << c.what;
  }
}

TEST_F(CpaLayerTest, AMissingTargetLeavesTheOthersCurrent) {
  Add(7, Along(45, 2000), 5000, 27000);
  // Requests on both sides of 7 in any hash order.
  for (uint32_t mmsi = 100; mmsi < 110; ++mmsi) layer_.SetRequest(mmsi, CpaRequest{mmsi, kCpaColour, kBcrColour, 1, 1});
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 1});
  for (uint32_t mmsi = 110; mmsi < 120; ++mmsi) layer_.SetRequest(mmsi, CpaRequest{mmsi, kCpaColour, kBcrColour, 1, 1});
  Pass();
  const CpaEntry before = Entry(7);
  EXPECT_GT(before.cpa, 0);
  {
    MutexLock lock(registry_.mutex);
    registry_.Find(7)->cog = 22500;
  }
  Pass();
  EXPECT_NE(Entry(7).cpa, before.cpa);
  EXPECT_TRUE(NoValues(Entry(100)));
}

TEST_F(CpaLayerTest, NoValuesWithoutAnOwnPositionOrTheTarget) {
  Add(7, Along(45, 2000), 5000, 27000);
  layer_.SetRequest(7, CpaRequest{7, kCpaColour, kBcrColour, 1, 1});
  Pass();
  EXPECT_FALSE(NoValues(Entry(7)));
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = 91000000;
  }
  Pass();
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(NoValues(Entry(7)));  // not the values of the last known position
  SetOwn(5000, 0, 0);
  Pass();
  EXPECT_FALSE(NoValues(Entry(7)));
  // A target known by its static report alone has no position yet.
  {
    MutexLock lock(registry_.mutex);
    Target& t = *registry_.Find(7);
    t.lat = t.lon = kUnknownMicroDeg;
  }
  Pass();
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(NoValues(Entry(7)));
  {
    MutexLock lock(registry_.mutex);
    registry_.RemoveTarget(7);
  }
  Pass();
  EXPECT_TRUE(NoValues(Entry(7)));
}

}  // namespace
}  // namespace Velmar
