#pragma once

#include <cstdint>
#include <vector>

#include "core/geo_types.h"
#include "nav/motion_filter.h"
#include "s52/color.h"

namespace Velmar {

class S52Painter;
struct ChartViewParams;
struct LayerMetrics;

// Where the ship drawing routines send what they draw: solid polylines of a
// width in pixels and a colour. The layers draw through a painter
// (PainterStrokes); a recorder keeps the strokes for checking.
class StrokeSink {
 public:
  virtual ~StrokeSink() = default;
  virtual void Polyline(const IntPoint* points, int32_t count, float widthPx, const Color& colour) = 0;
};

// Draws each polyline solid through the painter's bound canvas.
class PainterStrokes : public StrokeSink {
 public:
  explicit PainterStrokes(S52Painter& painter) : painter_(painter) {}
  void Polyline(const IntPoint* points, int32_t count, float widthPx, const Color& colour) override;

 private:
  S52Painter& painter_;
};

// One recorded polyline.
struct RecordedStroke {
  std::vector<IntPoint> points;
  float widthPx = 0;
  Color colour;
};

// Keeps every polyline in the order drawn.
class StrokeRecorder : public StrokeSink {
 public:
  void Polyline(const IntPoint* points, int32_t count, float widthPx, const Color& colour) override;
  std::vector<RecordedStroke> strokes;
};

// The routines the own-ship and AIS ship layers share. Sizes follow the
// metrics (millimetres over the pixel size), angles are turned by the view's
// rotation, geodesy is the catalogue's (LayerMercator, LayerEllipsoid), and
// every pixel coordinate is rounded half away from zero. No state; they run on
// the calling layer's thread.

// Draws the double chevron at the end (endX, endY) of a course vector: an
// outer one 3.2 mm long at the end and an inner one 2 mm long 1.5 mm behind
// it, both opening 144 degrees either side of the course, width 2 x widthPx.
// buffer is scratch space (grown to three points).
void DrawCourseArrow(std::vector<IntPoint>& buffer, double endX, double endY, double courseDeg, float widthPx,
                     const Color& colour, StrokeSink& sink, const ChartViewParams& view, const LayerMetrics& m);

// Draws the five-minute vector of a motion-filter estimate from a position:
// nothing when it is shorter than 1 m; otherwise the line (width 2 x w,
// w = max(1, 0.1 mm)) and its arrow.
void DrawEstimateVector(StrokeSink& sink, const Color& colour, const ChartViewParams& view, const LayerMetrics& m,
                        GeoPoint start, Velocity estimate);

// Returns the position of a point given relative to a ship whose reference
// point is the screen point (px, py): x in beams to starboard, y in lengths
// ahead, turned by the heading. (0, 0) gives the reference point itself.
GeoPoint HullPointPosition(const ChartViewParams& view, double px, double py, double lengthM, double beamM,
                           double headingDeg, double relX, double relY);

// Draws the curved course vector through predicted positions one second
// apart (width 2 x w, w = max(1, 0.2 mm)); with vectorMarks 1 or 2 a 3 mm tick
// square to it at every full minute (three times as wide at every sixth);
// with two positions or more the arrow at the last one. Nothing without
// positions.
void DrawCurvedVector(const std::vector<GeoPoint>& positions, const ChartViewParams& view, const LayerMetrics& m,
                      StrokeSink& sink, const Color& colour, uint8_t vectorMarks);

// Returns the position reached after timeS seconds at a speed in mm/s on a
// course in hundredths of a degree (a rhumb line).
GeoPoint DeadReckon(uint16_t speedMmPerS, uint16_t courseCentiDeg, double timeS, double latDeg, double lonDeg);

}  // namespace Velmar
