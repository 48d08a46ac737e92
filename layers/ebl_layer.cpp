#include "layers/ebl_layer.h"

#include <algorithm>
#include <cmath>

#include "core/chart_view_params.h"
#include "core/draw_transform.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/tool_label.h"
#include "nav/ebl_store.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {
namespace {

bool Placed(const IntPoint& p) { return p.x != kUnsetCoordinate && p.y != kUnsetCoordinate; }

// Moves one end to its ship when it follows one: the stored end (world
// centimetres), its screen point and, for the EBL being edited, the edit
// state's vertex. Nothing when the ship's position is unknown.
void FollowEnd(const EblPass& pass, const EBL& line, bool followsOwnShip, int32_t target, size_t editIndex,
               IntPoint& stored, IntPoint& screen) {
  PointD at;
  const bool found = followsOwnShip ? pass.follow.OwnShipM(at) : target != kNoTarget && pass.follow.TargetM(target, at);
  if (!found) return;
  PPU::EditObject* edit = pass.edit;
  if (edit != nullptr && edit->enabled && !edit->points.empty() && edit->id == line.id && pass.eblSelected) {
    // The end follows only in a two-point edit; the origin in any.
    if (editIndex == 0 || edit->points.size() == 2) edit->points[editIndex] = at;
  }
  screen = pass.view->WorldToScreen(at.x, at.y);
  ToWorldInt(at.x, at.y, stored.x, stored.y);
}

// True when the segment may reach into the viewport: not wholly beyond one
// of its edges.
bool MayReachViewport(const RectI& v, IntPoint a, IntPoint b) {
  return !(std::max(a.x, b.x) < v.left || std::min(a.x, b.x) > v.right || std::max(a.y, b.y) < v.top ||
           std::min(a.y, b.y) > v.bottom);
}

void DrawLine(const EblPass& pass, IntPoint o, IntPoint e) {
  OverlaySink& sink = *pass.sink;
  const float width = std::max(1.0f, float(pass.metrics.Px(0.2)));
  sink.Line(float(o.x), float(o.y), float(e.x), float(e.y), width, TokenColour(pass.colours, "CHMGD"));
  // Length and bearing as drawn: the screen ends back in the world.
  double course = 0, distance = 0;
  WorldRhumb(pass.view->ScreenToWorld(o.x, o.y), pass.view->ScreenToWorld(e.x, e.y), course, distance);
  const double r = pass.metrics.Px(1);
  const float k = float(std::trunc(r));
  sink.FillEllipse(RectF{o.x - k, o.y - k, o.x + k, o.y + k}, kEblOriginDot);
  sink.FillEllipse(RectF{e.x - k, e.y - k, e.x + k, e.y + k}, kEblEndDot);
  DrawToolLabel(sink, pass.metrics, float(e.x - r), float(e.y), ToolLabelText(distance, course),
                TokenColour(pass.colours, "CHBLK"));
}

std::vector<std::unique_ptr<EBL>>& LinesOf(EBLs& store) REQUIRES(store.mutex) { return store.lines; }

}  // namespace

void EBLLyer::DrawPass(const EblPass& pass) {
  if (pass.colours == nullptr) return;
  DrawTransform transform;
  transform.Setup(*pass.view, RoundHalfAwayI32(pass.metrics.Px(0.5)));
  const RectI viewport = ViewportRect(*pass.view);
  for (const std::unique_ptr<EBL>& item : *pass.lines) {
    EBL& line = *item;
    if (!Placed(line.origin) || !Placed(line.end)) continue;
    IntPoint o, e;
    transform.Apply(line.origin.x, line.origin.y, o.x, o.y);
    transform.Apply(line.end.x, line.end.y, e.x, e.y);
    FollowEnd(pass, line, line.originFollowsOwnShip, line.originTarget, 0, line.origin, o);
    FollowEnd(pass, line, line.endFollowsOwnShip, line.endTarget, 1, line.end, e);
    if (!MayReachViewport(viewport, o, e)) continue;
    DrawLine(pass, o, e);
  }
}

void EBLLyer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  if (canvas == nullptr || view == nullptr) return;
  S52Painter painter;
  if (!PrepareSymbolPainter(painter) || painter.colorTable == nullptr) return;
  painter.Begin(canvas);
  const LayerMetrics metrics = CurrentLayerMetrics();
  LabelPainter labels;
  labels.halo = false;
  labels.scale = metrics.pixelSizeMm;
  labels.Bind(canvas);
  PainterOverlay sink(painter, &labels, canvas);
  EBLs& store = BearingLines();
  MutexLock lock(store.mutex);
  EblPass pass;
  pass.view = view;
  pass.metrics = metrics;
  pass.colours = painter.colorTable;
  pass.sink = &sink;
  pass.lines = &LinesOf(store);
  pass.follow = LiveFollowSource();
  pass.edit = &PPU::g_editObject;
  pass.eblSelected = PPU::EblSelected;
  DrawPass(pass);
  painter.End();
}

}  // namespace Velmar
