#include "layers/own_ship_layer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "layers/layer_conventions.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_drawing.h"
#include "nav/own_ship.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr double kLat = 38.97, kLon = -76.48;
const LayerMetrics kMetrics{0.2f, 1.0f};
const Color kColour(1, 2, 3, 255);

ChartViewParams ViewOnShip(double pxPerM) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 1000;
  v.viewportHeight = 600;
  const PointD w = GeoToWorld(kLon, kLat);
  v.scalePxPerM = pxPerM;
  v.offsetXPx = 300 - pxPerM * w.x;
  v.offsetYPx = 300 + pxPerM * w.y;
  return v;
}

// Time marks of a straight vector at 5 m/s (300 m a minute, 1 px per metre:
// far more than 1 mm a minute).
TEST(OwnShipLayerTest, TimeMarksOfTheStraightVector) {
  const ChartViewParams view = ViewOnShip(1);
  struct Case {
    int32_t periodS;
    uint8_t marks;
    std::vector<float> widths;
  } cases[] = {{360, 1, {2, 2, 2, 2, 2}},
               {360, 2, {}},
               {720, 1, {2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2}},
               {720, 2, {5}},
               {360, 0, {}}};
  for (const Case& c : cases) {
    StrokeRecorder rec;
    const IntPoint p0{300, 300}, p1{300 + c.periodS * 5, 300};
    OwnShipLayer::DrawTimeMarks(rec, view, kMetrics, PointD(kLon, kLat), 90, 5000, c.periodS, c.marks, p0, p1,
                                kColour);
    ASSERT_EQ(rec.strokes.size(), c.widths.size()) << c.periodS << " " << int(c.marks);
    for (size_t i = 0; i < c.widths.size(); ++i) {
      EXPECT_FLOAT_EQ(rec.strokes[i].widthPx, c.widths[i]) << i;
      EXPECT_NEAR(std::hypot(double(rec.strokes[i].points[1].x) - rec.strokes[i].points[0].x,
                             double(rec.strokes[i].points[1].y) - rec.strokes[i].points[0].y),
                  15, 1);
    }
  }
  // Marks closer than 1 mm a minute, and six-minute marks closer than 2.5 mm,
  // are left off.
  StrokeRecorder dense;
  OwnShipLayer::DrawTimeMarks(dense, view, kMetrics, PointD(kLon, kLat), 90, 5000, 360, 1, IntPoint{0, 0},
                              IntPoint{12, 0}, kColour);
  EXPECT_TRUE(dense.strokes.empty());
}

class OwnShipPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string programFolder = g_programFolder;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    InitPresentationLibrary();
    g_programFolder = programFolder;
    ASSERT_TRUE(PresentationLibraryLoaded());
  }
  void TearDown() override {
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
    }
    ShutdownPresentationLibrary();
  }
  void SetOwnShip(uint16_t sog) {
    MutexLock lock(g_ownShip.mutex);
    Target& t = g_ownShip.record;
    t.lat = int32_t(kLat * 1e6);
    t.lon = int32_t(kLon * 1e6);
    const PointD w = GeoToWorld(t.lon / 1e6, t.lat / 1e6);
    t.x = w.x;
    t.y = w.y;
    t.sog = sog;
    t.cog = 9000;
    t.heading = 9000;
    t.length = 1800;
    t.width = 300;
    t.left = 150;
    t.trail = 900;
    g_ownShip.state.store(OwnShip::kFromAis);
  }
  void Paint(double pxPerM, testdata::ImageCanvas& image) {
    Chart chart(1000, 600);
    chart.CopyView(ViewOnShip(pxPerM));
    OwnShipLayer layer;
    layer.Draw(&image.canvas, &chart, &chart);
    image.Finish();
  }
};

// At rest no heading line or vector leaves the hull; under way the heading
// line runs on to the screen's edge.
TEST_F(OwnShipPaintTest, HeadingLineOnlyUnderWay) {
  SetOwnShip(0);
  testdata::ImageCanvas still(1000, 600);
  Paint(1, still);
  EXPECT_GT(testdata::PixelAt(still.image, 300, 300).a, 0);  // the hull over the antenna
  EXPECT_EQ(testdata::PixelAt(still.image, 900, 300).a, 0);
  SetOwnShip(3000);
  testdata::ImageCanvas moving(1000, 600);
  Paint(1, moving);
  EXPECT_GT(testdata::PixelAt(moving.image, 900, 300).a, 0);
  EXPECT_GT(testdata::PixelAt(moving.image, 995, 300).a, 0);
}

// Far out, a ship of 180 m is the two-circle symbol (rings of 1.2 and 2.5 mm,
// 6 and 12.5 px, about the antenna) and no hull.
TEST_F(OwnShipPaintTest, SymbolWhenTheHullIsTooSmall) {
  SetOwnShip(0);
  testdata::ImageCanvas far(1000, 600);
  Paint(0.01, far);
  EXPECT_GT(testdata::PixelAt(far.image, 309, 300 - 9).a, 0);  // 12.7 px out: the outer ring
  EXPECT_EQ(testdata::PixelAt(far.image, 306, 300 - 6).a, 0);  // between the rings
  EXPECT_EQ(testdata::PixelAt(far.image, 330, 300).a, 0);      // no hull ahead
}

}  // namespace
}  // namespace Velmar
