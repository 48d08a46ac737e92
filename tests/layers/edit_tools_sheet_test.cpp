// The editing and measuring layers on one sheet, drawn headless with the
// program's presentation library by day and by night over a plain
// background, and held against stored pictures: a route being extended, a
// circle being sized, EBLs whose ends follow ships, range rings with their
// hover aids, the frames and delete buttons of the edited EBL and ring set,
// framed marks and the snap square.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "layers/ebl_layer.h"
#include "layers/edit_object.h"
#include "layers/edit_object_layer.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "layers/range_ring_layer.h"
#include "layers/select_layers.h"
#include "nav/ebl_store.h"
#include "nav/range_ring_store.h"
#include "nav/user_mark.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// The stored pictures depend on this size and on the scale below. At two metres a pixel the sheet
// covers 1440 by 960 metres.
constexpr int kWidth = 720;
constexpr int kHeight = 480;
// The sheet's top-left corner in world metres; two metres a pixel.
constexpr double kLeftM = -8513000, kTopM = 4717000, kMPerPx = 2;

// The offsets are in pixels and bring the corner to pixel (0, 0): -8513000 m at half a pixel a
// metre is -4256500, and the x offset adds 4256500.
ChartViewParams SheetView() {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  v.scalePxPerM = 1 / kMPerPx;
  v.offsetXPx = -kLeftM / kMPerPx;
  v.offsetYPx = kTopM / kMPerPx;
  return v;
}

// The inverse of the view: sheet pixel (30, 60) is 60 m east and 120 m south of the corner.
PointD M(double px, double py) { return PointD(kLeftM + px * kMPerPx, kTopM - py * kMPerPx); }
// The same place in whole centimetres, as the stores keep it. The left edge is -851300000, well
// within 32 bits.
IntPoint Cm(double px, double py) {
  IntPoint p;
  const PointD m = M(px, py);
  ToWorldInt(m.x, m.y, p.x, p.y);
  return p;
}

// What the drawing steps share. The pointers are borrowed from DrawSheet and its caller and hold
// only while that call runs.
struct Sheet {
  const ChartViewParams* view;
  S52Painter* painter;
  OverlaySink* sink;
  int32_t scheme;
};

void DrawEditing(const Sheet& s, UserMarkStore& marks) {
  PPU::CObjLyr layer;
  PPU::EditObject route;
  route.enabled = true;
  route.kind = PPU::kEditKindLine;
  route.mode = PPU::kEditModeAppend;
  route.points = {M(30, 60), M(110, 40), M(170, 110)};
  route.selectedIndices = {1};
  PPU::EditPass pass;
  pass.view = s.view;
  pass.metrics = CurrentLayerMetrics();
  pass.colours = s.painter->colorTable;
  pass.sink = s.sink;
  pass.pointer = PointF{230, 70};
  pass.edit = &route;
  layer.DrawPass(pass);

  PPU::EditObject circle;
  circle.enabled = true;
  circle.kind = PPU::kEditKindCircle;
  // The id of the mark the test puts in the store. That mark is given no radius, so the pointer
  // sizes the circle.
  circle.id = 5;
  circle.points = {M(80, 190)};
  // The same pass serves again: view, metrics, colours and sink carry over, and only the edit, the
  // pointer and the marks change.
  pass.edit = &circle;
  pass.pointer = PointF{150, 220};
  pass.marks = &marks;
  layer.DrawPass(pass);
}

void DrawEbls(const Sheet& s) {
  std::vector<std::unique_ptr<EBL>> lines;
  // Returns a reference to the line itself, not to its slot in the vector, so the first one stays
  // usable after the second is added.
  const auto add = [&lines](IntPoint origin, IntPoint end) -> EBL& {
    lines.push_back(std::make_unique<EBL>());
    EBL& line = *lines.back();
    line.id = int32_t(lines.size());
    line.origin = origin;
    line.end = end;
    return line;
  };
  EBL& own = add(Cm(300, 40), Cm(420, 120));
  own.originFollowsOwnShip = true;
  EBL& target = add(Cm(320, 180), Cm(460, 150));
  target.endTarget = 412345678;
  EblPass pass;
  pass.view = s.view;
  pass.metrics = CurrentLayerMetrics();
  pass.colours = s.painter->colorTable;
  pass.sink = s.sink;
  pass.lines = &lines;
  // Replaces the stored origin (300, 40), so the first line is drawn from (290, 60).
  pass.follow.ownShip = [](PointD& at) {
    at = M(290, 60);
    return true;
  };
  pass.follow.target = [](int32_t, PointD& at) {
    at = M(460, 190);
    return true;
  };
  EBLLyer::DrawPass(pass);

  // The second EBL is being edited: its frame and delete button.
  PPU::SelectPass select;
  select.view = s.view;
  select.metrics = pass.metrics;
  select.sink = s.sink;
  select.editing = select.eblSelected = true;
  // The followed end (460, 190), not the stored (460, 150), so that the frame fits the line as
  // drawn.
  select.editPoints = {M(320, 180), M(460, 190)};
  PPU::SelectEBLLyr::DrawPass(select);
}

void DrawRings(const Sheet& s) {
  // Declared before the sets, which are constructed with it, so it is destroyed after them.
  FRMs store("/nonexistent/");
  std::vector<std::unique_ptr<FRM>> sets;
  sets.push_back(std::make_unique<FRM>(store, 0.025f, 3));
  FRM& set = *sets.back();
  set.id = 9;
  set.centre = Cm(580, 370);
  set.selectedRing = 2;
  set.ringGrabbed = true;
  PPU::EditObject edit;
  edit.enabled = true;
  // Matches the set's id, and the point below matches its centre, so the edit and the drawn set
  // describe the same rings.
  edit.id = 9;
  edit.points = {M(580, 370)};
  RingPass pass;
  pass.view = s.view;
  pass.metrics = CurrentLayerMetrics();
  pass.sink = s.sink;
  pass.sets = &sets;
  pass.edit = &edit;
  // These flags repeat the state set on the ring set above; keep the two in agreement.
  pass.flags.ringsSelected = pass.flags.pointerOverRing = true;
  pass.flags.pointerDown = pass.flags.ringGrabbed = true;
  // 55 pixels left of the centre and 40 above it: 68 pixels away, or 136 m.
  pass.pointer = PointF{525, 330};
  // The rings get the palette's number where the other passes get a colour table.
  pass.scheme = s.scheme;
  FRMLyer::DrawPass(pass);
  PPU::SelectFRMLyr::DrawPass(pass);
}

void DrawMarkFramesAndSnap(const Sheet& s) {
  std::vector<std::unique_ptr<UserMark>> marks;
  const auto add = [&marks](int32_t id, uint8_t kind, std::vector<IntPoint> points, double radiusCm) {
    auto m = std::make_unique<UserMark>();
    m->id = id;
    m->kind = kind;
    m->points = std::move(points);
    m->radius = radiusCm;
    // Starts at the first point and grows over the rest. The points were moved into the mark, so
    // they are read from there. A circle's bounds hold its centre only, without the radius.
    m->bounds = RectI{m->points[0].x, m->points[0].y, m->points[0].x, m->points[0].y};
    for (const IntPoint& p : m->points) {
      m->bounds = RectI{std::min(m->bounds.left, p.x), std::min(m->bounds.top, p.y), std::max(m->bounds.right, p.x),
                        std::max(m->bounds.bottom, p.y)};
    }
    marks.push_back(std::move(m));
  };
  add(1, 2, {Cm(40, 300), Cm(120, 340), Cm(90, 420)}, 0);
  // 8000 cm is 80 m, a radius of 40 pixels on the sheet.
  add(2, 4, {Cm(230, 380)}, 8000);
  PPU::SelectPass pass;
  pass.view = s.view;
  pass.metrics = CurrentLayerMetrics();
  pass.colours = s.painter->colorTable;
  pass.sink = s.sink;
  pass.marks = &marks;
  pass.selectedMarks = {1, 2};
  PPU::SelectObjectLyr::DrawPass(pass);

  // Set only after the frames are drawn, so that they are painted as outside an edit.
  pass.editing = pass.cursorSnapped = true;
  pass.mode = PPU::kEditModeAppend;
  pass.cursorM = M(380, 420);
  PPU::SnapPointLyr::DrawPass(pass);
}

void DrawSheet(Canvas& canvas, const ChartViewParams& view, int32_t scheme, UserMarkStore& marks) {
  S52Painter painter;
  // A failed ASSERT leaves only this function; the caller goes on to compare the unfinished sheet.
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  painter.Begin(&canvas);
  LabelPainter labels;
  labels.halo = false;
  labels.scale = CurrentLayerMetrics().pixelSizeMm;
  labels.Bind(&canvas);
  PainterOverlay sink(painter, &labels, &canvas);
  const Sheet s{&view, &painter, &sink, scheme};
  DrawEditing(s, marks);
  DrawEbls(s);
  DrawRings(s);
  DrawMarkFramesAndSnap(s);
  // The labels let go of the canvas before the painter ends; the canvas itself belongs to the
  // caller.
  labels.Bind(nullptr);
  painter.End();
}

TEST(EditToolsSheetTest, MatchesItsReferencesByDayAndNight) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  testdata::TempFolder folder;
  UserMarkStore marks(folder.path() + "/");
  {
    auto circle = std::make_unique<UserMark>();
    circle->id = 5;
    circle->kind = 4;
    MutexLock lock(marks.mutex);
    // Must come before the move below, after which circle is null.
    marks.byId[5] = circle.get();
    marks.marks.push_back(std::move(circle));
  }
  for (const auto& [palette, name] : {std::pair<uint8_t, const char*>{0, "edit_tools_day"}, {2, "edit_tools_night"}}) {
    // The palette is global and has to be set before a painter is prepared, as the painter's
    // colour table follows it. The probe only supplies the background colour.
    SetChartPalette(palette);
    S52Painter probe;
    ASSERT_TRUE(PrepareSymbolPainter(probe));
    testdata::ImageCanvas sheet(kWidth, kHeight, TokenColour(probe.colorTable, "DEPDW"));
    DrawSheet(sheet.canvas, SheetView(), palette, marks);
    sheet.Finish();
    testdata::ExpectMatchesReferenceIn(sheet.image, "tests/layers/data", name);
  }
  // Puts the global palette back and releases the library for tests that run later in the same
  // process.
  SetChartPalette(0);
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
