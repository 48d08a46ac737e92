#pragma once

#include <cstdint>

#include "core/geometry_i.h"
#include "core/rect_clip.h"
#include "view/tracking_layer.h"

namespace Velmar {

class S52Painter;
struct ChartViewParams;
struct Color;
struct RectI;

// The own ship's hull at its predicted positions ahead: "PreShipCount" faint
// dashed outlines, "PreShipTime" seconds apart, along the motion filter's
// turning arc while "CurveVector" is on and the ship turns, else straight
// along the course with the present heading. A layer of the painted list,
// drawn on the UI thread.
class PreShipLayer : public TrackingLayer {
 public:
  PreShipLayer() : clipper_(clipped_) {}
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

  // Draws one predicted hull of the given pixel size at a position in
  // degrees: filled in colour at alpha 20 (clipped to the viewport when it
  // crosses the expanded viewport's edge), outlined dashed 0.2 mm wide;
  // nothing when it lies wholly outside the expanded viewport.
  void DrawPredictedHull(const ChartViewParams& view, const RectI& expanded, S52Painter& painter, float pixelSizeMm,
                         double lengthPx, double beamPx, double lonDeg, double latDeg, uint16_t headingCentiDeg,
                         const Color& colour);

 private:
  GeometryI clipped_;
  PolygonClipper clipper_;
};

}  // namespace Velmar
