#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/geo_types.h"
#include "core/geometry_i.h"
#include "core/rect_clip.h"
#include "view/tracking_layer.h"

namespace Velmar {

class S52Painter;
class StrokeSink;
struct ChartViewParams;
struct Color;
struct LayerMetrics;
struct OwnShipView;

// The own ship over the chart, painted on the UI thread at every paint from
// the live own-ship state: a true-scale hull or the two-circle symbol, the
// antenna, the past track, the beam line, the fixed range ring, the heading
// line, the straight or curved course vector with its time marks, the motion
// filter's estimate vectors and, in docking mode, the distances to the
// berths ("OwnDockMode"). A layer of the painted list; type id 0.
class OwnShipLayer : public TrackingLayer {
 public:
  OwnShipLayer() : clipper_(clipped_) {}
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

  // Sends the time marks of a straight vector from `from` (degrees) along the
  // course: "VECMRK" 1 minute marks (every sixth 5 w wide, others 2 w while
  // minute marks show), 2 six-minute marks 5 w wide; none when the marks
  // would be too close together. p0/p1 are the vector's ends on screen.
  static void DrawTimeMarks(StrokeSink& sink, const ChartViewParams& view, const LayerMetrics& m, PointD fromGeo,
                            double courseDeg, uint16_t speedMmPerS, int32_t periodS, uint8_t vectorMarks, IntPoint p0,
                            IntPoint p1, const Color& colour);

 private:
  GeometryI clipped_;
  PolygonClipper clipper_;
};

}  // namespace Velmar
