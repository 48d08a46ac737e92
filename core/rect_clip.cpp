/*
 * Clips polylines and polygon rings to clipRect, leaving points and part sizes in a GeometryI that
 * each call empties first. Polylines are cut segment by segment through ClipSegmentToRange, once
 * per axis. Rings pass point by point through four chained stages, one per side, in the manner of
 * Sutherland-Hodgman. The free functions share g_polygonClipper and g_scratchGeometry, so clipRect
 * must be set beforehand and the result read before the next call.
 */
#include "core/rect_clip.h"

#include <algorithm>
#include <cmath>

#include "core/geometry_i.h"
#include "core/rounding.h"

namespace Velmar {

PolygonClipper g_polygonClipper(g_scratchGeometry);

namespace {

int32_t ClampI32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Truncates toward zero; out-of-range values are clamped well inside int64.
int64_t TruncF(float v) {
  // std::clamp would let NaN through, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  constexpr float kLimit = 4.0e18f;
  return int64_t(std::clamp(v, -kLimit, kLimit));
}

float Diff(int32_t a, int32_t b) { return float(int64_t{a} - b); }

bool InRect(const IntPoint& p, const PolygonClipper::ClipRect& r) {
  return p.x >= r.x1 && p.x <= r.x2 && p.y >= r.y1 && p.y <= r.y2;
}

// Appends within reserved room; the callers reserve for the worst case.
void PushPoint(GeometryI& g, const IntPoint& p) {
  if (g.pointCount < g.pointCapacity) g.points[g.pointCount++] = p;
}

void PushPart(GeometryI& g, int32_t size) {
  if (g.partCount < g.partCapacity) g.partSizes[g.partCount++] = size;
}

// Appends the visible stretches of one polyline as parts of g.
// REQUIRES: g has room for 2 (n - 1) more points and n - 1 more parts.
void ClipRun(const IntPoint* pts, int32_t n, const PolygonClipper::ClipRect& r, GeometryI& g) {
  int32_t run = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    // Copies, because the clipping calls move the ends in place while pts[i] is still needed
    // below.
    IntPoint a = pts[i];
    IntPoint b = pts[i + 1];
    if (ClipSegmentToRange(a.x, a.y, b.x, b.y, r.x1, r.x2) == 0) continue;
    // The same routine clips y when the coordinates are passed in swapped order.
    if (ClipSegmentToRange(a.y, a.x, b.y, b.x, r.y1, r.y2) == 0) continue;
    // If the original start is inside, the previous segment ended exactly there and only b is new.
    // Otherwise a new part begins: with a rectangle from 0 to 10, the line (5,5), (20,5), (20,8),
    // (5,8) gives (5,5)-(10,5) and (10,8)-(5,8).
    if (run > 0 && InRect(pts[i], r)) {
      PushPoint(g, b);
      ++run;
    } else {
      if (run > 0) PushPart(g, run);
      PushPoint(g, a);
      PushPoint(g, b);
      run = 2;
    }
  }
  if (run > 0) PushPart(g, run);
}

// Room for 4 n points and m parts; false when that cannot be had.
bool ReserveFor(GeometryI& g, int64_t n, int64_t m) {
  if (n * 4 > INT32_MAX || m > INT32_MAX) return false;
  return g.Reserve(int32_t(n * 4), int32_t(m));
}

}  // namespace

// Returns 0 when the segment lies wholly outside the range, 1 when it is unchanged and 2 when an
// end was moved. For (-5, 0)-(5, 10) and lo = 0 the slope is 1, so the first end becomes (0, 5).
int ClipSegmentToRange(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t lo, int32_t hi) {
  // The slope must come from the original ends, since x1 and y1 are overwritten before the second
  // end is computed.
  const int32_t ox1 = x1, oy1 = y1, ox2 = x2, oy2 = y2;
  // Only evaluated once the two ends are known to differ in x.
  auto slope = [&] { return Diff(oy2, oy1) / Diff(ox2, ox1); };
  if (ox1 < lo) {
    if (ox2 < lo) return 0;
    const float k = slope();
    y1 = ClampI32(oy1 - TruncF(Diff(ox1, lo) * k));
    x1 = lo;
    if (ox2 <= hi) return 2;
    y2 = ClampI32(oy2 + TruncF(Diff(hi, ox2) * k));
    x2 = hi;
    return 2;
  }
  if (ox1 > hi) {
    if (ox2 > hi) return 0;
    const float k = slope();
    y1 = ClampI32(oy1 + TruncF(Diff(hi, ox1) * k));
    x1 = hi;
    if (ox2 >= lo) return 2;
    y2 = ClampI32(oy2 - TruncF(Diff(ox2, lo) * k));
    x2 = lo;
    return 2;
  }
  if (ox2 > hi) {
    y2 = ClampI32(oy2 + TruncF(Diff(hi, ox2) * slope()));
    x2 = hi;
    return 2;
  }
  if (ox2 < lo) {
    y2 = ClampI32(oy2 - TruncF(Diff(ox2, lo) * slope()));
    x2 = lo;
    return 2;
  }
  return 1;
}

// Relies on ownOutput_ being declared before output_, as members are initialised in declaration
// order.
PolygonClipper::PolygonClipper() : ownOutput_(std::make_unique<GeometryI>()), output_(ownOutput_.get()) {}

// Keeps only the address, so the geometry must outlive the clipper.
PolygonClipper::PolygonClipper(GeometryI& output) : output_(&output) {}

PolygonClipper::~PolygonClipper() = default;

void PolygonClipper::BeginRing() {
  for (bool& pending : firstPending_) pending = true;
}

void PolygonClipper::Emit(IntPoint p) {
  GeometryI& g = *output_;
  if (g.pointCount >= g.pointCapacity) {
    // Beyond the usual four points per input point: grow, or drop the point
    // when memory runs out.
    const int64_t wanted = std::max<int64_t>(16, int64_t{g.pointCapacity} * 2);
    if (wanted > INT32_MAX || !g.Reserve(int32_t(wanted), 0)) return;
  }
  g.points[g.pointCount++] = p;
}

// Each stage remembers its first and last point and hands what survives to the next. The first
// point is only stored; it is passed on when CloseRing feeds it in again as the end of the closing
// edge.
void PolygonClipper::ProcessPoint(IntPoint p, int stage) {
  bool inside = false;
  switch (stage) {
    // Points on the x2 or y2 side count as outside, but the crossing computed for them lies on
    // that side, so the outline still reaches it.
    case 0: inside = p.x < clipRect.x2; break;
    case 1: inside = p.y >= clipRect.y1; break;
    case 2: inside = p.x >= clipRect.x1; break;
    default: inside = p.y < clipRect.y2; break;
  }
  auto pass = [this, stage](IntPoint q) {
    if (stage < 3) {
      ProcessPoint(q, stage + 1);
    } else {
      Emit(q);
    }
  };
  if (firstPending_[stage]) {
    firstPoint_[stage] = p;
    firstPending_[stage] = false;
  } else {
    const IntPoint last = lastPoint_[stage];
    const bool lastInside = lastInside_[stage];
    if (inside && lastInside) {
      pass(p);
    } else if (inside) {
      // On entering, the crossing goes ahead of the point itself to keep the outline in order.
      pass(EdgeIntersection(last, p, stage));
      pass(p);
    } else if (lastInside) {
      pass(EdgeIntersection(last, p, stage));
    }
  }
  lastPoint_[stage] = p;
  lastInside_[stage] = inside;
}

void PolygonClipper::CloseRing(int fromStage) {
  // Stages close in ascending order because closing one can still send points to the next. A stage
  // that received nothing is still pending, so it merely stores the stale point and emits nothing.
  for (int k = fromStage; k < 4; ++k) ProcessPoint(firstPoint_[k], k);
}

IntPoint PolygonClipper::EdgeIntersection(IntPoint last, IntPoint p, int stage) const {
  if (stage == 0 || stage == 2) {
    const int32_t edgeX = stage == 0 ? clipRect.x2 : clipRect.x1;
    // Guards the division below. In the general case, (0, 0)-(20, 10) against an edge at x = 10
    // has k = 0.5 and gives (10, 5).
    if (p.x == last.x) return IntPoint{edgeX, last.y};
    const float k = Diff(p.y, last.y) / Diff(p.x, last.x);
    const float y = k * Diff(edgeX, last.x) + float(last.y);
    return IntPoint{edgeX, RoundHalfAwayI32(y)};
  }
  const int32_t edgeY = stage == 1 ? clipRect.y1 : clipRect.y2;
  if (p.y == last.y) return IntPoint{last.x, edgeY};
  const float k = Diff(p.x, last.x) / Diff(p.y, last.y);
  const float x = k * Diff(edgeY, last.y) + float(last.x);
  return IntPoint{RoundHalfAwayI32(x), edgeY};
}

void PolygonClipper::ClipRing(const IntPoint* points, int32_t n) {
  GeometryI& g = *output_;
  g.pointCount = 0;
  g.partCount = 0;
  if (points == nullptr || n < 2) return;
  // The result can be ignored because Emit grows the storage itself.
  ReserveFor(g, n, 0);
  BeginRing();
  for (int32_t i = 0; i < n; ++i) ProcessPoint(points[i], 0);
  CloseRing(0);
}

void PolygonClipper::ClipRings(const IntPoint* points, int32_t total, const int32_t* sizes, int32_t parts) {
  GeometryI& g = *output_;
  g.pointCount = 0;
  g.partCount = 0;
  if (points == nullptr || sizes == nullptr || total < 1 || parts < 1) return;
  ReserveFor(g, total, parts);
  int64_t offset = 0;
  for (int32_t j = 0; j < parts; ++j) {
    const int32_t size = sizes[j];
    // A bad size ends the work but keeps the rings already clipped.
    if (size < 0 || offset + size > total) break;
    const int32_t before = g.pointCount;
    BeginRing();
    for (int32_t i = 0; i < size; ++i) ProcessPoint(points[offset + i], 0);
    CloseRing(0);
    // Rings clipped away entirely get no part entry, so part indexes may not match those of the
    // input.
    if (g.pointCount > before) g.AddPart(g.pointCount - before);
    offset += size;
  }
}

void ClipPolylineToRect(const IntPoint* points, int32_t n) {
  GeometryI& g = g_scratchGeometry;
  g.pointCount = 0;
  g.partCount = 0;
  if (points == nullptr || n < 2 || !ReserveFor(g, n, n)) return;
  ClipRun(points, n, g_polygonClipper.clipRect, g);
}

void ClipMultiPolylineToRect(const IntPoint* points, int32_t total, const int32_t* sizes, int32_t parts) {
  // Without usable part sizes all points are taken as one line.
  if (parts < 2 || sizes == nullptr) {
    ClipPolylineToRect(points, total);
    return;
  }
  GeometryI& g = g_scratchGeometry;
  g.pointCount = 0;
  g.partCount = 0;
  if (points == nullptr || total < 2 || !ReserveFor(g, total, total)) return;
  int64_t offset = 0;
  for (int32_t j = 0; j < parts; ++j) {
    const int32_t size = sizes[j];
    // Sizes that run past the points would read beyond the caller's array.
    if (size < 0 || offset + size > total) break;
    if (size >= 2) ClipRun(points + offset, size, g_polygonClipper.clipRect, g);
    offset += size;
  }
}

void ClipPolygonToRect(const IntPoint* points, int32_t total, const int32_t* sizes, int32_t parts) {
  if (parts < 2 || sizes == nullptr) {
    g_polygonClipper.ClipRing(points, total);
  } else {
    g_polygonClipper.ClipRings(points, total, sizes, parts);
  }
}

}  // namespace Velmar
