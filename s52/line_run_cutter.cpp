/*
 * Cuts a polyline into stroke runs that stay inside a coordinate range. Segments are clipped and
 * measured one by one, and their visible ends go through Open, Add and Close, which build the runs
 * back to back in one point array. The dashed cutter also carries the distance walked, so the
 * pattern continues over vertices and hidden stretches. A new cut discards the previous runs.
 */
#include "s52/line_run_cutter.h"

#include <cmath>
#include <cstdlib>

#include "core/rect_clip.h"
#include "core/rounding.h"

namespace Velmar {
namespace {

// Returns the point at fraction f of the way from a to b, rounded half away
// from zero.
IntPoint PointAlong(IntPoint a, IntPoint b, double f) {
  return IntPoint{RoundHalfAwayI32(a.x + (double(b.x) - a.x) * f), RoundHalfAwayI32(a.y + (double(b.y) - a.y) * f)};
}

}  // namespace

VisibleSegment ClipAndMeasureSegment(IntPoint a, IntPoint b, const PainterClipRange& clip) {
  VisibleSegment v;
  // Widened to double first, since the difference of two int32 values may not fit in int32.
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  v.length = dx == 0 ? std::fabs(dy) : dy == 0 ? std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
  IntPoint s = a, e = b;
  const int rx = ClipSegmentToRange(s.x, s.y, e.x, e.y, clip.left, clip.right);
  if (rx == 0) return v;
  // Clips in y by swapping the coordinates, starting from the ends already clipped in x. An
  // outside result still carries the full length, which CutDashed adds to its distance.
  const int ry = ClipSegmentToRange(s.y, s.x, e.y, e.x, clip.top, clip.bottom);
  if (ry == 0) return v;
  v.result = (rx == 2 || ry == 2) ? 2 : 1;
  v.start = s;
  v.end = e;
  v.startMoved = s != a;
  v.endMoved = e != b;
  v.visibleLength = v.length;
  if (v.result == 2) {
    // Dividing by the longer axis avoids a zero divisor on axis-parallel segments. A horizontal
    // segment from x = -32868 to -32668, cut at -32768, gets startDistance 100 and visibleLength
    // 100 of 200.
    if (std::fabs(dx) >= std::fabs(dy)) {
      v.startDistance = std::fabs(double(s.x) - a.x) / std::fabs(dx) * v.length;
      v.visibleLength = std::fabs(double(e.x) - s.x) / std::fabs(dx) * v.length;
    } else {
      v.startDistance = std::fabs(double(s.y) - a.y) / std::fabs(dy) * v.length;
      v.visibleLength = std::fabs(double(e.y) - s.y) / std::fabs(dy) * v.length;
    }
  }
  return v;
}

void LineRunCutter::Clear() {
  points_.clear();
  runStarts_.clear();
  open_ = false;
  openStart_ = 0;
}

void LineRunCutter::Open(IntPoint p) {
  Close();
  openStart_ = static_cast<int32_t>(points_.size());
  points_.push_back(p);
  open_ = true;
}

void LineRunCutter::Add(IntPoint p) {
  // A repeated point adds nothing to a stroke but a degenerate join.
  if (points_.size() > size_t(openStart_) && points_.back() == p) return;
  points_.push_back(p);
}

void LineRunCutter::Close() {
  if (!open_) return;
  if (points_.size() - size_t(openStart_) >= 2) {
    runStarts_.push_back(openStart_);
  } else {
    // Dropping a lone point leaves no stray points between runs; Run takes a run's end from the
    // next run's start.
    points_.resize(size_t(openStart_));
  }
  open_ = false;
}

std::span<const IntPoint> LineRunCutter::Run(int32_t i) const {
  // i must lie in 0..RunCount() - 1. The span points into points_, so the next cut invalidates it.
  const size_t begin = size_t(runStarts_[size_t(i)]);
  const size_t end = size_t(i) + 1 < runStarts_.size() ? size_t(runStarts_[size_t(i) + 1]) : points_.size();
  return std::span<const IntPoint>(points_.data() + begin, end - begin);
}

void LineRunCutter::CutSolid(const IntPoint* points, int32_t count, const PainterClipRange& clip) {
  Clear();
  if (!points || count < 2) return;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const VisibleSegment v = ClipAndMeasureSegment(points[i], points[i + 1], clip);
    if (v.result == 0) {
      Close();
      continue;
    }
    // A moved start means the line re-enters the range here, so it must not be joined to an
    // earlier run.
    if (!open_ || v.startMoved) Open(v.start);
    Add(v.end);
    if (v.endMoved) Close();
  }
  Close();
}

void LineRunCutter::CutDashed(const IntPoint* points, int32_t count, int32_t dash, int32_t gap,
                              const PainterClipRange& clip) {
  if (dash < 1 || gap < 0) {
    CutSolid(points, count, clip);
    return;
  }
  Clear();
  if (!points || count < 2) return;
  const int64_t period = int64_t(dash) + gap;
  double t = 0;  // distance walked from the first vertex, hidden stretches included
  for (int32_t i = 0; i + 1 < count; ++i) {
    const bool last = i + 2 == count;
    const VisibleSegment v = ClipAndMeasureSegment(points[i], points[i + 1], clip);
    if (v.result == 0) {
      t += v.length;
      Close();
      continue;
    }
    if (v.length == 0) continue;  // an open dash simply goes on (and ends with the line)
    if (v.result == 2 && v.visibleLength <= 1e-6) {
      Close();
      t += v.length;
      continue;
    }
    if (v.startMoved) Close();

    const double u = t + v.startDistance;
    const double whole = std::floor(u);
    // With dash 6 and gap 4, u = 23.5 gives phase 3.5, in a dash with 2.5 left; u = 27 gives phase
    // 7, in the gap with 3 left.
    const double phase = double(int64_t(whole) % period) + (u - whole);
    bool inDash = phase < dash;
    double remain = (inDash ? double(dash) : double(period)) - phase;  // to the end of this dash or gap
    if (inDash && !open_) Open(v.start);

    const double visible = v.visibleLength;
    double pos = 0;
    for (;;) {
      const double rest = visible - pos;
      if (std::fabs(remain - rest) <= 1e-6) {
        if (inDash) {
          Add(v.end);
          Close();
        }
        break;
      }
      if (remain < rest) {
        pos += remain;
        const IntPoint q = PointAlong(v.start, v.end, pos / visible);
        if (inDash) {
          Add(q);
          Close();
          remain = double(gap);
        } else {
          Open(q);
          remain = double(dash);
        }
        inDash = !inDash;
        continue;
      }
      if (inDash) {
        // The dash outlasts the segment and stays open to bend at the vertex: dash 6, gap 2 on
        // (0,0), (10,0), (10,10) yields the run (8,0), (10,0), (10,4).
        Add(v.end);
        if (v.endMoved || last) Close();
      }
      break;
    }
    t += v.length;
  }
  // Ends a dash left open when the line finishes with a zero-length segment.
  Close();
}

}  // namespace Velmar
