#include "layers/range_ring_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/chart_view_params.h"
#include "core/draw_transform.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "layers/chart_ui_services.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/select_layers.h"
#include "layers/tool_label.h"
#include "nav/range_ring_store.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};

bool Placed(const IntPoint& p) { return p.x != kUnsetCoordinate && p.y != kUnsetCoordinate; }

PointD CentreM(const FRM& set) { return PointD(set.centre.x / 100.0, set.centre.y / 100.0); }

float RingWidthPx(const LayerMetrics& m) { return std::max(1.0f, float(m.Px(0.2))); }

// Moves a following set's centre to its ship (in memory), and with it the
// edit state's first vertex while the set is being edited. Returns the
// centre's screen point; the stored one when the ship is not known.
PointD FollowCentre(const RingPass& pass, FRM& set, PointD centrePx) {
  PointD at;
  const bool found = set.followsOwnShip
                         ? pass.follow.OwnShipM(at)
                         : set.followedTarget != kNoTarget && pass.follow.TargetM(set.followedTarget, at);
  if (!found) return centrePx;
  PPU::EditObject* edit = pass.edit;
  if (pass.flags.ringsSelected && edit != nullptr && edit->enabled && !edit->points.empty() && edit->id == set.id) {
    edit->points[0] = at;
  }
  ToWorldInt(at.x, at.y, set.centre.x, set.centre.y);
  const IntPoint s = pass.view->WorldToScreen(at.x, at.y);
  return PointD(s.x, s.y);
}

// True when the ring's bounding square overlaps the viewport (strictly).
bool RingMeetsViewport(const RectI& v, PointD c, double r) {
  return c.x - r < v.right && c.x + r > v.left && c.y - r < v.bottom && c.y + r > v.top;
}

// True when the ring lies wholly outside the viewport round it: every larger
// ring of the set does too.
bool RingEnclosesViewport(const RectI& v, PointD c, double r) {
  const double dx = std::max(std::fabs(v.left - c.x), std::fabs(v.right - c.x));
  const double dy = std::max(std::fabs(v.top - c.y), std::fabs(v.bottom - c.y));
  return std::hypot(dx, dy) < r;
}

// Half a meridian: no ring on the ground is larger.
constexpr double kLargestRingM = 20003931;

// Draws the grab line, the crosshair and the radius-and-bearing label at the
// pointer for one set. stroke is the colour the canvas would stroke with.
void DrawHoverAids(const RingPass& pass, const FRM& set, Color stroke) {
  OverlaySink& sink = *pass.sink;
  const PointF q = pass.pointer;
  const PointD pointerM = pass.view->ScreenToWorld(q.x, q.y);
  const float width = 2 * RingWidthPx(pass.metrics);
  if (set.ringGrabbed && pass.flags.pointerDown && pass.flags.ringGrabbed) {
    stroke = kBlack;
    const PointD c = CentreM(set);
    const IntPoint s = pass.view->WorldToScreen(c.x, c.y);
    sink.Line(float(s.x), float(s.y), q.x, q.y, width, stroke);
  }
  const float half = float(pass.metrics.Px(1.5));
  sink.Line(q.x - half, q.y, q.x + half, q.y, width, stroke);
  sink.Line(q.x, q.y - half, q.x, q.y + half, width, stroke);
  double course = 0, distance = 0;
  WorldRhumb(CentreM(set), pointerM, course, distance);
  const double radiusM = double(set.selectedRing) * double(set.spacingNm) * kMetresPerNm;
  DrawToolLabel(sink, pass.metrics, q.x, q.y, ToolLabelText(radiusM, course), kBlack);
}

void DrawSet(const RingPass& pass, const DrawTransform& transform, FRM& set) {
  OverlaySink& sink = *pass.sink;
  Color stroke = kWhite;
  const double h = pass.metrics.Px(0.5);
  IntPoint s;
  transform.Apply(set.centre.x, set.centre.y, s.x, s.y);
  const PointD c = FollowCentre(pass, set, PointD(s.x, s.y));
  sink.FillEllipse(RectF{float(c.x - h), float(c.y - h), float(c.x + h), float(c.y + h)}, kRingCentreDot);
  const RectI viewport = ViewportRect(*pass.view);
  // A count or spacing read from a damaged file must not hold the paint: no
  // rings without a positive spacing, none past the first ring round the
  // whole viewport (the rest would not show), none larger than the earth,
  // and rings closer than a pixel thinned to one a pixel.
  const uint32_t count = std::isfinite(set.spacingNm) && set.spacingNm > 0 ? set.count : 0;
  const double spacingM = double(set.spacingNm) * 10 * (kMetresPerNm / 10);
  const double firstPx = count > 0 ? RingRadiusPx(*pass.view, c, spacingM) : 0;
  const double step = firstPx >= 1 ? 1 : (firstPx > 0 ? std::floor(1 / firstPx) : double(count));
  for (double ring = 1; ring <= double(count); ring += std::max(step, 1.0)) {
    const double groundM = spacingM * ring;
    if (groundM > kLargestRingM) break;
    const double r = RingRadiusPx(*pass.view, c, groundM);
    stroke = RangeRingColour(pass.scheme);
    if (RingMeetsViewport(viewport, c, r)) {
      sink.StrokeEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)},
                         RingWidthPx(pass.metrics), stroke);
    }
    if (RingEnclosesViewport(viewport, c, r)) break;
  }
  const RingFlags& f = pass.flags;
  if (f.ringsSelected && f.pointerOverRing && f.coordinatePanelClosed) DrawHoverAids(pass, set, stroke);
}

std::vector<std::unique_ptr<FRM>>& SetsOf(FRMs& store) REQUIRES(store.mutex) { return store.sets; }

RingPass LivePass(Canvas* canvas, Chart* view, OverlaySink& sink) {
  (void)canvas;
  RingPass pass;
  pass.view = view;
  pass.metrics = CurrentLayerMetrics();
  pass.sink = &sink;
  pass.follow = LiveFollowSource();
  pass.edit = &PPU::g_editObject;
  pass.flags.ringsSelected = PPU::RangeRingsSelected;
  pass.flags.pointerOverRing = PPU::PointerOverRing;
  pass.flags.pointerDown = PPU::PointerDown;
  pass.flags.ringGrabbed = PPU::RingGrabbed;
  pass.flags.coordinatePanelClosed = PPU::CoordinatePanelClosed;
  pass.pointer = ChartPointer();
  pass.scheme = LayerColourScheme();
  return pass;
}

// Runs one pass over the live store with a plain canvas sink.
template <class Fn>
void DrawLive(Canvas* canvas, Chart* view, Fn draw) {
  if (canvas == nullptr || view == nullptr) return;
  S52Painter painter;
  LabelPainter labels;
  labels.halo = false;
  labels.scale = CurrentLayerMetrics().pixelSizeMm;
  labels.Bind(canvas);
  PainterOverlay sink(painter, &labels, canvas);
  RingPass pass = LivePass(canvas, view, sink);
  FRMs& store = RangeRings();
  MutexLock lock(store.mutex);
  pass.sets = &SetsOf(store);
  draw(pass);
}

}  // namespace

double RingRadiusPx(const ChartViewParams& view, PointD centrePx, double groundM) {
  const PointD geo = WorldToGeo(view.ScreenToWorld(centrePx.x, centrePx.y));
  double lat2 = 0, lon2 = 0;
  if (!LayerEllipsoid().RhumbDirect(geo.y, geo.x, 180, groundM, lat2, lon2)) {
    // A ring reaching past the pole: the last latitude the projection takes.
    lat2 = -85.0511287798;
    lon2 = geo.x;
  }
  const PointD south = view.WorldToPixel(GeoToWorld(lon2, lat2));
  return std::hypot(south.x - centrePx.x, south.y - centrePx.y);
}

void FRMLyer::DrawPass(const RingPass& pass) {
  DrawTransform transform;
  transform.Setup(*pass.view, RoundHalfAwayI32(pass.metrics.Px(0.5)));
  for (const std::unique_ptr<FRM>& set : *pass.sets) {
    if (Placed(set->centre)) DrawSet(pass, transform, *set);
  }
}

void FRMLyer::Draw(Canvas* canvas, Chart* chart, Chart* view) {
  (void)chart;
  DrawLive(canvas, view, [](const RingPass& pass) { DrawPass(pass); });
}

}  // namespace Velmar

namespace PPU {

using Velmar::RectF;

void SelectFRMLyr::DrawPass(const Velmar::RingPass& pass) {
  deleteButton = RectF{};
  const EditObject* edit = pass.edit;
  if (!pass.flags.ringsSelected || edit == nullptr || !edit->enabled || edit->mode != kEditModeNone) return;
  Velmar::DrawTransform transform;
  transform.Setup(*pass.view, Velmar::RoundHalfAwayI32(pass.metrics.Px(0.5)));
  for (const std::unique_ptr<Velmar::FRM>& set : *pass.sets) {
    if (set->id != edit->id || !Velmar::Placed(set->centre)) continue;
    Velmar::IntPoint s;
    transform.Apply(set->centre.x, set->centre.y, s.x, s.y);
    const double outerM = double(set->count) * double(set->spacingNm) * Velmar::kMetresPerNm;
    // A damaged spacing: no frame to tap.
    if (!std::isfinite(outerM) || outerM < 0) return;
    const double r = Velmar::RingRadiusPx(*pass.view, Velmar::PointD(s.x, s.y), outerM);
    if (!std::isfinite(r)) return;
    const RectF frame{float(s.x - r - 5), float(s.y - r - 5), float(s.x + r + 5), float(s.y + r + 5)};
    pass.sink->StrokeRect(frame, Velmar::RingWidthPx(pass.metrics), Velmar::kBlack);
    deleteButton = DrawDeleteButton(*pass.sink, pass.metrics, frame);
    return;
  }
}

bool SelectFRMLyr::HitsDeleteButton(float x, float y) { return InDeleteButton(deleteButton, x, y); }

void SelectFRMLyr::Draw(Velmar::Canvas* canvas, Velmar::Chart* chart, Velmar::Chart* view) {
  (void)chart;
  Velmar::DrawLive(canvas, view, [](const Velmar::RingPass& pass) { DrawPass(pass); });
}

}  // namespace PPU
