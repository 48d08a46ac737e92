/*
 * Turns positions and courses into pixel polylines for ship vectors and hands each one to a
 * StrokeSink, so the same geometry can be painted or recorded. End points are found along rhumb
 * lines on the layer ellipsoid, projected to world metres and then to pixels, while arrows and
 * ticks are built directly in pixels from a screen angle. The straight and the curved vector both
 * finish with DrawCourseArrow. Nothing is kept between calls.
 */
#include "layers/ship_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "layers/layer_conventions.h"
#include "s52/s52_painter.h"

namespace Velmar {

namespace {

// Measured from the course, so each arm runs backwards from the tip, 36 degrees off the reverse
// course.
constexpr double kChevronAngleRad = 144 * kDegToRad;
constexpr double kArrowOuterMm = 3.2;
constexpr double kArrowInnerMm = 2.0;
constexpr double kArrowInsetMm = 1.5;
constexpr double kEstimateSpanS = 300;  // five minutes
constexpr double kTickHalfMm = 1.5;
constexpr int kSecondsPerMinute = 60;

// Sends one three-point chevron with its tip at `tip`.
void DrawChevron(std::vector<IntPoint>& buffer, PointD tip, double angleRad, double armPx, float widthPx,
                 const Color& colour, StrokeSink& sink) {
  // The buffer only ever grows, so a caller can reuse it for many arrows; the count of 3 passed
  // below decides what is drawn, not the vector's size.
  buffer.resize(std::max<size_t>(buffer.size(), 3));
  buffer[0] = RoundPixel(ScreenStep(tip, angleRad + kChevronAngleRad, armPx));
  buffer[1] = RoundPixel(tip);
  buffer[2] = RoundPixel(ScreenStep(tip, angleRad - kChevronAngleRad, armPx));
  sink.Polyline(buffer.data(), 3, widthPx, colour);
}

// Returns the rhumb course from a to b in degrees (0 when it cannot be had).
double RhumbCourse(GeoPoint a, GeoPoint b) {
  double course = 0, distance = 0;
  LayerEllipsoid().RhumbInverse(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg, course, distance);
  return course;
}

// Keeps fractions of a pixel. Vertices are rounded only when stored, so an arrow is built from the
// exact end and not from a rounded one.
PointD GeoToPixel(const ChartViewParams& view, GeoPoint p) { return view.WorldToPixel(GeoToWorld(p.lonDeg, p.latDeg)); }

}  // namespace

void PainterStrokes::Polyline(const IntPoint* points, int32_t count, float widthPx, const Color& colour) {
  painter_.DrawPolyline(points, count, 0, widthPx, colour);
}

// The points are copied because callers reuse their storage: DrawCourseArrow sends both chevrons
// from the same buffer, and the second overwrites the first.
void StrokeRecorder::Polyline(const IntPoint* points, int32_t count, float widthPx, const Color& colour) {
  strokes.push_back(RecordedStroke{std::vector<IntPoint>(points, points + count), widthPx, colour});
}

void DrawCourseArrow(std::vector<IntPoint>& buffer, double endX, double endY, double courseDeg, float widthPx,
                     const Color& colour, StrokeSink& sink, const ChartViewParams& view, const LayerMetrics& m) {
  const double a = ScreenAngleRad(courseDeg, view.rotationCentiDeg);
  const PointD end(endX, endY);
  DrawChevron(buffer, end, a, m.Px(kArrowOuterMm), 2 * widthPx, colour, sink);
  const PointD innerTip = ScreenStep(end, a + kPi, m.Px(kArrowInsetMm));
  DrawChevron(buffer, innerTip, a, m.Px(kArrowInnerMm), 2 * widthPx, colour, sink);
}

void DrawEstimateVector(StrokeSink& sink, const Color& colour, const ChartViewParams& view, const LayerMetrics& m,
                        GeoPoint start, Velocity estimate) {
  const double distanceM = estimate.speedMps * kEstimateSpanS;
  // The negated test also stops a NaN speed. Over the 300 s span the limit of 1 m is reached at
  // about 0.0033 m/s.
  if (!(distanceM >= 1.0)) return;
  GeoPoint end = start;
  LayerEllipsoid().RhumbDirect(start.latDeg, start.lonDeg, NormalizeDegrees(estimate.courseDeg), distanceM, end.latDeg,
                               end.lonDeg);
  const PointD p0 = GeoToPixel(view, start);
  const PointD p1 = GeoToPixel(view, end);
  const float w = std::max(1.0f, float(m.Px(0.1)));
  const IntPoint line[2] = {RoundPixel(p0), RoundPixel(p1)};
  sink.Polyline(line, 2, 2 * w, colour);
  std::vector<IntPoint> buffer;
  // DrawCourseArrow doubles the width itself, so it is given w and not 2 * w to match the line.
  DrawCourseArrow(buffer, p1.x, p1.y, estimate.courseDeg, w, colour, sink, view, m);
}

GeoPoint HullPointPosition(const ChartViewParams& view, double px, double py, double lengthM, double beamM,
                           double headingDeg, double relX, double relY) {
  const PointD geo = WorldToGeo(view.ScreenToWorld(px, py));
  const GeoPoint reference{geo.x, geo.y};
  // A point at the origin is returned as it stands, whatever the length, beam and heading are.
  if (std::fabs(relX) <= 1e-6 && std::fabs(relY) <= 1e-6) return reference;
  return OffsetPosition(reference, 0, 0, relX, relY, lengthM, beamM, headingDeg);
}

void DrawCurvedVector(const std::vector<GeoPoint>& positions, const ChartViewParams& view, const LayerMetrics& m,
                      StrokeSink& sink, const Color& colour, uint8_t vectorMarks) {
  if (positions.empty()) return;
  const float w = std::max(1.0f, float(m.Px(0.2)));
  struct Tick {
    IntPoint vertex;
    double courseDeg;
    bool bold;
  };
  std::vector<IntPoint> line;
  std::vector<Tick> ticks;
  line.reserve(positions.size());
  int minutes = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    const PointD world = GeoToWorld(positions[i].lonDeg, positions[i].latDeg);
    line.push_back(view.WorldToScreen(world.x, world.y));
    // The index is the time in seconds, so ticks fall at 60, 120 and so on. With 361 positions
    // there are six, and the sixth, at index 360, is bold.
    if (i == 0 || i % kSecondsPerMinute != 0) continue;
    ++minutes;
    ticks.push_back(Tick{line.back(), RhumbCourse(positions[i - 1], positions[i]), minutes % 6 == 0});
  }
  sink.Polyline(line.data(), int32_t(line.size()), 2 * w, colour);

  if (vectorMarks == 1 || vectorMarks == 2) {
    const double h = m.Px(kTickHalfMm);
    for (const Tick& t : ticks) {
      const double a = ScreenAngleRad(t.courseDeg, view.rotationCentiDeg);
      // Steps h to one side of the vertex, then 2 * h back across it. At 0.25 mm a pixel h is 6,
      // which gives a 12 pixel tick.
      const PointD from = ScreenStep(PointD(t.vertex.x, t.vertex.y), a + kHalfPi, h);
      const PointD to = ScreenStep(from, a - kHalfPi, 2 * h);
      const IntPoint tick[2] = {RoundPixel(from), RoundPixel(to)};
      sink.Polyline(tick, 2, t.bold ? 6 * w : 2 * w, colour);
    }
  }

  if (positions.size() >= 2) {
    const double course = RhumbCourse(positions[positions.size() - 2], positions.back());
    std::vector<IntPoint> buffer;
    DrawCourseArrow(buffer, line.back().x, line.back().y, course, w, colour, sink, view, m);
  }
}

GeoPoint DeadReckon(uint16_t speedMmPerS, uint16_t courseCentiDeg, double timeS, double latDeg, double lonDeg) {
  // Millimetres per second times seconds over 1000 gives metres: 5000 mm/s for 60 s is 300 m.
  GeoPoint end{lonDeg, latDeg};
  LayerEllipsoid().RhumbDirect(latDeg, lonDeg, NormalizeDegrees(courseCentiDeg / 100.0), speedMmPerS * timeS / 1000.0,
                               end.latDeg, end.lonDeg);
  return end;
}

}  // namespace Velmar
