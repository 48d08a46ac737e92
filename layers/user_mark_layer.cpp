/*
 * Works out which user marks the own ship or the picked target has come too close to, and draws
 * the marks in their named styles. UserMarkLayer::Draw reads the two positions once, stores a
 * warning state in each mark, and only then has DrawUserMarks draw them in list order, warned ones
 * with a highlight on top. Mark points are centimetres in the world plane: the warning side turns
 * them into degrees for rhumb-line distances, the drawing side into screen points. Helpers share
 * one scratch vector, so its contents last only until the next line, area or circle.
 */
#include "layers/user_mark_layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/planar.h"
#include "core/thread_annotations.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/symbol_table.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "nav/user_mark.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

// Rhumb-line metres between two positions in degrees (x longitude).
double RhumbMetres(PointD a, PointD b) {
  // Starting at infinity means a calculation that fails without writing a result counts as far
  // away and raises no warning.
  double course = 0, distance = std::numeric_limits<double>::infinity();
  LayerEllipsoid().RhumbInverse(a.y, a.x, b.y, b.x, course, distance);
  return distance;
}

PointD CmToGeo(const IntPoint& p) { return WorldToGeo(PointD(p.x / 100.0, p.y / 100.0)); }

// The nearest point of segment a-b to p, all in world metres.
PointD NearestOnSegment(PointD p, PointD a, PointD b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // Two equal points give a segment of no length; returning a avoids a division by zero.
  if (len2 <= 0) return a;
  // t is the position along the segment, held to its ends. For a = (0, 0) and b = (10, 0), p = (5,
  // 3) gives 0.5 and the point (5, 0), while p = (14, 3) gives 1.4, cut to 1, which is b.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return PointD(a.x + t * dx, a.y + t * dy);
}

// Metres from the position to the nearest segment of the mark's polyline
// (closed for an area): the nearest point is found in the world plane, the
// distance measured along the rhumb line.
double DistanceToSegments(const UserMark& mark, PointD geo) {
  const PointD world = GeoToWorld(geo.x, geo.y);
  const auto toWorld = [](const IntPoint& p) { return PointD(p.x / 100.0, p.y / 100.0); };
  const size_t n = mark.points.size();
  // A single point has no segment to measure. The caller has already turned away empty marks,
  // which n - 1 below relies on, as n is unsigned.
  if (n == 1) return RhumbMetres(geo, CmToGeo(mark.points[0]));
  double best = std::numeric_limits<double>::infinity();
  // Four points make three segments for a line and four for an area, whose last one runs back to
  // point 0 through the modulo.
  const size_t segments = mark.kind == 3 ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const PointD nearest = NearestOnSegment(world, toWorld(mark.points[i]), toWorld(mark.points[(i + 1) % n]));
    best = std::min(best, RhumbMetres(geo, WorldToGeo(nearest)));
  }
  return best;
}

}  // namespace

bool MarkProximity(const UserMark& mark, double lonDeg, double latDeg) {
  if (mark.markType == 0 || mark.points.empty()) return false;
  const PointD at(lonDeg, latDeg);
  double metres = 0;
  if (mark.kind == 4) {
    // The radius is in centimetres, the distance in metres. With radius 60000 a position 500 m
    // from the centre gives 500 - 600 = -100, so inside the circle a warning distance of zero or
    // more qualifies.
    metres = RhumbMetres(at, CmToGeo(mark.points[0])) - mark.radius / 100.0;
  } else if (mark.kind == 1) {
    metres = RhumbMetres(at, CmToGeo(mark.points[0]));
    // A point mark may hold several points; the nearest counts.
    for (const IntPoint& p : mark.points) metres = std::min(metres, RhumbMetres(at, CmToGeo(p)));
  } else {
    metres = DistanceToSegments(mark, at);
  }
  // Strictly greater: a position exactly at the warning distance does not qualify, nor does an
  // infinite distance.
  return mark.toDistance > metres;
}

// The value 0 means an own-ship warning, so callers must compare with kMarkWarnNone and not test
// for zero.
uint8_t MarkWarningState(const UserMark& mark, const MarkWarningPositions& at) {
  const bool own = at.ownKnown && MarkProximity(mark, at.own.x, at.own.y);
  const bool target = at.targetKnown && MarkProximity(mark, at.target.x, at.target.y);
  if (own && target) return kMarkWarnBoth;
  if (target) return kMarkWarnTarget;
  return own ? kMarkWarnOwnShip : kMarkWarnNone;
}

MarkWarningPositions CurrentMarkWarningPositions() {
  MarkWarningPositions at;
  {
    // The inner block releases this mutex before the registry's is taken, so the two are never
    // held together here.
    MutexLock lock(g_ownShip.mutex);
    const int32_t lat = g_ownShip.record.lat, lon = g_ownShip.record.lon;
    if (lat != kUnknownMicroDeg && lon != kUnknownMicroDeg) {
      at.ownKnown = true;
      at.own = PointD(lon / 1e6, lat / 1e6);
    }
  }
  MutexLock lock(g_targetRegistry.mutex);
  if (g_targetRegistry.pickedMmsi == kNoMmsi) return at;
  // The pointer is used only under the registry lock; the position leaves as a copy, turned from
  // world metres into degrees.
  const Target* picked = g_targetRegistry.Find(g_targetRegistry.pickedMmsi);
  if (picked != nullptr && picked->x != kUnsetValue && picked->y != kUnsetValue) {
    at.targetKnown = true;
    at.target = WorldToGeo(PointD(picked->x, picked->y));
  }
  return at;
}

namespace {

const InstList* StyleOf(const SymbolTable* table, const UserMark& mark) {
  const SymbolStyle* style = table != nullptr ? table->Find(mark.name) : nullptr;
  // A style with no instructions counts as no style, and the mark is then not drawn, highlight
  // included. The result points into the table.
  return style != nullptr && !style->instructions.empty() ? &style->instructions : nullptr;
}

// The warning highlight: the mark's screen geometry once more, solid in the
// warning colour.
void HighlightLine(const MarkPass& pass, const IntPoint* points, int32_t count) {
  // A fully transparent warning colour switches the highlight off.
  if (pass.warning.a != 0) pass.paint.sink->Polyline(points, count, 0, pass.paint.WidthPx(4), pass.warning);
}

void HighlightPoint(const MarkPass& pass, const IntPoint& at) {
  if (pass.warning.a == 0) return;
  // Three millimetres in pixels: 12 at a pixel size of 0.25 mm.
  const float r = static_cast<float>(3.0 / pass.paint.pixelSizeMm);
  pass.paint.sink->StrokeEllipse(RectF{at.x - r, at.y - r, at.x + r, at.y + r}, pass.paint.WidthPx(4), pass.warning);
}

void DrawPointMark(const UserMark& mark, const MarkPass& pass, const ItemGeometry& g) {
  const InstList* style = StyleOf(pass.points, mark);
  if (style == nullptr) return;
  for (const IntPoint& p : mark.points) {
    // Tested point by point, so one mark can be partly drawn.
    if (!g.Contains(p)) continue;
    const IntPoint s = g.Apply(p);
    PaintPointSymbols(*pass.paint.sink, s.x, s.y, *style);
    if (mark.proximity != kMarkWarnNone) HighlightPoint(pass, s);
  }
}

void DrawLineOrArea(const UserMark& mark, const MarkPass& pass, const ItemGeometry& g, std::vector<IntPoint>& scratch) {
  const bool area = mark.kind == 3;
  const InstList* style = StyleOf(area ? pass.areas : pass.lines, mark);
  if (style == nullptr) return;
  // n is the number of screen points to use from scratch; fewer than two form no line.
  const int32_t n = g.Transform(mark.points, scratch, area);
  if (n < 2) return;
  if (area) {
    PaintAreaInstructions(pass.paint, scratch.data(), n, *style);
  } else {
    PaintLineInstructions(pass.paint, scratch.data(), n, *style);
  }
  // Drawn after the style from the same screen points, so it lies on top of it.
  if (mark.proximity != kMarkWarnNone) HighlightLine(pass, scratch.data(), n);
}

void DrawCircleMark(const UserMark& mark, const MarkPass& pass, std::vector<IntPoint>& scratch) {
  const InstList* style = StyleOf(pass.lines, mark);
  if (style == nullptr || mark.radius == 0) return;
  std::vector<int32_t> arc;
  const double radiusCm = std::trunc(mark.radius);
  const int32_t count = AppendArc(mark.points[0].x, mark.points[0].y, radiusCm, 0, 360, 72, arc);
  scratch.resize(static_cast<size_t>(count));
  // arc is a flat list of x, y pairs in centimetres, so point i sits at 2 * i and 2 * i + 1.
  for (int32_t i = 0; i < count; ++i) {
    scratch[i] = pass.view->WorldToScreen(arc[2 * i] / 100.0, arc[2 * i + 1] / 100.0);
  }
  PaintLineInstructions(pass.paint, scratch.data(), count, *style);
  if (mark.proximity != kMarkWarnNone) HighlightLine(pass, scratch.data(), count);
}

}  // namespace

void DrawUserMarks(const std::vector<std::unique_ptr<UserMark>>& marks, const MarkPass& pass,
                   std::vector<IntPoint>& scratch) {
  if (pass.view == nullptr || pass.paint.sink == nullptr) return;
  const ItemGeometry g(*pass.view, pass.paint.pixelSizeMm);
  for (const auto& owned : marks) {
    const UserMark& mark = *owned;
    // The drawing of a circle reads points[0] unchecked and relies on this test.
    if (!mark.points.empty()) {
      if (mark.kind == 1) DrawPointMark(mark, pass, g);
      if (mark.kind == 2 || mark.kind == 3) DrawLineOrArea(mark, pass, g, scratch);
      if (mark.kind == 4) DrawCircleMark(mark, pass, scratch);
    }
    // Polled after a mark, so a pass that is aborted early has still handled its first one.
    if (pass.aborted && pass.aborted()) return;
  }
}

namespace {

// The store's marks, read without the mutex: every change to them runs inside
// the render pause, while this thread draws nothing.
std::vector<std::unique_ptr<UserMark>>& MarksOf(UserMarkStore& store) NO_THREAD_SAFETY_ANALYSIS { return store.marks; }

}  // namespace

void UserMarkLayer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  S52Painter painter;
  LabelPainter* label = DefaultLabelPainter();
  // These exits, like the one for an empty store, come before painter.Begin, so Begin and End stay
  // paired.
  if (view == nullptr || !PrepareSymbolPainter(painter) || painter.colorTable == nullptr || label == nullptr) return;
  UserMarkStore& store = UserMarks();
  std::vector<std::unique_ptr<UserMark>>& marks = MarksOf(store);
  if (!store.open() || marks.empty()) return;

  const MarkWarningPositions at = CurrentMarkWarningPositions();
  // Set for the whole list before drawing, including marks outside the view.
  for (auto& mark : marks) mark->proximity = MarkWarningState(*mark, at);

  painter.clip = PainterClipRange{view->viewportX, view->viewportY, view->viewportX + view->viewportWidth,
                                  view->viewportY + view->viewportHeight};
  painter.Begin(canvas);
  PainterOverlay sink(painter, nullptr, canvas);
  MarkPass pass;
  pass.view = view;
  // The pass keeps a pointer to the local sink, so it must not be used after this call.
  pass.paint = StylePaint{painter.colorTable, painter.symbolScale, painter.pixelSize, &sink};
  pass.points = &g_pointStyles;
  pass.lines = &g_lineStyles;
  pass.areas = &g_areaStyles;
  pass.warning = TokenColour(painter.colorTable, "DNGHL");
  pass.aborted = [] { return IsRenderAborted(); };
  DrawUserMarks(marks, pass, scratch_);
  // Reached after an abort too, since DrawUserMarks just returns.
  painter.End();
  label->Bind(nullptr);
}

}  // namespace Velmar
