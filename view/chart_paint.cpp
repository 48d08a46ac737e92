// The main chart's paint and its decorations (north arrow, scale bar): the
// UI-thread half of Chart, apart from the view operations in chart.cpp.
#include <algorithm>
#include <cmath>
#include <memory>

#include "chart/chart_catalog.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/chart_renderer.h"
#include "view/tracking_layer.h"

namespace Velmar {

namespace {

constexpr double kDetailedBarLimit = 80000;  // below: 0.1-mile segments
constexpr double kTenthMileM = kMetresPerNm / 10;
constexpr double kTwoMilesM = 3704;

// Gives an all-zero colour when the painter has no colour table or the table lacks the token, so
// callers need no null check.
Color TableColour(const S52Painter& painter, std::string_view token) {
  const Color* c = painter.colorTable != nullptr ? painter.colorTable->Find(token) : nullptr;
  return c != nullptr ? *c : Color(0, 0, 0, 0);
}

// Latitude of the world point under the viewport centre.
double CentreLatitudeDeg(const ChartViewParams& view, const Mercator& proj) {
  const PointD c = view.ViewportCenter();
  const PointD w = view.ScreenToWorld(c.x, c.y);
  double lon = 0, lat = 0;
  // The viewport centre can lie outside the world square, so it is clamped before the inverse
  // projection.
  proj.Inverse(std::clamp(w.x, -kWorldHalfM, kWorldHalfM), std::clamp(w.y, -kWorldHalfM, kWorldHalfM), lon, lat);
  return lat;
}

void DrawNorthArrow(const Chart& chart, const ChartViewParams& view, S52Painter& painter, Canvas& canvas) {
  if (!chart.showNorthArrow || painter.library == nullptr) return;
  const int32_t index = painter.library->symbols.Find("NORTHAR1");
  if (index < 0) return;
  const float px = DisplayScale();
  painter.Begin(&canvas);
  // Millimetres divided by the pixel size give pixels: 12 mm at 0.25 mm per pixel is pixel 48. The
  // bearing is the view's rotation negated and turned from hundredths into degrees, so 4500 gives
  // -45.
  painter.DrawSymbolAtBearing(int32_t(RoundHalfAway(chart.northArrowX / px)),
                              int32_t(RoundHalfAway(chart.northArrowY / px)), index, -view.rotationCentiDeg / 100.0);
  painter.End();
}

}  // namespace

void Chart::DrawScaleBar(const ChartViewParams& view, S52Painter& painter, Canvas& canvas) const {
  if (!showScaleBar || painter.colorTable == nullptr) return;
  painter.clip = PainterClipRange{view.viewportX, view.viewportY, view.viewportX + view.viewportWidth,
                                  view.viewportY + view.viewportHeight};
  painter.Begin(&canvas);
  const float px = DisplayScale();
  const Mercator proj = ChartCatalog::Instance().mercator();
  const double n = view.ScaleDenominator(px, proj);
  const int32_t x = int32_t(RoundHalfAway(scaleBarX / px));
  // Measured up from the bottom edge: 6 mm at 0.25 mm per pixel in an 800-pixel viewport starts
  // the bar at y = 776.
  int32_t y = int32_t(RoundHalfAway(view.viewportHeight - scaleBarY / px));
  const double lat = CentreLatitudeDeg(view, proj);
  const float width = std::max(0.5f, painter.symbolScale / painter.pixelSize);
  const bool detailed = n < kDetailedBarLimit;
  const Color colours[2] = {TableColour(painter, detailed ? "SCLBR" : "SNDG2"),
                            TableColour(painter, detailed ? "CHGRD" : "SNDG1")};
  const double lengthM = detailed ? kTenthMileM : kTwoMilesM;
  // Turns a ground length into pixels at the centre's latitude, where the projection stretches
  // distances by a over the parallel's radius. Where that radius is half of a, 3704 m becomes 7408
  // world metres, which at 0.01 pixels per metre is 74 pixels.
  const int32_t g = int32_t(RoundHalfAway(lengthM * proj.a / proj.ParallelRadius(lat) * view.scalePxPerM));
  const int32_t segments = detailed ? 10 : 5;
  // A segment that rounds to zero pixels draws nothing. After the first, a segment is drawn only
  // if it starts on or below the top edge, so the last one may run past it: from y = 100 with g =
  // 74 the starts are 100 and 26, and -48 ends the loop.
  for (int32_t i = 0; g > 0 && i < segments && (i == 0 || y >= 0); ++i) {
    const IntPoint points[2] = {IntPoint{x, y}, IntPoint{x, y - g}};
    painter.DrawPolylineCapJoin(width, points, 2, colours[i % 2], 1, 3);
    y -= g;
  }
  painter.End();
}

namespace {

// Draws the published picture: scaled and turned while the renderer's view
// differs in scale or rotation, else shifted by the pan since it was made.
// REQUIRES: the chart lock held.
void DrawPublished(Chart& chart, Canvas& canvas) {
  ChartRenderer& r = *chart.renderer;
  // Compared exactly, so even a tiny change of scale or rotation takes the preview path; the shift
  // below is right only when both are equal.
  if (r.view.rotationCentiDeg != chart.rotationCentiDeg || r.view.scalePxPerM != chart.scalePxPerM) {
    r.DrawScaledPreview(canvas);
    return;
  }
  const RectI visible = chart.VisibleScreenRect();
  if (!r.front->valid || visible.right <= visible.left || visible.bottom <= visible.top) return;
  // Summed in 64 bits, so that adding two large edges cannot overflow before the halving.
  const int32_t cx = int32_t((int64_t(visible.left) + visible.right) / 2);
  const int32_t cy = int32_t((int64_t(visible.top) + visible.bottom) / 2);
  // Finds the pan by taking the world point the renderer's view had at the centre and asking where
  // the chart shows it now. If the centre is (400, 300) and the point is now at (430, 300), the
  // picture is drawn 30 pixels to the right.
  const PointD world = r.view.ScreenToWorld(cx, cy);
  const IntPoint p = chart.WorldToScreen(world.x, world.y);
  const int64_t dx = int64_t(p.x) - cx;
  const int64_t dy = int64_t(p.y) - cy;
  // Skips a picture shifted wholly out of the viewport: one 800 pixels wide is dropped at dx =
  // -800 but still drawn at -799.
  if (dx > -r.front->image.width && dx < chart.viewportWidth && dy > -r.front->image.height &&
      dy < chart.viewportHeight) {
    canvas.DrawImageAt(r.front->image, float(dx), float(dy), 1);
  }
}

}  // namespace

void Chart::Paint(Canvas* canvas) {
  if (canvas == nullptr || !active.load()) return;
  // A copy of the view taken under the same lock as the picture, so layers and decorations match
  // it while drawing without the lock. It is never activated, so destroying it does not pause the
  // render thread.
  Chart shown(0, 0);
  {
    MutexLock lock(ChartLock());
    canvas->Clear(GlobalDisplaySettings().backgroundColor.Get());
    if (renderer) DrawPublished(*this, *canvas);
    shown.CopyView(*this);
  }
  for (const std::shared_ptr<TrackingLayer>& layer : overlayLayers.layers) {
    // Keeps the layer alive until its Draw returns.
    const std::shared_ptr<TrackingLayer> held = layer;
    if (held) held->Draw(canvas, this, &shown);
  }
  if (!showNorthArrow && !showScaleBar) return;
  auto painter = std::make_unique<S52Painter>();
  if (!PrepareSymbolPainter(*painter)) return;
  DrawNorthArrow(*this, shown, *painter, *canvas);
  DrawScaleBar(shown, *painter, *canvas);
}

}  // namespace Velmar
