#include "layers/own_ship_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/ellipsoid.h"
#include "core/engine_state.h"
#include "layers/layer_conventions.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_drawing.h"
#include "nav/own_ship.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_support.h"
#include "tests/support/turning_own_ship.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr double kLat = 38.97, kLon = -76.48;
const LayerMetrics kMetrics{0.2f, 1.0f};
const Color kColour(1, 2, 3, 255);

// A 1000 x 600 view with the own ship's antenna at pixel (antennaX, 300).
ChartViewParams ViewOnShip(double pxPerM, double antennaX = 300, double lonDeg = kLon, double latDeg = kLat) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 1000;
  v.viewportHeight = 600;
  const PointD w = GeoToWorld(lonDeg, latDeg);
  v.scalePxPerM = pxPerM;
  v.offsetXPx = antennaX - pxPerM * w.x;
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
    OwnShipLayer::DrawTimeMarks(rec, view, kMetrics, PointD(kLon, kLat), 90, 5000, c.periodS, c.marks, p0, p1, kColour);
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
  void SetUp() override { ASSERT_TRUE(testdata::LoadProgramLibrary()); }
  void TearDown() override {
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
    }
    TearDownSettings();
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
  void Paint(double pxPerM, testdata::ImageCanvas& image, double antennaX = 300) {
    PaintView(ViewOnShip(pxPerM, antennaX), image);
  }
  static void PaintView(const ChartViewParams& view, testdata::ImageCanvas& image) {
    Chart chart(1000, 600);
    chart.CopyView(view);
    OwnShipLayer layer;
    layer.Draw(&image.canvas, &chart, &chart);
    image.Finish();
  }
  // Whether any pixel of column x between rows y0 and y1 is drawn.
  static bool DrawnInColumn(testdata::ImageCanvas& image, int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      if (testdata::PixelAt(image.image, x, y).a > 0) return true;
    }
    return false;
  }
  // Pixels drawn in (nearly) the colour of a token of the day table.
  static int PixelsOfToken(testdata::ImageCanvas& image, const char* token) {
    S52Painter painter;
    if (!PrepareSymbolPainter(painter)) return -1;
    const Color c = TokenColour(painter.colorTable, token);
    int n = 0;
    for (int y = 0; y < image.image.height; ++y) {
      for (int x = 0; x < image.image.width; ++x) {
        const Color p = testdata::PixelAt(image.image, x, y);
        if (p.a > 200 && std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b) < 30) ++n;
      }
    }
    return n;
  }
  void TearDownSettings() {
    ShipDisplaySettings& s = g_shipDisplaySettings;
    s.showRangeRing.exchange(0);
    s.rangeRingTenthsNm.exchange(10);
    s.ownHeadLine.exchange(1);
    s.ownVectorPeriodS.exchange(360);
    s.beamLine.exchange(1);
    g_curveVector.exchange(0);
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

// Under way with neither heading nor course sent (a GPS that gives only a
// slow speed): no heading line, beam line or vector along a direction nobody
// sent, and the symbol is the two circles about the antenna, not a hull
// turned north. With a course and no heading the line follows the course
// (here east, along the row of the antenna).
TEST_F(OwnShipPaintTest, NoLineAlongADirectionNobodySent) {
  auto paintWith = [&](uint16_t cog, uint16_t heading, testdata::ImageCanvas& image) {
    SetOwnShip(3000);
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.record.cog = cog;
      g_ownShip.record.heading = heading;
    }
    Paint(1, image);
  };
  testdata::ImageCanvas neither(1000, 600);
  paintWith(36000, 51100, neither);
  for (int y = 0; y < 280; y += 5)
    EXPECT_FALSE(DrawnInColumn(neither, 300, y, y + 4)) << "north of the ship, row " << y;
  EXPECT_EQ(testdata::PixelAt(neither.image, 900, 300).a, 0) << "nothing east";
  EXPECT_GT(testdata::PixelAt(neither.image, 300, 300).a, 0) << "the antenna stays";
  EXPECT_GT(testdata::PixelAt(neither.image, 309, 300 - 9).a, 0) << "the outer ring";
  testdata::ImageCanvas course(1000, 600);
  paintWith(9000, 51100, course);
  EXPECT_GT(testdata::PixelAt(course.image, 995, 300).a, 0) << "the heading line along the course";
  EXPECT_FALSE(DrawnInColumn(course, 300, 0, 200)) << "nothing due north";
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

// "FRMRadius" 10 is a ring through the point 1852 m due south of the hull's
// middle, as the rhumb line gives it (here about 240 px at 0.1 px a metre).
TEST_F(OwnShipPaintTest, RangeRingOfOneNauticalMile) {
  SetOwnShip(0);
  g_shipDisplaySettings.showRangeRing.exchange(1);
  g_shipDisplaySettings.rangeRingTenthsNm.exchange(10);
  double lat = 0, lon = 0;
  g_wgs84.RhumbDirect(kLat, kLon, 180, 1852, lat, lon);
  const ChartViewParams view = ViewOnShip(0.1);
  const double r = view.WorldToPixel(GeoToWorld(lon, lat)).y - 300;
  ASSERT_GT(r, 200);
  testdata::ImageCanvas image(1000, 600);
  Paint(0.1, image);
  EXPECT_TRUE(DrawnInColumn(image, 300, int(300 + r) - 1, int(300 + r) + 1));
  EXPECT_TRUE(DrawnInColumn(image, 300, int(300 - r) - 1, int(300 - r) + 1));
  EXPECT_FALSE(DrawnInColumn(image, 300, int(300 + r) - 8, int(300 + r) - 3));
  EXPECT_FALSE(DrawnInColumn(image, 300, int(300 + r) + 3, int(300 + r) + 8));
  g_shipDisplaySettings.showRangeRing.exchange(0);
  testdata::ImageCanvas off(1000, 600);
  Paint(0.1, off);
  EXPECT_FALSE(DrawnInColumn(off, 300, int(300 + r) - 1, int(300 + r) + 1));
}

// A ship 3000 px left of the view, heading east, still draws its heading line
// right across the screen.
TEST_F(OwnShipPaintTest, HeadingLineCrossesTheScreenFromFarOff) {
  SetOwnShip(3000);
  testdata::ImageCanvas image(1000, 600);
  Paint(1, image, -3000);
  for (const int x : {5, 500, 995}) EXPECT_TRUE(DrawnInColumn(image, x, 299, 301)) << x;
  EXPECT_FALSE(DrawnInColumn(image, 500, 280, 290));
}

// Under a minute of curved vector there is no whole second to predict: no
// vector, where the straight one of the same period reaches past the bow.
TEST_F(OwnShipPaintTest, CurvedVectorUnderAMinuteIsNotDrawn) {
  SetOwnShip(10000);  // 10 m/s: 300 m in 30 s, about 39 px at 0.1 px a metre
  g_shipDisplaySettings.ownHeadLine.exchange(0);
  g_shipDisplaySettings.ownVectorPeriodS.exchange(30);
  g_shipDisplaySettings.beamLine.exchange(0);
  testdata::ImageCanvas straight(1000, 600);
  Paint(0.1, straight);
  EXPECT_TRUE(DrawnInColumn(straight, 330, 299, 301));  // past the bow (about x 312)
  g_curveVector.exchange(1);
  testdata::ImageCanvas curved(1000, 600);
  Paint(0.1, curved);
  EXPECT_FALSE(DrawnInColumn(curved, 330, 290, 310));
  EXPECT_TRUE(DrawnInColumn(curved, 300, 299, 301));  // the hull stays
}

// The motion filter's bow and stern estimates are drawn (in "CHMGD") only
// while their courses differ by more than a degree: in a turn, not on a
// straight run, and never at rest.
TEST_F(OwnShipPaintTest, EstimatesOnlyWhileTheHullTurns) {
  struct Case {
    const char* name;
    double rateDegPerMin;
    bool stopped;
    bool drawn;
  } cases[] = {{"straight", 0, false, false}, {"turning", 20, false, true}, {"turning, speed 0", 20, true, false}};
  for (const Case& c : cases) {
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
    }
    ScopedManualClock clock(1000000, 1796990400000);
    test::TurningOwnShip ship(clock.clock(), kLon, kLat, 0, 4, c.rateDegPerMin);
    for (int i = 0; i < 40; ++i) ship.Report();
    if (c.stopped) {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.record.sog = 0;
    }
    PointD at;
    {
      MutexLock lock(g_ownShip.mutex);
      at = WorldToGeo(PointD(g_ownShip.record.x, g_ownShip.record.y));
    }
    testdata::ImageCanvas image(1000, 600);
    PaintView(ViewOnShip(0.5, 500, at.x, at.y), image);
    EXPECT_EQ(PixelsOfToken(image, "CHMGD") > 20, c.drawn) << c.name;
  }
}

}  // namespace
}  // namespace Velmar
