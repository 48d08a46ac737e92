// The route, mark, notice and correction layers on one sheet, drawn headless
// with the program's presentation library and its default mark styles by day
// and by night over a plain background, and held against stored pictures.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/planar.h"
#include "layers/correction_layer.h"
#include "layers/layer_conventions.h"
#include "layers/notice_layer.h"
#include "layers/overlay_sink.h"
#include "layers/route_layer.h"
#include "layers/symbol_table.h"
#include "layers/user_mark_layer.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/route.h"
#include "nav/user_mark.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 480;
// The sheet's top-left corner in world metres; one metre a pixel.
constexpr double kLeftM = -8513000, kTopM = 4717000;

// The offsets cancel the corner: x = -8513000 + 8513000 = 0 and y = 4717000 - 4717000 = 0, so
// pixels on the sheet equal the px and py of the helpers below.
ChartViewParams SheetView() {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  v.scalePxPerM = 1;
  v.offsetXPx = -kLeftM;
  v.offsetYPx = kTopM;
  return v;
}

// The corner is -851300000 cm, well within int32_t, whose limit is about 2147 million. Cm(20, 24)
// gives (-851298000, 471697600).
IntPoint Cm(double px, double py) {
  return IntPoint{static_cast<int32_t>((kLeftM + px) * 100), static_cast<int32_t>((kTopM - py) * 100)};
}

// Course and distance are taken as given, not worked out from the positions: L1 below says 1300
// although its next point is about 271 pixels away.
RoutePoint Waypoint(double px, double py, const char* name, double course, double distance) {
  RoutePoint p;
  p.x = kLeftM + px;
  p.y = kTopM - py;
  p.tgname = name;
  p.legCourse = course;
  p.legDistance = distance;
  return p;
}

// One mark in every default style: points along the top, lines and areas below.
std::vector<std::unique_ptr<UserMark>> SheetMarks() {
  std::vector<std::unique_ptr<UserMark>> marks;
  const auto add = [&marks](uint8_t kind, const std::string& style, std::vector<IntPoint> points) {
    auto m = std::make_unique<UserMark>();
    m->kind = kind;
    m->name = style;
    m->points = std::move(points);
    m->bounds = PointsBounds(m->points);
    marks.push_back(std::move(m));
  };
  // Thirteen symbols a row, 26 pixels apart: number 12 is at x = 332 and number 13 starts the next
  // row at (20, 64). A third row would be at y = 104, close to the lines that start at 110.
  for (size_t i = 0; i < g_pointStyles.entries.size(); ++i) {
    add(1, g_pointStyles.entries[i]->name, {Cm(20 + 26.0 * (i % 13), 24 + 40.0 * (i / 13))});
  }
  for (size_t i = 0; i < g_lineStyles.entries.size(); ++i) {
    const double x = 20 + 50.0 * i;
    add(2, g_lineStyles.entries[i]->name, {Cm(x, 110), Cm(x + 30, 140), Cm(x + 10, 180)});
  }
  // Four areas fit, the last from 620 to 680; a fifth would run to 760, past the sheet's 720. An
  // eighth line style would reach x = 400 and run into the first area.
  for (size_t i = 0; i < g_areaStyles.entries.size(); ++i) {
    const double x = 380 + 80.0 * i;
    add(3, g_areaStyles.entries[i]->name, {Cm(x, 110), Cm(x + 60, 110), Cm(x + 60, 170), Cm(x, 150)});
  }
  // The bounds cover the centre point alone, as add computes them before the radius is set.
  add(4, g_lineStyles.entries[0]->name, {Cm(650, 60)});
  marks.back()->radius = 3000;
  marks.back()->proximity = kMarkWarnOwnShip;
  return marks;
}

void FillNotices(NoticeStore& store) {
  MutexLock lock(store.mutex);
  const auto add = [&store](uint8_t kind, std::vector<IntPoint> points) {
    auto n = std::make_unique<Notice>();
    n->kind = kind;
    n->points = std::move(points);
    n->bounds = PointsBounds(n->points);
    store.notices.push_back(std::move(n));
  };
  add(1, {Cm(400, 230), Cm(440, 230)});
  add(2, {Cm(480, 210), Cm(560, 250), Cm(620, 215)});
  add(3, {Cm(480, 270), Cm(600, 270), Cm(600, 320), Cm(480, 320)});
}

void FillCorrections(CorrectionStore& store) {
  MutexLock lock(store.mutex);
  // Gives back the stored correction so that a label can be added afterwards. The reference
  // outlasts growth of the vector, which holds pointers. The lock is taken once for all the calls.
  const auto add = [&store](uint8_t kind, const std::string& style, std::vector<IntPoint> points) -> Correction& {
    auto c = std::make_unique<Correction>();
    c->kind = kind;
    c->name = style;
    c->points = std::move(points);
    c->bounds = PointsBounds(c->points);
    store.corrections.push_back(std::move(c));
    return *store.corrections.back();
  };
  Correction& wreck = add(1, g_pointStyles.entries[20]->name, {Cm(420, 380)});
  wreck.label = std::make_unique<CorrectionLabel>();
  wreck.label->text = "沉船 Wreck 2026";
  Correction& plain = add(1, g_pointStyles.entries[1]->name, {Cm(540, 345)});
  plain.label = std::make_unique<CorrectionLabel>();
  plain.label->text = "Label only";
  plain.label->horizontal = 1;
  plain.label->bold = true;
  add(2, g_lineStyles.entries[4]->name, {Cm(560, 360), Cm(700, 400)});
  add(3, g_areaStyles.entries[2]->name, {Cm(600, 420), Cm(700, 420), Cm(700, 470), Cm(600, 470)});
}

// The drawing order is the stacking order: marks, notices, corrections, then routes on top. All of
// them go through one sink over the same painter, label painter and canvas. The function returns
// void because ASSERT_TRUE needs that.
void DrawSheet(Canvas& canvas, const ChartViewParams& view) {
  S52Painter painter;
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  painter.Begin(&canvas);
  LabelPainter labels;
  labels.Bind(&canvas);
  PainterOverlay sink(painter, &labels, &canvas);
  const LayerMetrics m = CurrentLayerMetrics();
  // Colour table and symbol scale come from the painter, so this has to follow
  // PrepareSymbolPainter.
  const StylePaint paint{painter.colorTable, painter.symbolScale, m.pixelSizeMm, &sink};

  std::vector<IntPoint> scratch;
  MarkPass marks;
  marks.view = &view;
  marks.paint = paint;
  marks.points = &g_pointStyles;
  marks.lines = &g_lineStyles;
  marks.areas = &g_areaStyles;
  marks.warning = TokenColour(painter.colorTable, "DNGHL");
  DrawUserMarks(SheetMarks(), marks, scratch);

  NoticeStore notices;
  FillNotices(notices);
  NoticePass np;
  np.view = &view;
  np.pixelSizeMm = m.pixelSizeMm;
  np.colour = TokenColour(painter.colorTable, "NINFO");
  np.sink = &sink;
  DrawNotices(notices, np, scratch);

  CorrectionStore corrections;
  FillCorrections(corrections);
  CorrectionPass cp;
  cp.view = &view;
  cp.paint = paint;
  cp.points = &g_pointStyles;
  cp.lines = &g_lineStyles;
  cp.areas = &g_areaStyles;
  cp.scaleDenominator = 5000;
  cp.labelText = TokenColour(painter.colorTable, "CHBLK");
  cp.labelHalo = TokenColour(painter.colorTable, "DEPMD");
  DrawCorrections(corrections, cp, scratch);

  RoutePass rp;
  rp.view = &view;
  rp.pixelSizeMm = m.pixelSizeMm;
  rp.sink = &sink;
  rp.waypointSymbol = painter.library->symbols.Find("WAYPNT01");
  rp.nextSymbol = painter.library->symbols.Find("WAYPNT11");
  rp.lineStyle = painter.library->linestyles.Find("PLNRTE03");
  rp.scaleDenominator = 5000;
  rp.labelText = TokenColour(painter.colorTable, "CHRED");
  rp.labelHalo = TokenColour(painter.colorTable, "DEPMS");
  rp.nowSeconds = 1798759800;  // 2026-12-31 23:30:00 UTC
  // Waypoint 1 is the next one, and infinity stands at the passed waypoint. Added to 23:30, 900
  // seconds is 23:45 and 1800 seconds is midnight, so the picture covers a change of day and year.
  DrawRoutePoints({Waypoint(40, 230, "Start", 97.5, 150), Waypoint(190, 250, "Buoy 3", 160.25, 120),
                   Waypoint(230, 360, "End", 0, 0)},
                  1, {std::numeric_limits<double>::infinity(), 900, 1800}, rp);
  // Neither the passed waypoint nor the route without monitoring shows a
  // time of arrival.
  rp.editorOpen = true;
  DrawRoutePoints({Waypoint(60, 420, "L1", 90, 1300), Waypoint(330, 440, "L2", 45.5, 80)}, -1, {}, rp);
  labels.Bind(nullptr);
  painter.End();
}

TEST(OverlaySheetTest, MatchesItsReferencesByDayAndNight) {
  // Times of arrival are part of the picture, so the time zone is fixed; tzset makes the C library
  // read the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  // One table each for points, lines and areas. They must be loaded before the sheet is filled,
  // which picks styles by index, up to point style 20.
  ASSERT_EQ(LoadDefaultSymbolTables(), 3);
  for (const auto& [palette, name] :
       {std::pair<uint8_t, const char*>{0, "overlay_sheet_day"}, {2, "overlay_sheet_night"}}) {
    SetChartPalette(palette);
    // Used just for the background colour: the sheet needs it when it is created, before DrawSheet
    // sets up its own painter. It comes after SetChartPalette so that the colour belongs to the
    // palette being drawn.
    S52Painter probe;
    ASSERT_TRUE(PrepareSymbolPainter(probe));
    testdata::ImageCanvas sheet(kWidth, kHeight, TokenColour(probe.colorTable, "DEPDW"));
    DrawSheet(sheet.canvas, SheetView());
    sheet.Finish();
    testdata::ExpectMatchesReferenceIn(sheet.image, "tests/layers/data", name);
  }
  // Palette and library are shared by the whole process, so they are put back for tests that run
  // later.
  SetChartPalette(0);
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
