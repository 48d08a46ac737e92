// The own-ship, predicted-ship and ruler layers over a plain background, drawn
// headless with the program's presentation library by day and by night, north
// up and turned 30 degrees, and held against stored pictures.
#include <gtest/gtest.h>

#include <string>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_layer.h"
#include "layers/pre_ship_layer.h"
#include "layers/ruler_layer.h"
#include "layers/ship_display_settings.h"
#include "nav/own_ship.h"
#include "s52/display_settings.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr double kLat = 38.97, kLon = -76.48;

// With north up the ship's position lands on pixel (200, 260), left of and below the sheet's
// middle, at half a pixel a metre. The rotation is in hundredths of a degree, so 3000 is 30
// degrees.
ChartViewParams SheetView(int32_t rotationCentiDeg) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  const PointD w = GeoToWorld(kLon, kLat);
  v.scalePxPerM = 0.5;
  v.offsetXPx = 200 - 0.5 * w.x;
  v.offsetYPx = 260 + 0.5 * w.y;
  v.centerXM = w.x;
  v.centerYM = w.y;
  v.SetRotationCentiDeg(rotationCentiDeg);
  return v;
}

void SetScene() {
  {
    MutexLock lock(g_ownShip.mutex);
    Target& t = g_ownShip.record;
    t.lat = int32_t(kLat * 1e6);
    t.lon = int32_t(kLon * 1e6);
    // Worked out from the stored millionths of a degree, not from kLon and kLat, so that x and y
    // agree with the truncated lat and lon.
    const PointD w = GeoToWorld(t.lon / 1e6, t.lat / 1e6);
    t.x = w.x;
    t.y = w.y;
    t.sog = 2500;
    // Course 60 and heading 55 degrees differ, so a layer that took one for the other would change
    // the picture.
    t.cog = 6000;
    t.heading = 5500;
    t.length = 1800;
    t.width = 300;
    t.left = 150;
    t.trail = 1300;
    g_ownShip.state.store(OwnShip::kFromAis);
  }
  g_shipDisplaySettings.showRangeRing.exchange(1);
  // Two tenths of a nautical mile, 370.4 m, come to about 240 px at this latitude and scale, so
  // part of the ring falls outside the sheet.
  g_shipDisplaySettings.rangeRingTenthsNm.exchange(2);
  g_shipDisplaySettings.showPredictedShips.exchange(1);
  g_shipDisplaySettings.predictionStepS.exchange(60);
  g_shipDisplaySettings.predictionCount.exchange(2);
}

void ClearScene() {
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
  }
  g_shipDisplaySettings.showRangeRing.exchange(0);
  g_shipDisplaySettings.rangeRingTenthsNm.exchange(10);
  g_shipDisplaySettings.showPredictedShips.exchange(0);
  g_shipDisplaySettings.predictionStepS.exchange(0);
  g_shipDisplaySettings.predictionCount.exchange(0);
  g_ruler.Clear();
}

TEST(OwnShipSheetTest, MatchesItsReferencesByDayAndNightNorthUpAndTurned) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  SetScene();
  struct Case {
    uint8_t palette;
    int32_t rotationCentiDeg;
    const char* name;
  } cases[] = {{0, 0, "own_ship_sheet_day"},
               {2, 0, "own_ship_sheet_night"},
               {0, 3000, "own_ship_sheet_day_turned"},
               {2, 3000, "own_ship_sheet_night_turned"}};
  for (const Case& c : cases) {
    // Set before the probe is prepared, because the sheet's background colour is read from the
    // probe's colour table.
    SetChartPalette(c.palette);
    Chart chart(kWidth, kHeight);
    chart.CopyView(SheetView(c.rotationCentiDeg));
    // Without this the points would pile up, six in the second case. The taps are pixels, which
    // stand for other positions once the view is turned, so they are added after the chart has its
    // view.
    g_ruler.Clear();
    for (const IntPoint tap : {IntPoint{40, 40}, IntPoint{250, 90}, IntPoint{420, 60}}) {
      g_ruler.AddPointInView(chart, tap.x, tap.y);
    }
    S52Painter probe;
    ASSERT_TRUE(PrepareSymbolPainter(probe));
    testdata::ImageCanvas sheet(kWidth, kHeight, TokenColour(probe.colorTable, "DEPDW"));
    OwnShipLayer own;
    PreShipLayer predicted;
    RulerLayer ruler;
    // The three layers share one canvas, so another order would change the pixels where they
    // overlap.
    own.Draw(&sheet.canvas, &chart, &chart);
    predicted.Draw(&sheet.canvas, &chart, &chart);
    ruler.Draw(&sheet.canvas, &chart, &chart);
    sheet.Finish();
    testdata::ExpectMatchesReferenceIn(sheet.image, "tests/layers/data", c.name);
  }
  ClearScene();
  SetChartPalette(0);
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
