/*
 * Paints the own ship's future hulls from one copy of its state per paint. Draw gives up when the
 * setting is off, direction or motion was not reported, or the hull would be too small on screen.
 * Otherwise it measures the hull once and draws that size at each time step, relying on the clip
 * rectangle it set beforehand.
 */
#include "layers/pre_ship_layer.h"

#include <array>

#include "core/chart_view_params.h"
#include "core/geodesy.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_view.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_drawing.h"
#include "nav/own_ship.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {

void PreShipLayer::DrawPredictedHull(const ChartViewParams& view, const RectI& expanded, S52Painter& painter,
                                     float pixelSizeMm, double lengthPx, double beamPx, double lonDeg, double latDeg,
                                     uint16_t heading, const Color& colour) {
  std::array<IntPoint, 8> outline;
  const RectI box = MakePredictedOutline(view, lonDeg, latDeg, heading, lengthPx, beamPx, outline);
  // A box that only touches the expanded viewport counts as outside.
  if (box.left >= expanded.right || box.right <= expanded.left || box.top >= expanded.bottom ||
      box.bottom <= expanded.top) {
    return;
  }
  // The alpha is lowered on a copy, so the outline keeps the colour's own alpha.
  Color fill = colour;
  fill.a = 20;
  FillOutline(painter, clipper_, outline, box, expanded, fill);
  painter.DrawPolyline(outline.data(), int32_t(outline.size()), 1, 0.2f / pixelSizeMm, colour);
}

void PreShipLayer::Draw(Canvas* canvas, Chart* chart, Chart* viewChart) {
  const ShipDisplaySettings& settings = g_shipDisplaySettings;
  if (!canvas || !viewChart || !settings.showPredictedShips.load()) return;
  const ChartViewParams& view = *viewChart;
  S52Painter painter;
  if (!PrepareSymbolPainter(painter)) return;
  const LayerMetrics m = CurrentLayerMetrics();
  clipper_.SetClipRect(view.viewportX, view.viewportY, view.viewportX + view.viewportWidth,
                       view.viewportY + view.viewportHeight);
  const RectI expanded = ExpandedViewport(view, m.pixelSizeMm);
  const Color ships = TokenColour(painter.colorTable, "SHIPS");

  OwnShipView own;
  if (!ReadOwnShipView(own)) return;
  // Hulls placed along a course or turned to a heading nobody sent would
  // show where the ship will not be.
  if (!own.DirectionReported(false) || !own.MotionReported()) return;
  const uint16_t heading = own.HeadingCentiDeg(false);
  painter.Begin(canvas);
  painter.clip = PainterClipRange{expanded.left, expanded.top, expanded.right, expanded.bottom};
  HullOnScreenResult hull;
  if (!own.HullDimensionsUsable() || !HullOnScreen(view, m.pixelSizeMm, heading, own.lengthDm, own.beamDm, own.toPortDm,
                                                   own.toSternDm, own.latDeg, own.worldM, hull)) {
    // The painter has already begun, so this exit has to end it too.
    painter.End();
    return;
  }
  // Straight predictions start from the hull's middle, not the antenna, because outlines are built
  // round their middle. x is the longitude, y the latitude.
  const PointD centre = WorldToGeo(view.ScreenToWorld(hull.centre.x, hull.centre.y));
  const int32_t step = settings.predictionStepS.load();
  for (int32_t k = 1; k <= settings.predictionCount.load(); ++k) {
    // A step of 60 s and a count of 3 give 60, 120 and 180 s; multiplying as double avoids integer
    // overflow.
    const double t = double(step) * k;
    const auto straight = [&] {
      const GeoPoint p = DeadReckon(own.speedMmPerS, own.courseCentiDeg, t, centre.y, centre.x);
      DrawPredictedHull(view, expanded, painter, m.pixelSizeMm, hull.lengthPx, hull.beamPx, p.lonDeg, p.latDeg, heading,
                        ships);
    };
    if (!g_curveVector.load()) {
      straight();
      continue;
    }
    // The filter is read under the own-ship mutex, which stays held while this step's hull is
    // drawn, so straight() must not lock it again.
    MutexLock lock(g_ownShip.mutex);
    GeoPoint predicted;
    double predictedHeading = 0;
    const bool turned = g_ownShip.filter.PredictPosition(t, GeoPoint{own.lonDeg, own.latDeg}, kUnsetValue, predicted,
                                                         predictedHeading) &&
                        g_ownShip.filter.rateOfTurnDegPerMin() != 0;
    // Without a prediction or with a rate of turn of 0, the hull goes straight along the course
    // and keeps the present heading.
    if (turned) {
      DrawPredictedHull(view, expanded, painter, m.pixelSizeMm, hull.lengthPx, hull.beamPx, predicted.lonDeg,
                        predicted.latDeg, uint16_t(predictedHeading * 100), ships);
    } else {
      straight();
    }
  }
  painter.End();
}

}  // namespace Velmar
