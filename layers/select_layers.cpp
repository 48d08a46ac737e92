/*
 * Draws selection marks over the chart: a frame with a delete button round the line being edited,
 * frames round selected user marks, and a square at a snapped cursor. Each Draw copies live state
 * into a SelectPass, and its DrawPass decides from that copy what to show. SelectEBLLyr also
 * leaves its button rectangle in a static field, which HitsDeleteButton reads for taps. The mark
 * frames need a colour table and an open mark store, while the other two use fixed colours.
 */
#include "layers/select_layers.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/chart_view_params.h"
#include "core/draw_transform.h"
#include "core/geodesy.h"
#include "core/thread_annotations.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/plot_selection.h"
#include "nav/user_mark.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace PPU {

using Velmar::IntPoint;
using Velmar::PointD;
using Velmar::RectF;
using Velmar::RectI;

namespace {

// The transform takes whole centimetres, so world metres are converted to integers first.
IntPoint ToScreen(const Velmar::DrawTransform& transform, PointD worldM) {
  int32_t xCm = 0, yCm = 0;
  Velmar::ToWorldInt(worldM.x, worldM.y, xCm, yCm);
  IntPoint s;
  transform.Apply(xCm, yCm, s.x, s.y);
  return s;
}

// Returns the screen box a selected mark is framed by: its vertices' bounds,
// or for a circle the square round its circle.
RectF MarkBox(const Velmar::UserMark& mark, const Velmar::DrawTransform& transform, double scalePxPerM) {
  // Needs at least one point; DrawPass skips marks without any before calling this.
  IntPoint first;
  transform.Apply(mark.points[0].x, mark.points[0].y, first.x, first.y);
  if (mark.kind == 4) {
    // The radius is in centimetres: 5000 is 50 m, which at 0.2 pixels per metre gives a half side
    // of 10 pixels.
    const float half = float(mark.radius / 100 * scalePxPerM);
    return RectF{first.x - half, first.y - half, first.x + half, first.y + half};
  }
  // Starts from the first vertex rather than from zero, so the screen origin can't stretch the
  // box.
  RectI box{first.x, first.y, first.x, first.y};
  for (const IntPoint& p : mark.points) {
    IntPoint s;
    transform.Apply(p.x, p.y, s.x, s.y);
    box.left = std::min(box.left, s.x);
    box.top = std::min(box.top, s.y);
    box.right = std::max(box.right, s.x);
    box.bottom = std::max(box.bottom, s.y);
  }
  return RectF{float(box.left), float(box.top), float(box.right), float(box.bottom)};
}

// Boxes that only touch at an edge count as overlapping. Both must have left <= right and top <=
// bottom for the test to hold.
bool Overlaps(const RectI& a, const RectI& b) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

// The attribute turns off the compiler's lock check for this one access. The result is a reference
// into the store, so it is valid only as long as the marks aren't changed.
const std::vector<std::unique_ptr<Velmar::UserMark>>& MarksOf(Velmar::UserMarkStore& store) NO_THREAD_SAFETY_ANALYSIS {
  return store.marks;
}

// Fills only what all three layers share; the selected marks, colours, mark list and abort check
// stay at their defaults for the caller to set.
SelectPass LivePass(Velmar::Chart* view, Velmar::OverlaySink& sink, bool withPoints) {
  SelectPass pass;
  pass.view = view;
  pass.metrics = Velmar::CurrentLayerMetrics();
  pass.sink = &sink;
  ReadLiveSelectState(withPoints, false, pass);
  return pass;
}

}  // namespace

bool InDeleteButton(const RectF& b, float x, float y) {
  // Without this test the point (0, 0) would hit the empty rectangle, since edges count as inside.
  if (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0) return false;
  return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

// At 0.2 mm per pixel the side is about 15 pixels and the gap 2.5, so a frame with right 200 and
// top 100 gets a button from (185, 82.5) to (200, 97.5).
RectF DrawDeleteButton(Velmar::OverlaySink& sink, const Velmar::LayerMetrics& metrics, const RectF& frame) {
  const float s = float(metrics.Px(3));
  const float g = float(metrics.Px(0.5));
  const RectF button{frame.right - s, frame.top - g - s, frame.right, frame.top - g};
  sink.FillRect(button, kDeleteButtonFill);
  const Velmar::PointF c = button.Center();
  sink.Cross(c.x, c.y);
  return button;
}

void CopyEditState(const EditObject& edit, bool withPoints, SelectPass& pass) {
  pass.editing = edit.enabled;
  pass.mode = edit.mode;
  pass.cursorM = edit.CursorPoint();
  // Without withPoints the pass keeps the vertices it already had, which are none in a fresh pass.
  if (withPoints) pass.editPoints = edit.points;
}

void ReadLiveSelectState(bool withPoints, bool withSelection, SelectPass& pass) {
  CopyEditState(g_editObject, withPoints, pass);
  pass.eblSelected = EblSelected;
  pass.cursorSnapped = CursorSnapped;
  if (!withSelection) return;
  std::optional<std::set<int32_t>> selected = Velmar::PlotListSelection().Copy();
  // No published selection becomes an empty set, so SelectObjectLyr treats it like a selection of
  // nothing.
  pass.selectedMarks = selected ? std::move(*selected) : std::set<int32_t>{};
}

// SelectEBLLyr ------------------------------------------------------------------

void SelectEBLLyr::DrawPass(const SelectPass& pass) {
  // Cleared before any return, so a button that is no longer drawn can't be hit by a later tap.
  deleteButton = RectF{};
  if (!pass.eblSelected || !pass.editing || pass.mode != kEditModeNone || pass.editPoints.size() < 2) return;
  Velmar::DrawTransform transform;
  transform.Setup(*pass.view, 0);
  const IntPoint a = ToScreen(transform, pass.editPoints[0]);
  const IntPoint b = ToScreen(transform, pass.editPoints[1]);
  const float s = float(pass.metrics.Px(3));
  // The ends may lie in any order, so each side takes the smaller or larger coordinate, then 3 mm
  // of margin. With a margin of 15, ends at (100, 50) and (40, 90) give a frame from (25, 35) to
  // (115, 105).
  const RectF frame{std::min(a.x, b.x) - s, std::min(a.y, b.y) - s, std::max(a.x, b.x) + s, std::max(a.y, b.y) + s};
  pass.sink->StrokeRect(frame, 1, kEblFrame);
  deleteButton = DrawDeleteButton(*pass.sink, pass.metrics, frame);
}

bool SelectEBLLyr::HitsDeleteButton(float x, float y) { return InDeleteButton(deleteButton, x, y); }

void SelectEBLLyr::Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) {
  (void)chart;
  if (canvas == nullptr || view == nullptr) return;
  Velmar::S52Painter painter;
  // The label painter is null because this layer draws no text.
  Velmar::PainterOverlay sink(painter, nullptr, canvas);
  DrawPass(LivePass(view, sink, true));
}

// SelectObjectLyr ---------------------------------------------------------------

int32_t SelectObjectLyr::DrawPass(const SelectPass& pass) {
  if (pass.editing || pass.colours == nullptr || pass.marks == nullptr || pass.selectedMarks.empty()) return 0;
  Velmar::DrawTransform transform;
  transform.Setup(*pass.view, 0);
  RectI worldBox;
  // The viewport is converted to world units once, so that marks can be rejected by their stored
  // bounds without transforming their vertices.
  transform.ScreenToWorldBox(Velmar::ViewportRect(*pass.view), worldBox);
  const Velmar::Color black = Velmar::TokenColour(pass.colours, "CHBLK");
  const float margin = float(pass.metrics.Px(3));
  int32_t framed = 0;
  for (const std::unique_ptr<Velmar::UserMark>& mark : *pass.marks) {
    // An abort ends the loop but still returns the number of frames drawn so far.
    if (pass.aborted && pass.aborted()) break;
    // The test for no points must come before MarkBox, which reads the first one.
    if (!pass.selectedMarks.count(mark->id) || mark->points.empty() || !Overlaps(mark->bounds, worldBox)) continue;
    const RectF box = MarkBox(*mark, transform, pass.view->scalePxPerM);
    pass.sink->StrokeRect(RectF{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin}, 1,
                          black);
    ++framed;
  }
  return framed;
}

void SelectObjectLyr::Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) {
  (void)chart;
  if (canvas == nullptr || view == nullptr || g_editObject.enabled) return;
  Velmar::S52Painter painter;
  if (!Velmar::PrepareSymbolPainter(painter) || painter.colorTable == nullptr) return;
  Velmar::UserMarkStore& store = Velmar::UserMarks();
  if (!store.open()) return;
  Velmar::PainterOverlay sink(painter, nullptr, canvas);
  SelectPass pass = LivePass(view, sink, false);
  // Reads the edit state again together with the selection, which LivePass leaves out.
  ReadLiveSelectState(false, true, pass);
  // An edit may have begun since the check at the top, so the copied flag is tested too. Returning
  // here, before Begin, leaves no painter open.
  if (pass.editing || pass.selectedMarks.empty()) return;
  painter.Begin(canvas);
  pass.colours = painter.colorTable;
  // Points at the store's own list instead of copying it, so the marks must stay unchanged until
  // DrawPass returns.
  pass.marks = &MarksOf(store);
  pass.aborted = [] { return Velmar::IsRenderAborted(); };
  DrawPass(pass);
  painter.End();
}

// SnapPointLyr ------------------------------------------------------------------

bool SnapPointLyr::DrawPass(const SelectPass& pass) {
  // The square needs a snapped cursor, a running edit and one of the two modes that place or move
  // a vertex; in other modes the snap isn't shown.
  if (!pass.cursorSnapped || !pass.editing || (pass.mode != kEditModeAppend && pass.mode != kEditModeDrag)) {
    return false;
  }
  const IntPoint c = pass.view->WorldToScreen(pass.cursorM.x, pass.cursorM.y);
  // Whole pixels; the epsilon keeps 1 / 0.2f from truncating to 4.
  const float d = float(std::trunc(pass.metrics.Px(1) + 1e-6));
  // The half side is a whole number of pixels, 5 at 0.2 mm per pixel, so the square is 10 pixels
  // wide and centred on the cursor.
  pass.sink->StrokeRect(RectF{c.x - d, c.y - d, c.x + d, c.y + d}, 1, kSnapSquare);
  return true;
}

void SnapPointLyr::Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) {
  (void)chart;
  if (canvas == nullptr || view == nullptr) return;
  Velmar::S52Painter painter;
  Velmar::PainterOverlay sink(painter, nullptr, canvas);
  DrawPass(LivePass(view, sink, false));
}

}  // namespace PPU
