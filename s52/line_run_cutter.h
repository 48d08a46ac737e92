#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

// The coordinate range a painter keeps its line drawing in (pixels, bounds
// included). It only keeps coordinates within what the drawing target
// accepts; it is not a view clip.
struct PainterClipRange {
  int32_t left = -32768;
  int32_t top = -32768;
  int32_t right = 32767;
  int32_t bottom = 32767;
};

// One segment of a polyline seen through the clip range: its full length, and
// where its visible part lies along it.
struct VisibleSegment {
  int result = 0;            // 0 wholly outside, 1 untouched, 2 clipped
  IntPoint start, end;       // the visible end points (the true ones when untouched)
  double length = 0;         // the full length, before clipping
  double startDistance = 0;  // from the true start to the visible start
  double visibleLength = 0;
  bool startMoved = false;
  bool endMoved = false;
};

// Clips the segment a -> b in x and then in y, and measures it: lengths are
// Euclidean (or |dx|, |dy| for axis-parallel segments); the visible part of a
// clipped segment is measured along its longer axis.
VisibleSegment ClipAndMeasureSegment(IntPoint a, IntPoint b, const PainterClipRange& clip);

// Cuts polylines into the runs that a painter strokes: the maximal visible
// stretches of a solid line, or the dashes of a dashed one, each a list of
// points with the line's vertices inside it. Keeps its storage between calls.
class LineRunCutter {
 public:
  // The visible runs of a solid polyline; fewer than 2 points give none.
  void CutSolid(const IntPoint* points, int32_t count, const PainterClipRange& clip);

  // The dashes of a dashed polyline (lengths in pixels): the pattern starts
  // with a dash at the first vertex and runs on over every vertex, hidden
  // stretches included, so clipping never shifts it. A dash that crosses a
  // vertex is one run bent round it. A dash below 1 or a negative gap cuts
  // the line as solid.
  void CutDashed(const IntPoint* points, int32_t count, int32_t dash, int32_t gap, const PainterClipRange& clip);

  int32_t RunCount() const { return static_cast<int32_t>(runStarts_.size()); }
  std::span<const IntPoint> Run(int32_t i) const;

 private:
  void Clear();
  void Open(IntPoint p);
  void Add(IntPoint p);
  // Ends the open run, keeping it when it has two points or more.
  void Close();

  std::vector<IntPoint> points_;
  std::vector<int32_t> runStarts_;
  bool open_ = false;
  int32_t openStart_ = 0;
};

}  // namespace Velmar
