#include "layers/pre_ship_layer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_view.h"
#include "layers/ship_display_settings.h"
#include "nav/own_ship.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr double kLat = 38.97, kLon = -76.48;

// A view of 1000 x 600 pixels at 1 pixel per metre about the own ship.
ChartViewParams ViewOnShip() {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 1000;
  v.viewportHeight = 600;
  const PointD w = GeoToWorld(kLon, kLat);
  v.scalePxPerM = 1;
  v.offsetXPx = 300 - w.x;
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
  struct Case {
    uint16_t heading, limit;
    bool needValid;
    uint8_t state;
    uint16_t used;
  } cases[] = {{35990, 35990, false, 3, 35990}, {35991, 35990, false, 3, 9000}, {35950, 35900, true, 3, 9000},
               {35900, 35900, true, 3, 35900},  {100, 35900, true, 1, 9000},     {100, 35990, false, 1, 100}};
  for (const Case& c : cases) {
    v.rawHeading = c.heading;
    v.state = c.state;
    EXPECT_EQ(v.HeadingCentiDeg(c.limit, c.needValid), c.used) << c.heading;
  }
  struct Dims {
    uint16_t length, beam;
    bool usable;
  } dims[] = {{1800, 300, true}, {300, 150, false}, {2000, 100, false}, {1999, 100, true}, {5000, 1000, false},
              {0, 100, false},   {1200, 700, false}};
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
    const std::string programFolder = g_programFolder;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    InitPresentationLibrary();
    g_programFolder = programFolder;
    ASSERT_TRUE(PresentationLibraryLoaded());
    g_shipDisplaySettings.showPredictedShips.exchange(1);
    g_shipDisplaySettings.predictionStepS.exchange(60);
    g_curveVector.exchange(0);
  }
  void TearDown() override {
    g_shipDisplaySettings.showPredictedShips.exchange(0);
    g_shipDisplaySettings.predictionCount.exchange(0);
    g_shipDisplaySettings.predictionStepS.exchange(0);
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
    }
    ShutdownPresentationLibrary();
  }

  // Paints the layer and returns whether pixel (x, y) was touched.
  bool PaintedAt(int count, std::vector<std::pair<int, int>> where) {
    g_shipDisplaySettings.predictionCount.exchange(count);
    testdata::ImageCanvas image(1000, 600);
    ChartViewParams view = ViewOnShip();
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

}  // namespace
}  // namespace Velmar
