/*
 * Paints the object under edit over the chart: Draw gathers the global edit state, pointer and
 * palette into an EditPass, and DrawPass paints from that. It copies the edit vertices into
 * worldPoints, adds or moves one to the pointer there, projects the list into screenPoints and
 * passes it to the outline and handle steps. The edit's own vertices stay unchanged; a circle's
 * cursor point is all that is written back. The rubber index tells the steps which work entry has
 * no counterpart in the edit.
 */
#include "layers/edit_object_layer.h"

#include <cmath>
#include <cstdio>

#include "core/chart_view_params.h"
#include "core/text_util.h"
#include "layers/chart_ui_services.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/tool_label.h"
#include "nav/quantity_format.h"
#include "nav/range_ring_store.h"
#include "nav/user_mark.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace PPU {

using Velmar::Color;
using Velmar::IntPoint;
using Velmar::PointD;
using Velmar::PointF;
using Velmar::RectF;

namespace {

// The circle aids use this literal instead of the CHBLK token, so they stay black in every
// palette.
constexpr Color kOpaqueBlack{0, 0, 0, 255};
// The segment label is 3 mm high; label sizes are points of 0.351 mm.
constexpr float kSegmentLabelPoints = 3.0f / 0.351f;

bool OnWorld(PointD p) {
  return std::fabs(p.x) <= Velmar::kWorldHalfSideM && std::fabs(p.y) <= Velmar::kWorldHalfSideM;
}

bool InViewport(const Velmar::ChartViewParams& view, IntPoint p) {
  const Velmar::RectI v = Velmar::ViewportRect(view);
  return p.x >= v.left && p.x <= v.right && p.y >= v.top && p.y <= v.bottom;
}

void Crosshair(Velmar::OverlaySink& sink, float x, float y, float half, const Color& colour) {
  sink.Line(x - half, y, x + half, y, 1, colour);
  sink.Line(x, y - half, x, y + half, 1, colour);
}

void Handle(Velmar::OverlaySink& sink, IntPoint at, float half, Color fill, const Color& stroke) {
  // Half transparent, so the chart shows through the handle. The fill is a by-value copy, so the
  // caller's colour keeps its own alpha.
  fill.a = 128;
  const RectF box{at.x - half, at.y - half, at.x + half, at.y + half};
  sink.FillRect(box, fill);
  sink.StrokeRect(box, 1, stroke);
}

std::u16string SegmentText(double courseDeg, double distanceM) {
  char course[48];
  std::snprintf(course, sizeof course, "%.1f", courseDeg);
  return Velmar::ToWide(course) + u"°  " + Velmar::FormatDistance(distanceM);
}

// Returns the radius (world centimetres) of the mark, false when the store
// has no mark of that id.
bool MarkRadius(Velmar::UserMarkStore& store, int32_t id, double& radiusCm) {
  // The lock covers just the copy of the radius, so no drawing happens while the store is held. A
  // null entry counts as a missing mark.
  Velmar::MutexLock lock(store.mutex);
  auto it = store.byId.find(id);
  if (it == store.byId.end() || it->second == nullptr) return false;
  radiusCm = it->second->radius;
  return true;
}

}  // namespace

void CObjLyr::Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) {
  (void)chart;
  if (canvas == nullptr || view == nullptr || !g_editObject.enabled) return;
  Velmar::S52Painter painter;
  if (!Velmar::PrepareSymbolPainter(painter) || painter.colorTable == nullptr) return;
  painter.Begin(canvas);
  const Velmar::LayerMetrics metrics = Velmar::CurrentLayerMetrics();
  Velmar::LabelPainter labels;
  labels.halo = false;
  labels.scale = metrics.pixelSizeMm;
  labels.Bind(canvas);
  Velmar::PainterOverlay sink(painter, &labels, canvas);
  EditPass pass;
  pass.view = view;
  pass.metrics = metrics;
  pass.colours = painter.colorTable;
  pass.sink = &sink;
  pass.pointer = Velmar::ChartPointer();
  pass.edit = &g_editObject;
  pass.dragIndex = DragPointIndex;
  pass.eblSelected = EblSelected;
  pass.marks = &Velmar::UserMarks();
  DrawPass(pass);
  painter.End();
}

EditPaintResult CObjLyr::DrawPass(const EditPass& pass) {
  EditPaintResult out;
  // Cleared ahead of the early returns, so a pass that draws nothing does not leave the previous
  // paint's vertices in the lists.
  worldPoints.clear();
  screenPoints.clear();
  EditObject& edit = *pass.edit;
  if (pass.colours == nullptr || !edit.enabled) return out;
  const PointD pointerM = pass.view->ScreenToWorld(pass.pointer.x, pass.pointer.y);
  if (!OnWorld(pointerM)) return out;
  out.drawn = true;
  if (edit.kind == kEditKindCircle) DrawCircleAids(pass, pointerM);

  const Color black = Velmar::TokenColour(pass.colours, "CHBLK");
  const float h = float(pass.metrics.Px(1.5));
  if (edit.mode == kEditModeAppend) Crosshair(*pass.sink, pass.pointer.x, pass.pointer.y, h, black);
  const int32_t rubber = BuildWorkList(pass, pointerM);
  out.rubberIndex = rubber;
  if (worldPoints.empty()) return out;
  MakeSegmentLabel(pass, rubber, pointerM, out);

  // Moves the grabbed vertex in the work copy only. This has to come before the projection below,
  // or the outline and crosshair would stay at the stored position. The index comes from outside
  // the edit state, hence the range check.
  if (edit.mode == kEditModeDrag && pass.dragIndex >= 0 && size_t(pass.dragIndex) < worldPoints.size()) {
    worldPoints[size_t(pass.dragIndex)] = pointerM;
  }
  for (const PointD& p : worldPoints) screenPoints.push_back(pass.view->WorldToScreen(p.x, p.y));
  DrawOutline(pass);
  DrawHandles(pass, rubber);

  if (!out.segmentLabel.empty()) {
    Velmar::OverlayLabelStyle style;
    style.text = black;
    style.points = kSegmentLabelPoints;
    pass.sink->SetLabelStyle(style);
    pass.sink->Text(out.labelAt.x, out.labelAt.y, out.segmentLabel, 3, 0, 0, 0);
  }
  return out;
}

int32_t CObjLyr::BuildWorkList(const EditPass& pass, PointD pointerM) {
  const EditObject& edit = *pass.edit;
  worldPoints = edit.points;
  if (edit.mode == kEditModeAppend) {
    worldPoints.push_back(pointerM);
    return int32_t(worldPoints.size()) - 1;
  }
  if (edit.mode == kEditModeInsert && edit.selectedIndices.size() == 1) {
    const int32_t i = *edit.selectedIndices.begin();
    // Vertices A, B, C with index 1 selected become A, pointer, B, C, and the result is 1.
    // AddPoint inserts at the same place, so the preview matches what a click stores. An index out
    // of range leaves the list without a rubber vertex.
    if (i >= 0 && size_t(i) < edit.points.size()) {
      worldPoints.insert(worldPoints.begin() + i, pointerM);
      return i;
    }
  }
  return -1;
}

void CObjLyr::MakeSegmentLabel(const EditPass& pass, int32_t rubber, PointD pointerM, EditPaintResult& out) const {
  const EditObject& edit = *pass.edit;
  const size_t n = worldPoints.size();
  if ((edit.kind != kEditKindLine && edit.kind != kEditKindArea) || n < 2) return;
  PointD from, to;
  bool reversed = false;
  if (edit.mode == kEditModeAppend && rubber >= 0) {
    from = worldPoints[n - 2];
    to = worldPoints[n - 1];
  } else if (edit.mode == kEditModeInsert && rubber >= 0 && size_t(rubber) + 1 < n) {
    // The insertion pushed the selected vertex one past the rubber entry, so the label measures
    // from that vertex to the pointer, not from the vertex before it.
    from = worldPoints[size_t(rubber) + 1];
    to = worldPoints[size_t(rubber)];
  } else if (edit.mode == kEditModeDrag && pass.eblSelected) {
    // An EBL reads from its start to its end whichever end is dragged.
    from = pass.dragIndex == int32_t(n) - 1 ? worldPoints[n - 2] : worldPoints[n - 1];
    to = pointerM;
    // With two vertices, dragging index 1 measures from vertex 0 to the pointer. Dragging index 0
    // takes vertex 1 as the other end and sets this flag, so the course runs from the pointer to
    // vertex 1. The pointer stays in "to" either way, which keeps the label beside it.
    reversed = pass.dragIndex == int32_t(n) - 2;
  } else {
    return;
  }
  double course = 0, distance = 0;
  if (reversed) {
    Velmar::WorldRhumb(to, from, course, distance);
  } else {
    Velmar::WorldRhumb(from, to, course, distance);
  }
  out.segmentLabel = SegmentText(course, distance);
  const IntPoint anchor = pass.view->WorldToScreen(to.x, to.y);
  out.labelAt = PointF{float(anchor.x + pass.metrics.Px(2)), float(anchor.y)};
}

void CObjLyr::DrawOutline(const EditPass& pass) const {
  const uint8_t kind = pass.edit->kind;
  const int32_t n = int32_t(screenPoints.size());
  if ((kind != kEditKindLine && kind != kEditKindArea) || n < 2) return;
  // An area of two entries is drawn as an open line. The rubber vertex counts, so two placed
  // vertices plus the pointer already close into a triangle.
  const bool closed = kind == kEditKindArea && n > 2;
  pass.sink->StrokePath(screenPoints.data(), n, closed, 1, Velmar::TokenColour(pass.colours, "CHBLK"));
}

void CObjLyr::DrawHandles(const EditPass& pass, int32_t rubber) const {
  const EditObject& edit = *pass.edit;
  const Color black = Velmar::TokenColour(pass.colours, "CHBLK");
  const Color red = Velmar::TokenColour(pass.colours, "CHRED");
  const float h = float(pass.metrics.Px(1.5));
  for (size_t i = 0; i < screenPoints.size(); ++i) {
    const IntPoint s = screenPoints[i];
    // A vertex outside the viewport loses only its handle; the outline still runs through it. The
    // rubber entry is not a vertex of the edit yet, so it gets none.
    if (!InViewport(*pass.view, s) || int32_t(i) == rubber) continue;
    if (rubber >= 0) {
      // Entries after the rubber one sit one higher than in the edit: with rubber 1, work index 2
      // is edit index 1, the selected vertex, and is filled red.
      const int32_t editIndex = int32_t(i) - (int32_t(i) > rubber ? 1 : 0);
      Handle(*pass.sink, s, h, edit.selectedIndices.count(editIndex) ? red : black, black);
    } else if (int32_t(i) == pass.dragIndex) {
      if (edit.mode == kEditModeDrag) {
        Crosshair(*pass.sink, float(s.x), float(s.y), h, black);
      } else {
        Handle(*pass.sink, s, h, red, black);
      }
    } else {
      Handle(*pass.sink, s, h, int32_t(i) == edit.selectedPoint ? red : black, black);
    }
  }
}

void CObjLyr::DrawCircleAids(const EditPass& pass, PointD pointerM) {
  EditObject& edit = *pass.edit;
  double radiusCm = 0;
  if (pass.marks == nullptr || !MarkRadius(*pass.marks, edit.id, radiusCm)) return;
  Velmar::OverlaySink& sink = *pass.sink;
  const float h = float(pass.metrics.Px(1.5));
  if (edit.mode == kEditModeAppend) Crosshair(sink, pass.pointer.x, pass.pointer.y, h, kOpaqueBlack);
  if (edit.points.empty()) return;
  edit.SetCursorPoint(pointerM);
  const PointD centreM = edit.points[0];
  const PointD c = pass.view->WorldToPixel(centreM);
  // The pointer radius is measured between whole pixels: a centre at (100.7, 50.9) and a pointer
  // at (103.2, 54.6) become (100, 50) and (103, 54), giving a radius of 5. The circle itself is
  // centred on the untruncated point.
  const double icx = std::trunc(c.x), icy = std::trunc(c.y);
  const float dot = float(pass.metrics.Px(0.5));
  sink.FillEllipse(RectF{float(c.x) - dot, float(c.y) - dot, float(c.x) + dot, float(c.y) + dot}, kOpaqueBlack);
  double r = 0;
  if (radiusCm == 0) {
    // Not sized yet: the radius follows the pointer.
    r = std::hypot(std::trunc(pass.pointer.x) - icx, std::trunc(pass.pointer.y) - icy);
    sink.Line(float(c.x), float(c.y), pass.pointer.x, pass.pointer.y, 1, kOpaqueBlack);
    double course = 0, distance = 0;
    Velmar::WorldRhumb(pointerM, centreM, course, distance);
    Velmar::DrawToolLabel(sink, pass.metrics, pass.pointer.x, pass.pointer.y, Velmar::ToolLabelText(distance, course),
                          kOpaqueBlack);
  } else {
    // Centimetres to metres to pixels: 50000 cm is 500 m, which at 0.1 pixels per metre gives a
    // radius of 50.
    r = radiusCm / 100 * pass.view->scalePxPerM;
  }
  sink.StrokeEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)}, 1, kOpaqueBlack);
}

}  // namespace PPU
