#include "core/geodesy.h"
#include "layers/pre_ship_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_view.h"
#include "layers/ship_drawing.h"
#include "layers/ship_display_settings.h"
#include "nav/own_ship.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/painter_support.h"
#include "tests/support/turning_own_ship.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr double kLat = 38.97, kLon = -76.48;

// A view of 1000 x 600 pixels at 1 pixel per metre, the own ship's antenna
// at pixel (antennaX, 300).
ChartViewParams ViewOnShip(double antennaX = 300, double lonDeg = kLon, double latDeg = kLat) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 1000;
  v.viewportHeight = 600;
  const PointD w = GeoToWorld(lonDeg, latDeg);
  v.scalePxPerM = 1;
  v.offsetXPx = antennaX - w.x;
  v.offsetYPx = 300 + w.y;
  return v;
}

// Puts the own ship at (kLon, kLat) with AIS data and a 180 x 30 m hull.
void SetOwnShip(uint16_t sog, uint16_t cog, uint16_t heading) {
  MutexLock lock(g_ownShip.mutex);
  Target& t = g_ownShip.record;
  t.lat = int32_t(kLat * 1e6);
  t.lon = int32_t(kLon * 1e6);
  const PointD w = GeoToWorld(t.lon / 1e6, t.lat / 1e6);
  t.x = w.x;
  t.y = w.y;
  t.sog = sog;
  t.cog = cog;
  t.heading = heading;
  t.length = 1800;
  t.width = 300;
  t.left = 150;
  t.trail = 900;
  g_ownShip.state.store(OwnShip::kFromAis);
}

TEST(OwnShipViewTest, HeadingLimitsAndDimensionChecks) {
  OwnShipView v;
  v.state = OwnShip::kFromAis;
  v.courseCentiDeg = 9000;
  // One limit for every layer: a heading above 35900 was not sent.
  struct Case {
    uint16_t heading;
    bool needValid;
    uint8_t state;
    uint16_t used;
  } cases[] = {{35990, false, 3, 9000}, {35991, false, 3, 9000}, {35950, true, 3, 9000}, {35900, true, 3, 35900},
               {100, true, 1, 9000},    {100, false, 1, 100},    {51100, false, 3, 9000}};
  for (const Case& c : cases) {
    v.rawHeading = c.heading;
    v.state = c.state;
    EXPECT_EQ(v.HeadingCentiDeg(c.needValid), c.used) << c.heading;
  }
  struct Dims {
    uint16_t length, beam;
    bool usable;
  } dims[] = {{1800, 300, true},   {300, 150, false}, {2000, 100, false}, {1999, 100, true},
              {5000, 1000, false}, {0, 100, false},   {1200, 700, false}};
  for (const Dims& d : dims) {
    v.lengthDm = d.length;
    v.beamDm = d.beam;
    EXPECT_EQ(v.HullDimensionsUsable(), d.usable) << d.length << " x " << d.beam;
  }
}

TEST(OwnShipViewTest, HullOnScreenShiftsToTheMiddleAndNeedsThreeMillimetres) {
  const ChartViewParams view = ViewOnShip();
  const PointD antenna = GeoToWorld(kLon, kLat);
  HullOnScreenResult hull;
  // Antenna 60 m behind the middle and on the centre line, heading east.
  ASSERT_TRUE(HullOnScreen(view, 0.2f, 9000, 1800, 300, 150, 300, kLat, antenna, hull));
  const double k = LayerMercator().a / LayerMercator().ParallelRadius(kLat);
  EXPECT_NEAR(hull.lengthPx, 180 * k, 1e-9);
  EXPECT_NEAR(hull.centre.x, 300 + 60 * k, 1e-6);
  EXPECT_NEAR(hull.centre.y, 300, 1e-6);
  // At 1:500 000 the same hull is well under 3 mm.
  ChartViewParams far = view;
  far.scalePxPerM = 0.01;
  EXPECT_FALSE(HullOnScreen(far, 0.2f, 9000, 1800, 300, 150, 300, kLat, antenna, hull));
  EXPECT_FALSE(HullOnScreen(view, 0.2f, 9000, 300, 150, 75, 150, kLat, antenna, hull));
  EXPECT_EQ(hull.lengthPx, 0);
}

class PreShipLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testdata::LoadProgramLibrary());
    g_shipDisplaySettings.showPredictedShips.exchange(1);
    g_shipDisplaySettings.predictionStepS.exchange(60);
    g_curveVector.exchange(0);
  }
  void TearDown() override {
    g_shipDisplaySettings.showPredictedShips.exchange(0);
    g_shipDisplaySettings.predictionCount.exchange(0);
    g_shipDisplaySettings.predictionStepS.exchange(0);
    g_curveVector.exchange(0);
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
    }
    ShutdownPresentationLibrary();
  }

  // Paints the layer and returns whether pixel (x, y) was touched.
  bool PaintedAt(int count, std::vector<std::pair<int, int>> where) {
    return PaintedIn(ViewOnShip(), 1000, count, where);
  }
  // The same over a view, on a picture imageWidth wide (wider than the view
  // shows what is drawn beyond its right edge).
  static bool PaintedIn(const ChartViewParams& view, int imageWidth, int count,
                        std::vector<std::pair<int, int>> where) {
    g_shipDisplaySettings.predictionCount.exchange(count);
    testdata::ImageCanvas image(imageWidth, 600);
    Chart chart(1000, 600);
    chart.CopyView(view);
    PreShipLayer layer;
    layer.Draw(&image.canvas, &chart, &chart);
    image.Finish();
    for (const auto& [x, y] : where) {
      if (testdata::PixelAt(image.image, x, y).a == 0) return false;
    }
    return true;
  }
};

TEST_F(PreShipLayerTest, HullsStepAlongTheCourse) {
  SetOwnShip(5000, 9000, 9000);  // 5 m/s east: 150 m a step of 30 s
  g_shipDisplaySettings.predictionStepS.exchange(30);
  // The hulls (about 231 px long) centre near x = 493 and 686.
  EXPECT_FALSE(PaintedAt(0, {{400, 300}}));
  EXPECT_FALSE(PaintedAt(-2, {{400, 300}}));
  EXPECT_TRUE(PaintedAt(1, {{400, 300}}));
  EXPECT_FALSE(PaintedAt(1, {{750, 300}}));
  EXPECT_TRUE(PaintedAt(2, {{400, 300}, {750, 300}}));
  EXPECT_FALSE(PaintedAt(2, {{250, 300}}));  // nothing behind the ship
}

TEST_F(PreShipLayerTest, NothingForShortOrStoutHullsOrWhenSwitchedOff) {
  SetOwnShip(5000, 9000, 9000);
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.length = 300;
    g_ownShip.record.width = 150;
  }
  g_shipDisplaySettings.predictionStepS.exchange(30);
  EXPECT_FALSE(PaintedAt(1, {{493, 300}}));
  SetOwnShip(5000, 9000, 9000);
  EXPECT_TRUE(PaintedAt(1, {{493, 300}}));
  g_shipDisplaySettings.showPredictedShips.exchange(0);
  EXPECT_FALSE(PaintedAt(1, {{493, 300}}));
}

// "PreShipTime" 0, or speed 0 with the straight prediction, puts every
// outline on the current hull (x 185 .. 415), none ahead of it.
TEST_F(PreShipLayerTest, NoStepOrNoSpeedKeepsTheOutlinesOnTheHull) {
  SetOwnShip(5000, 9000, 9000);
  g_shipDisplaySettings.predictionStepS.exchange(0);
  EXPECT_TRUE(PaintedAt(3, {{300, 300}, {400, 300}}));
  EXPECT_FALSE(PaintedAt(3, {{450, 300}}));
  SetOwnShip(0, 9000, 9000);
  g_shipDisplaySettings.predictionStepS.exchange(30);
  EXPECT_TRUE(PaintedAt(3, {{300, 300}, {400, 300}}));
  EXPECT_FALSE(PaintedAt(3, {{450, 300}}));
}

// One step ahead the hull's middle is 193 px on. With the antenna at x 737
// the hull (x 815 .. 1045) crosses the view's right edge but stays within the
// 10 mm (50 px) margin: filled whole, beyond the edge too. At x 807 it crosses
// the margin and is clipped to the view.
TEST_F(PreShipLayerTest, AnOutlineWithinTheMarginIsNotClipped) {
  SetOwnShip(5000, 9000, 9000);
  g_shipDisplaySettings.predictionStepS.exchange(30);
  EXPECT_TRUE(PaintedIn(ViewOnShip(737), 1100, 1, {{990, 300}, {1030, 300}}));
  EXPECT_TRUE(PaintedIn(ViewOnShip(807), 1100, 1, {{990, 300}}));
  EXPECT_FALSE(PaintedIn(ViewOnShip(807), 1100, 1, {{1030, 300}}));
}

// With "CurveVector" on, a ship the filter sees turning gets its outlines
// along the predicted arc; without fixes in the filter the prediction fails
// and the outlines go straight along the course.
TEST_F(PreShipLayerTest, CurvedPredictionFollowsTheTurnElseGoesStraight) {
  g_shipDisplaySettings.predictionStepS.exchange(60);
  g_curveVector.exchange(1);
  SetOwnShip(4000, 9000, 9000);  // east at 4 m/s: 240 m (about 310 px) a minute
  EXPECT_TRUE(PaintedAt(1, {{610, 300}}));
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
  }
  ScopedManualClock clock(1000000, 1796990400000);
  test::TurningOwnShip ship(clock.clock(), kLon, kLat, 90, 4, 30);
  for (int i = 0; i < 40; ++i) ship.Report();
  GeoPoint predicted;
  double predictedHeading = 0, headingNow = 0;
  PointD at;
  {
    MutexLock lock(g_ownShip.mutex);
    ASSERT_NE(g_ownShip.filter.rateOfTurnDegPerMin(), 0.0);
    at = WorldToGeo(PointD(g_ownShip.record.x, g_ownShip.record.y));
    headingNow = g_ownShip.record.heading / 100.0;
    ASSERT_TRUE(g_ownShip.filter.PredictPosition(60, GeoPoint{at.x, at.y}, kUnsetValue, predicted, predictedHeading));
  }
  const ChartViewParams view = ViewOnShip(500, at.x, at.y);
  const PointD arc = view.WorldToPixel(GeoToWorld(predicted.lonDeg, predicted.latDeg));
  const GeoPoint ahead = DeadReckon(4000, uint16_t(headingNow * 100), 60, at.y, at.x);
  const PointD line = view.WorldToPixel(GeoToWorld(ahead.lonDeg, ahead.latDeg));
  ASSERT_GT(std::hypot(arc.x - line.x, arc.y - line.y), 60);  // the turn moves it well aside
  EXPECT_TRUE(PaintedIn(view, 1000, 1, {{int(arc.x), int(arc.y)}}));
  EXPECT_FALSE(PaintedIn(view, 1000, 1, {{int(line.x), int(line.y)}}));
  g_curveVector.exchange(0);
  EXPECT_TRUE(PaintedIn(view, 1000, 1, {{int(line.x), int(line.y)}}));
}

}  // namespace
}  // namespace Velmar
