// The ship drawing routines and the docking labels on one sheet, drawn
// headless with the program's presentation library by day and by night,
// north up and turned 30 degrees, and held against stored pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "layers/docking_state.h"
#include "layers/layer_conventions.h"
#include "layers/ship_drawing.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;

// World coordinates are scaled by 0.5 and shifted so that the centre position lands on pixel (240,
// 160). The 480 x 320 sheet therefore covers 960 x 640 world metres.
ChartViewParams SheetView(int32_t rotationCentiDeg) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  const PointD centre = GeoToWorld(-76.48, 38.97);
  v.scalePxPerM = 0.5;
  v.offsetXPx = kWidth / 2 - v.scalePxPerM * centre.x;
  // The sign differs from the line above because world y grows northwards while pixel y grows
  // downwards.
  v.offsetYPx = kHeight / 2 + v.scalePxPerM * centre.y;
  v.centerXM = centre.x;
  v.centerYM = centre.y;
  v.SetRotationCentiDeg(rotationCentiDeg);
  return v;
}

GeoPoint GeoAtPixel(const ChartViewParams& view, double px, double py) {
  return HullPointPosition(view, px, py, 0, 0, 0, 0, 0);
}

// The same view must be used here and for drawing. Its rotation then cancels out, so points given
// as pixels stay in place on the turned sheets too.
PointD WorldAtPixel(const ChartViewParams& view, double px, double py) { return view.ScreenToWorld(px, py); }

// A path one second apart at 1 m/s, turning a quarter degree each second.
std::vector<GeoPoint> TurningPath(GeoPoint start) {
  std::vector<GeoPoint> out{start};
  // The start plus 419 steps make 420 points. The course runs from 60.25 to 164.75 degrees, so in
  // hundredths it ends at 16475 and fits the 16-bit cast.
  for (int i = 1; i < 420; ++i) {
    const double course = 60 + i * 0.25;
    // Each step starts from the point before it, which keeps the path continuous: 1000 mm/s for
    // one second, about a metre at a time.
    out.push_back(DeadReckon(1000, uint16_t(course * 100), 1, out.back().latDeg, out.back().lonDeg));
  }
  return out;
}

// Three results whose labels fall on one another: they stack downwards.
DockingState SheetDocking(const ChartViewParams& view) {
  DockingState d;
  d.speedMmPerS = 2000;
  // The fourth value is given, not measured: these ends are about 71 pixels, or 141 world metres,
  // apart, yet 61.3 is passed.
  d.results.push_back(DockingDistance{1, WorldAtPixel(view, 280, 250), WorldAtPixel(view, 330, 200), 61.3, 0});
  d.results.push_back(DockingDistance{0, WorldAtPixel(view, 270, 280), WorldAtPixel(view, 332, 204), 18.25, 1});
  d.results.push_back(DockingDistance{0, WorldAtPixel(view, 295, 240), WorldAtPixel(view, 335, 206), 1200, 3});
  d.results.push_back(DockingDistance{0, WorldAtPixel(view, 420, 290), WorldAtPixel(view, 380, 250), 7.5, 2});
  return d;
}

// A failed ASSERT_TRUE returns from this function only, which is why it must stay void. The caller
// still goes on to finish and compare the sheet.
void DrawSheet(Canvas& canvas, const ChartViewParams& view) {
  S52Painter painter;
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  painter.Begin(&canvas);
  const LayerMetrics m = CurrentLayerMetrics();
  const ColorTable* table = painter.colorTable;
  PainterStrokes strokes(painter);
  std::vector<IntPoint> buffer;
  // Eight arrows 45 degrees apart stand at x = 40 to 425, inside the 480 pixel width, and reuse
  // one point buffer.
  for (int i = 0; i < 8; ++i) {
    DrawCourseArrow(buffer, 40 + 55 * i, 40, 45 * i, 1.0f, TokenColour(table, "CHBLK"), strokes, view, m);
  }
  const GeoPoint estimateStart = GeoAtPixel(view, 60, 140);
  DrawEstimateVector(strokes, TokenColour(table, "CHMGD"), view, m, estimateStart, Velocity{0.2, 30});
  DrawEstimateVector(strokes, TokenColour(table, "CHMGD"), view, m, estimateStart, Velocity{0.4, 120});
  // A speed of 0.003 covers an estimate that is almost standing still, beside the two clearly
  // moving ones from the same start.
  DrawEstimateVector(strokes, TokenColour(table, "CHMGD"), view, m, estimateStart, Velocity{0.003, 200});
  DrawCurvedVector(TurningPath(GeoAtPixel(view, 90, 240)), view, m, strokes, TokenColour(table, "CHRED"), 1);
  LabelPainter labels;
  labels.Bind(&canvas);
  SheetDocking(view).Draw(view, painter, labels);
  painter.End();
}

TEST(ShipSheetTest, MatchesItsReferencesByDayAndNightNorthUpAndTurned) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  struct Case {
    uint8_t palette;
    int32_t rotationCentiDeg;
    const char* name;
  } cases[] = {{0, 0, "ship_sheet_day"},
               {2, 0, "ship_sheet_night"},
               {0, 3000, "ship_sheet_day_turned"},
               {2, 3000, "ship_sheet_night_turned"}};
  for (const Case& c : cases) {
    SetChartPalette(c.palette);
    // The background colour is needed before DrawSheet prepares its own painter, so a separate one
    // supplies the colour table. It is prepared after the palette is set, so that the background
    // follows the case.
    S52Painter probe;
    ASSERT_TRUE(PrepareSymbolPainter(probe));
    testdata::ImageCanvas sheet(kWidth, kHeight, TokenColour(probe.colorTable, "DEPDW"));
    DrawSheet(sheet.canvas, SheetView(c.rotationCentiDeg));
    sheet.Finish();
    testdata::ExpectMatchesReferenceIn(sheet.image, "tests/layers/data", c.name);
  }
  // Palette and library outlive the test, so both are put back. The next test relies on finding no
  // library loaded.
  SetChartPalette(0);
  ShutdownPresentationLibrary();
}

// Without a presentation library the docking labels draw nothing.
TEST(ShipSheetTest, DockingDrawsNothingWithoutAColourTable) {
  testdata::ImageCanvas sheet(64, 64);
  S52Painter painter;
  EXPECT_FALSE(PrepareSymbolPainter(painter));
  painter.Begin(&sheet.canvas);
  LabelPainter labels;
  const ChartViewParams view = SheetView(0);
  SheetDocking(view).Draw(view, painter, labels);
  painter.End();
  sheet.Finish();
  for (int y = 0; y < 64; y += 4) {
    for (int x = 0; x < 64; x += 4) ASSERT_EQ(testdata::PixelAt(sheet.image, x, y).a, 0);
  }
}

}  // namespace
}  // namespace Velmar
