#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "view/tracking_layer.h"

namespace Velmar {

class Canvas;
class Chart;
struct ChartViewParams;

// One measured point: world metres and its position in degrees.
struct RulerPoint {
  double xM = 0;
  double yM = 0;
  double lonDeg = 0;
  double latDeg = 0;
};

// The path the pilot measures tap by tap: its points (at most 129), the total
// rhumb-line length and the last leg's length and course. One global record;
// the chart window adds points, the tool screens clear it or take the last
// point back, and the ruler layer draws it, all on the UI thread under the
// record's mutex.
class Ruler {
 public:
  static constexpr size_t kMaxPoints = 129;

  // Adds the point under a tap at window pixels of the main chart; nothing
  // for a 130th point or a point off the world.
  void AddPoint(int32_t sx, int32_t sy) EXCLUDES(mutex);
  // The same with the given view in place of the main chart's.
  void AddPointInView(const ChartViewParams& view, int32_t sx, int32_t sy) EXCLUDES(mutex);
  // Empties the points and zeroes the totals.
  void Clear() EXCLUDES(mutex);
  // Takes the last point back: the last leg leaves the total and the leg
  // before becomes the last; with one point left everything is cleared.
  void RemoveLast() EXCLUDES(mutex);
  // Draws the path, the points' positions, each leg's length and course and
  // the total. Nothing without points or a colour table.
  void Draw(Canvas* canvas, const ChartViewParams& view) EXCLUDES(mutex);

  mutable Mutex mutex;
  std::vector<RulerPoint> points GUARDED_BY(mutex);
  double totalM GUARDED_BY(mutex) = 0;
  double lastLegM GUARDED_BY(mutex) = 0;
  double lastCourseDeg GUARDED_BY(mutex) = 0;
};

extern Ruler g_ruler;

// Returns a ruler length: one decimal and "m" below 1000 m, else nautical
// miles with two decimals and "nm".
std::string RulerDistanceText(double metres);
// Returns a leg's course with as many decimals as its length text has,
// followed by the degree sign.
std::string RulerCourseText(double courseDeg, double metres);

// Draws the global ruler (the painted list's ruler layer).
class RulerLayer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;
};

}  // namespace Velmar
