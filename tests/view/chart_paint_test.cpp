/*
 * Checks what a chart puts on an image canvas, by reading single pixels back or by comparing the
 * whole image with a stored reference. The scale bar is drawn directly with a small colour library
 * parsed from JSON, while the two paint tests go through the chart's renderer, fake passes and the
 * global tile cache. Those two set the tile size, cache and passes before they create the chart,
 * render until nothing is left to do, and only then paint. These settings are shared by the whole
 * process, so each paint test puts them back at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/engine_state.h"
#include "core/mercator.h"
#include "core/engine_state.h"
#include "s52/display_settings.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/fake_chart_passes.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/chart_renderer.h"
#include "view/tile_cache.h"

namespace Velmar {
namespace {

using testdata::PixelAt;

// Names and colours pair up by position, so SCLBR is 200,100,0 and SNDG2 is 0,200,0. The four
// colours differ clearly, which lets a pixel tell which token drew it.
const char* kBarLibrary = R"json({
  "version": 1,
  "colors": {"names": ["SCLBR", "CHGRD", "SNDG1", "SNDG2"],
             "tables": [{"palette": 0, "colors": ["200,100,0", "100,100,100", "0,0,200", "0,200,0"]}]},
  "symbols": [], "linestyles": [], "patterns": []
})json";

// Walks up the bar's column from its anchor and returns the colour of each
// segment's middle pixel until the column is empty.
std::vector<Color> SegmentColours(Image& image, int32_t x, int32_t y, int32_t g) {
  std::vector<Color> out;
  // Starts half a segment above the anchor, so rounding at a segment's ends cannot change the
  // colour read. g must be positive, or the walk would not move up.
  for (int32_t mid = y - g / 2; mid >= 0; mid -= g) {
    const Color c = PixelAt(image, x, mid);
    if (c.a == 0) break;
    out.push_back(c);
  }
  return out;
}

TEST(ChartPaintTest, TheScaleBarHasTenShortOrFiveLongSegmentsAndStopsAtTheTop) {
  PresLib lib;
  ASSERT_TRUE(testdata::LoadLibraryJson(kBarLibrary, lib));
  S52Painter painter;
  painter.library = &lib;
  painter.SelectPalette(0);
  painter.pixelSize = DisplayScale();
  const Color orange(200, 100, 0, 255), grey(100, 100, 100, 255), blue(0, 0, 200, 255), green(0, 200, 0, 255);
  struct Case {
    double scale;
    int32_t height;
    size_t segments;
    Color first, second;
  };
  // The third case repeats the first scale on a canvas 100 pixels high: the anchor is at y = 70,
  // which leaves room for four of the ten segments.
  for (const Case c :
       {Case{50000, 400, 10, orange, grey}, Case{200000, 600, 5, green, blue}, Case{50000, 100, 4, orange, grey}}) {
    SCOPED_TRACE(c.scale);
    Chart chart(120, c.height);
    ChartViewParams view = chart.Snapshot();
    // Far from the equator, Mercator stretches ground lengths noticeably, so a bar drawn without
    // that correction would give the wrong segments.
    view.CenterOnWorldPoint(0, 7.0e6);
    ZoomToScaleDenominator(view, c.scale, DisplayScale(), Mercator::Wgs84());
    testdata::ImageCanvas target(120, c.height);
    chart.DrawScaleBar(view, painter, target.canvas);
    target.Finish();
    // 185.2 m is a tenth of a nautical mile and 3704 m is two, so the full bars stand for one mile
    // and ten miles.
    const double lengthM = c.scale < 80000 ? 185.2 : 3704;
    double lon = 0, lat = 0;
    const Mercator proj = Mercator::Wgs84();
    const PointD centre = view.ScreenToWorld(60, c.height / 2);
    proj.Inverse(centre.x, centre.y, lon, lat);
    // Ground metres are stretched to projected metres at the latitude of the view's centre, then
    // turned into pixels and rounded to the nearest.
    const int32_t g = int32_t(lengthM * proj.a / proj.ParallelRadius(lat) * view.scalePxPerM + 0.5);
    const std::vector<Color> seen = SegmentColours(target.image, 15, c.height - 30, g);
    ASSERT_EQ(seen.size(), c.segments);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 2 == 0 ? c.first : c.second) << i;
  }
}

// The main window's paint of a chart whose picture is settled, then panned and
// zoomed without a new render: the old picture follows at once.
TEST(ChartPaintTest, PaintShowsTheOldPictureShiftedAfterAPanAndScaledDuringAZoom) {
  SetTileSize(64);
  g_tileCache = new TileCache();
  SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
  Chart chart(160, 120);
  chart.showNorthArrow = false;
  chart.showScaleBar = false;
  chart.ChangeView([](ChartViewParams& v) { v.ZoomAtCenter(1 << 10); });
  chart.SetActive(true);
  std::vector<TilePosition> missing;
  ImageCanvas tileSurface;
  TileCover cover;
  while (chart.renderer->NeedsRender()) chart.renderer->Render(missing, tileSurface, cover);

  testdata::ImageCanvas settled(160, 120);
  chart.Paint(&settled.canvas);
  settled.Finish();

  // Nothing is rendered after this pan, so the paint has only the old picture to shift: what was
  // at (30, 30) must now be at (10, 40).
  chart.ChangeView([](ChartViewParams& v) { v.Pan(-20, 10); });
  testdata::ImageCanvas panned(160, 120);
  chart.Paint(&panned.canvas);
  panned.Finish();
  for (const auto& [x, y] : {std::pair{30, 30}, std::pair{100, 60}, std::pair{130, 100}}) {
    EXPECT_EQ(PixelAt(panned.image, x - 20, y + 10), PixelAt(settled.image, x, y)) << x << "," << y;
  }

  // Undoes the pan first, so that the zoom can be compared with the settled picture again.
  chart.ChangeView([](ChartViewParams& v) {
    v.Pan(20, -10);
    v.ZoomAtCenter(2);
  });
  testdata::ImageCanvas zoomed(160, 120);
  chart.Paint(&zoomed.canvas);
  zoomed.Finish();
  // About the centre, each pixel shows what twice as far out showed before.
  for (const auto& [x, y] : {std::pair{70, 50}, std::pair{90, 70}, std::pair{60, 68}}) {
    // One old pixel now fills a block of two by two, and the + 1 picks its far corner: (70, 50) is
    // looked up at (61, 41).
    EXPECT_EQ(PixelAt(zoomed.image, 80 + 2 * (x - 80) + 1, 60 + 2 * (y - 60) + 1), PixelAt(settled.image, x, y))
        << x << "," << y;
  }

  chart.SetActive(false);
  SetChartPasses(nullptr);
  delete g_tileCache;
  g_tileCache = nullptr;
  SetTileSize(256);
}

// The main chart's paint with the program's own presentation library: the
// picture, the north arrow turned with the chart and the scale bar at
// 1:50 000, in the dusk palette.
TEST(ChartPaintTest, APaintedViewWithTheRealLibraryMatchesItsReference) {
  const std::string programFolder = g_programFolder;
  // The background keeps the last colour it resolved; later tests expect none.
  const NamedColor background = GlobalDisplaySettings().backgroundColor;
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  ASSERT_TRUE(PresentationLibraryLoaded());
  SetChartPalette(1);
  SetTileSize(64);
  g_tileCache = new TileCache();
  SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
  {
    // The inner block destroys the chart before the passes and the tile cache it draws with are
    // taken away.
    Chart chart(320, 240);
    chart.ChangeView([](ChartViewParams& v) {
      v.CenterOnWorldPoint(1.31e7, 2.8e6);
      ZoomToScaleDenominator(v, 50000, DisplayScale(), Mercator::Wgs84());
      v.SetRotation(3000);
    });
    chart.SetActive(true);
    std::vector<TilePosition> missing;
    ImageCanvas tileSurface;
    TileCover cover;
    while (chart.renderer->NeedsRender()) chart.renderer->Render(missing, tileSurface, cover);
    testdata::ImageCanvas painted(320, 240);
    chart.Paint(&painted.canvas);
    painted.Finish();
    testdata::ExpectMatchesReference(painted.image, "painted_chart_dusk");
    chart.SetActive(false);
  }
  SetChartPasses(nullptr);
  delete g_tileCache;
  g_tileCache = nullptr;
  SetTileSize(256);
  SetChartPalette(0);
  ShutdownPresentationLibrary();
  GlobalDisplaySettings().backgroundColor = background;
  g_programFolder = programFolder;
}

}  // namespace
}  // namespace Velmar
