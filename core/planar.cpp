/*
 * Decides on which side, inside or across what integer points lie, and builds label anchors, arcs
 * and offset lines from them. Point-in-ring and segment tests take their sides from SignOfDet2x2,
 * the latter through Orientation. A label point is the rounded centroid when that lies inside,
 * else a point picked by ScanAnchor. Offsetting builds up from OffsetPoint through OffsetJoin at
 * each bend to OffsetPolyline, which strings the results together. Coordinate differences are
 * taken in 64 bits or in double, so 32-bit extremes do not overflow. The scratch vectors are per
 * thread and cleared before each use.
 */
#include "core/planar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/geodesy.h"
#include "core/rounding.h"

namespace Velmar {

namespace {

// Far more than whole-number entries below 2^53 ever need; only pathological
// fractional entries could come near it.
constexpr int kMaxReductionSteps = 4096;

// NaN fails both comparisons and gives 0.
int SignOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

int32_t ClampI32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// c + rounded(v), kept in the 32-bit range.
int32_t AddRounded(int32_t c, double v) { return ClampI32(int64_t{c} + RoundHalfAwayI32(v)); }

// The offset is negated for the far end of a segment; the one distance
// without a negative counterpart moves in by a unit.
int32_t Negatable(int32_t d) { return d == INT32_MIN ? -INT32_MAX : d; }

bool InBox(IntPoint p, IntPoint a, IntPoint b) {
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

// Reads points[0] before anything else, so n must be at least 1; the callers rule out empty input
// first.
RectI BoundsOf(const IntPoint* points, int64_t n) {
  RectI box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int64_t i = 1; i < n; ++i) {
    box.left = std::min(box.left, points[i].x);
    box.right = std::max(box.right, points[i].x);
    box.top = std::min(box.top, points[i].y);
    box.bottom = std::max(box.bottom, points[i].y);
  }
  return box;
}

int64_t LargerSide(const RectI& box) { return std::max(int64_t{box.right} - box.left, int64_t{box.bottom} - box.top); }

struct Ring {
  const IntPoint* points;
  int64_t count;
};

// The anchor on a scan line through the box's centre across its shorter side:
// the midpoint of the crossing pair nearest the centre.
IntPoint ScanAnchor(const RectI& box, const Ring* rings, size_t ringCount) {
  const int64_t w = int64_t{box.right} - box.left;
  const int64_t h = int64_t{box.bottom} - box.top;
  const IntPoint centre{int32_t(box.left + w / 2), int32_t(box.top + h / 2)};
  // A box less than 2 units wide or high has no whole coordinate strictly between its sides, so no
  // scan could do better than the centre.
  if (w < 2 || h < 2) return centre;

  // Scanning across the shorter side: a box 10 wide and 40 high is cut by a horizontal line at
  // half its height.
  const bool horizontal = w < h;  // the line y = centre.y, crossings in x
  const double s = horizontal ? centre.y : centre.x;
  thread_local std::vector<int64_t> crossings;
  crossings.clear();
  for (size_t r = 0; r < ringCount; ++r) {
    const Ring& ring = rings[r];
    for (int64_t i = 0; i < ring.count; ++i) {
      const IntPoint& u = ring.points[i];
      const IntPoint& v = ring.points[(i + 1) % ring.count];
      double a = horizontal ? u.y : u.x;
      double p = horizontal ? u.x : u.y;
      double b = horizontal ? v.y : v.x;
      double q = horizontal ? v.x : v.y;
      // Orders the ends so that a <= b along the scan axis; p and q are the matching positions
      // along the line and must be swapped with them.
      if (a > b) {
        std::swap(a, b);
        std::swap(p, q);
      }
      // An edge parallel to the line has no single crossing and would divide by zero below. One
      // lying on the line adds both its ends, which leaves the even-odd pairing intact.
      if (a == b) {
        if (a == s && p != q) {
          crossings.push_back(int64_t(p));
          crossings.push_back(int64_t(q));
        }
        continue;
      }
      // The range is half open, so a vertex on the line where the ring passes through counts once,
      // while a peak touching the line counts twice or not at all.
      if (a <= s && s < b) crossings.push_back(int64_t(std::trunc(p + (q - p) * (s - a) / (b - a) + 0.5)));
    }
  }
  if (crossings.size() < 2) return centre;
  // Once sorted, crossings 0-1, 2-3 and so on bound the stretches inside. All rings share one
  // list, so a hole splits a stretch. With crossings 0, 3, 7, 10 and the centre at 5, the
  // midpoints are 1 and 8; their gaps are 4 and 3, so 8 wins.
  std::sort(crossings.begin(), crossings.end());
  const int64_t along = horizontal ? centre.x : centre.y;
  int64_t best = 0;
  int64_t bestGap = -1;
  for (size_t j = 0; j + 1 < crossings.size(); j += 2) {
    const int64_t mid = (crossings[j] + crossings[j + 1]) / 2;
    const int64_t gap = std::llabs(mid - along);
    if (bestGap < 0 || gap < bestGap) {
      best = mid;
      bestGap = gap;
    }
  }
  return horizontal ? IntPoint{ClampI32(best), centre.y} : IntPoint{centre.x, ClampI32(best)};
}

}  // namespace

// Works by a Euclid-like reduction of the two rows, with s carrying the sign changes made on the
// way. For (3, 2) and (7, 5), taking twice the first row from the second leaves (1, 1); taking
// three times that from the first leaves (0, -1), and the negative y1 settles the answer as 1,
// matching 15 - 14.
int SignOfDet2x2(double x1, double y1, double x2, double y2) {
  // Infinities and NaN cannot be reduced, so the products are formed directly; a NaN result comes
  // out as 0.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
    return SignOf(x1 * y2 - y1 * x2);
  }
  // The product x1*y2 is zero here, so the sign is that of -y1*x2 alone.
  if (x1 == 0 || y2 == 0) {
    if (y1 == 0 || x2 == 0) return 0;
    return (y1 > 0) == (x2 > 0) ? -1 : 1;
  }
  if (y1 == 0 || x2 == 0) return (x1 > 0) == (y2 > 0) ? 1 : -1;

  // Bring both rows to 0 < y1 <= y2, then both x positive with x1 <= x2.
  int s = 1;
  // Negating a row, or swapping the two, flips the determinant's sign, so each such change flips s
  // as well.
  if (y1 < 0) {
    x1 = -x1;
    y1 = -y1;
    s = -s;
  }
  if (y2 < 0) {
    x2 = -x2;
    y2 = -y2;
    s = -s;
  }
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    s = -s;
  }
  // With 0 < y1 <= y2, an x1 that is positive and larger than x2 already makes x1*y2 the larger
  // product. The negative branch mirrors this and then negates both x values, so that the loop
  // starts with 0 < x1 <= x2.
  if (x1 > 0) {
    if (x2 <= 0 || x1 > x2) return s;
  } else {
    if (x2 > 0) return -s;
    if (x1 < x2) return -s;
    x1 = -x1;
    x2 = -x2;
    s = -s;
  }

  // Each step subtracts a whole multiple of one row from the other, which
  // keeps the determinant and, on whole numbers, stays exact.
  for (int step = 0; step < kMaxReductionSteps; ++step) {
    double k = std::floor(x2 / x1);
    x2 -= k * x1;
    y2 -= k * y1;
    // Now 0 <= x2 < x1. A negative y2 makes the determinant negative, and a y2 above y1 makes it
    // positive, so both cases end without a product.
    if (y2 < 0) return -s;
    if (y2 > y1) return s;
    // Compares each remainder with half of the first row. If one is below half and the other
    // above, the sign is known. If both are at least half, the second row is replaced by its
    // difference from the first, which flips the sign. Either way the remainders end up at most
    // half as large, which makes the loop converge quickly.
    if (x1 > 2 * x2) {
      if (y1 < 2 * y2) return s;
    } else {
      if (y1 > 2 * y2) return -s;
      x2 = x1 - x2;
      y2 = y1 - y2;
      s = -s;
    }
    if (y2 == 0) return x2 == 0 ? 0 : -s;
    if (x2 == 0) return s;

    // The same step with the rows exchanged, so the signs returned are the opposite ones.
    k = std::floor(x1 / x2);
    x1 -= k * x2;
    y1 -= k * y2;
    if (y1 < 0) return s;
    if (y1 > y2) return -s;
    if (x2 > 2 * x1) {
      if (y2 < 2 * y1) return -s;
    } else {
      if (y2 > 2 * y1) return s;
      x1 = x2 - x1;
      y1 = y2 - y1;
      s = -s;
    }
    if (y1 == 0) return x1 == 0 ? 0 : s;
    if (x1 == 0) return -s;
  }
  // Reached only when the step limit runs out; the reduced rows are then multiplied out directly.
  return s * SignOf(x1 * y2 - y1 * x2);
}

// Measures q from p2 rather than p1, which leaves the determinant unchanged because the two
// vectors differ by p2 - p1. Each difference fits in 33 bits and so is exact in a double. For (0,
// 0), (10, 0) and q = (5, 3) the determinant is 10*3 - 0*(-5) = 30, giving 1.
int Orientation(IntPoint p1, IntPoint p2, IntPoint q) {
  return SignOfDet2x2(double(int64_t{p2.x} - p1.x), double(int64_t{p2.y} - p1.y), double(int64_t{q.x} - p2.x),
                      double(int64_t{q.y} - p2.y));
}

// Counts the edges crossed by a ray from (x, y) towards +x; an odd count means inside. Any point
// found on the boundary returns false at once.
bool PointInPolygon(const IntPoint* ring, int32_t n, double x, double y) {
  if (ring == nullptr || n < 1) return false;
  const bool closed = n > 1 && ring[0] == ring[n - 1];
  int64_t crossings = 0;
  for (int32_t i = 1; i <= n; ++i) {
    IntPoint p1, p2;
    if (i < n) {
      p1 = ring[i];
      p2 = ring[i - 1];
    } else {
      // A repeated closing point already supplied the last edge, so the wrap-around edge would
      // have no length.
      if (closed) continue;
      p1 = ring[0];
      p2 = ring[n - 1];
    }
    if (p1.x < x && p2.x < x) continue;
    // Testing p2 alone is enough, since over the whole loop p2 takes the position of every vertex.
    if (p2.x == x && p2.y == y) return false;
    if (p1.y == y && p2.y == y) {
      if (std::min(p1.x, p2.x) <= x && x <= std::max(p1.x, p2.x)) return false;
      continue;
    }
    // One end must be strictly above y and the other at or below it, so a vertex at the ray's
    // height is not counted for both edges of a boundary passing through it.
    if ((p1.y > y && p2.y <= y) || (p2.y > y && p1.y <= y)) {
      int s = SignOfDet2x2(p1.x - x, p1.y - y, p2.x - x, p2.y - y);
      if (s == 0) return false;
      // The determinant's sign depends on the edge's direction; after this flip, positive means
      // the crossing lies to the right of the point.
      if (p2.y < p1.y) s = -s;
      if (s > 0) ++crossings;
    }
  }
  return (crossings & 1) != 0;
}

int SegmentIntersection(IntPoint p1, IntPoint p2, IntPoint q1, IntPoint q2) {
  // Besides being quick, the box test rejects segments on parallel or common lines whose extents
  // are apart.
  if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
      std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y)) {
    return 0;
  }
  const int a = Orientation(p1, p2, q1);
  const int b = Orientation(p1, p2, q2);
  if ((a > 0 && b > 0) || (a < 0 && b < 0)) return 0;
  const int c = Orientation(q1, q2, p1);
  const int d = Orientation(q1, q2, p2);
  if ((c > 0 && d > 0) || (c < 0 && d < 0)) return 0;
  // Neither segment lies strictly to one side of the other, and they are not on one line, so they
  // meet in a single point.
  if (a != 0 || b != 0 || c != 0 || d != 0) return 1;

  // Collinear: a common stretch, one shared end point, or nothing.
  const bool q1InP = InBox(q1, p1, p2);
  const bool q2InP = InBox(q2, p1, p2);
  const bool p1InQ = InBox(p1, q1, q2);
  const bool p2InQ = InBox(p2, q1, q2);
  if ((q1InP && q2InP) || (p1InQ && p2InQ)) return 2;
  if (q1InP && p1InQ) return q1 == p1 && !q2InP && !p2InQ ? 1 : 2;
  // For (0,0)-(5,0) and (5,0)-(9,0), q1 equals p2 and q2 is outside, so they only touch: 1. If the
  // second segment began at (3,0), the ends would differ and the result would be 2.
  if (q1InP && p2InQ) return q1 == p2 && !q2InP ? 1 : 2;
  if (q2InP && p1InQ) return q2 == p1 && !q1InP && !p2InQ ? 1 : 2;
  if (q2InP && p2InQ) return q2 == p2 && !q1InP ? 1 : 2;
  return 0;
}

bool RectIntersectsQuad(const RectI& rect, const IntPoint quad[4]) {
  const double left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  for (int i = 0; i < 4; ++i) {
    const IntPoint& p = quad[i];
    if (p.x >= rect.left && p.x <= rect.right && p.y >= rect.top && p.y <= rect.bottom) return true;
  }
  // A quadrilateral whose fourth point repeats the first is a triangle; its closing edge would
  // have no length.
  const int edges = quad[3] == quad[0] ? 3 : 4;
  for (int i = 0; i < edges; ++i) {
    const IntPoint& a = quad[i];
    const IntPoint& b = quad[(i + 1) % 4];
    if ((a.x <= rect.left && b.x <= rect.left) || (a.x >= rect.right && b.x >= rect.right) ||
        (a.y <= rect.top && b.y <= rect.top) || (a.y >= rect.bottom && b.y >= rect.bottom)) {
      continue;
    }
    // The edge was not skipped and has no end in the rectangle, so being parallel to an axis it
    // must run right through. Returning here also keeps k finite and non-zero for the divisions
    // below.
    if (a.x == b.x || a.y == b.y) return true;
    // Tests the edge's whole line, which suffices because edges entirely beyond one side were
    // skipped. With a rectangle from 0 to 10 both ways, the edge (-5, 3)-(15, 8) has k = 0.25 and
    // meets the left side at y = 4.25, a hit.
    const double k = (double(b.y) - a.y) / (double(b.x) - a.x);
    const double yAtLeft = a.y + k * (left - a.x);
    const double yAtRight = a.y + k * (right - a.x);
    const double xAtTop = a.x + (top - a.y) / k;
    const double xAtBottom = a.x + (bottom - a.y) / k;
    if ((yAtLeft > top && yAtLeft < bottom) || (yAtRight > top && yAtRight < bottom) ||
        (xAtTop > left && xAtTop < right) || (xAtBottom > left && xAtBottom < right)) {
      return true;
    }
  }
  const double cornersX[4] = {left, right, right, left};
  const double cornersY[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i) {
    // No edge was found crossing, so what remains is a rectangle enclosed by the quadrilateral.
    if (PointInPolygon(quad, 4, cornersX[i], cornersY[i])) return true;
  }
  return false;
}

// Projects p onto the line without clamping t, so foot and distance refer to the endless line even
// when the result is -1 or 1. For a = (0, 0), b = (10, 0), p = (3, 4), t is 0.3, the foot (3, 0)
// and the distance -4.
int DistanceToSegment(PointD p, PointD a, PointD b, double& distance, PointD& foot) {
  if (std::fabs(b.x - a.x) <= 1e-6 && std::fabs(b.y - a.y) <= 1e-6) {
    distance = std::hypot(p.x - a.x, p.y - a.y);
    foot = a;
    return -1;
  }
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  foot = PointD(a.x + t * dx, a.y + t * dy);
  distance = std::hypot(p.x - foot.x, p.y - foot.y);
  if (distance > 0 && (p.y - a.y) * dx - (p.x - a.x) * dy > 0) distance = -distance;
  if (t <= 0) return -1;
  if (t >= 1) return 1;
  return 0;
}

IntPoint PolylineMidpoint(const IntPoint* points, int32_t n) {
  if (points == nullptr || n <= 0) return IntPoint{};
  if (n == 1) return points[0];
  auto segmentLength = [points](int32_t i) {
    return std::hypot(double(points[i + 1].x) - points[i].x, double(points[i + 1].y) - points[i].y);
  };
  double total = 0;
  for (int32_t i = 0; i + 1 < n; ++i) total += segmentLength(i);
  const double half = total * 0.5;
  double sum = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double len = segmentLength(i);
    // For (0,0), (10,0), (10,30) half the length is 20. The first segment reaches only 10, so t =
    // 10/30 on the second gives (10, 10).
    if (sum + len >= half) {
      // Also covers points that all coincide, where len is 0 and the division below would fail.
      if (len < 1) return points[i];
      const double t = (half - sum) / len;
      const IntPoint& p = points[i];
      const IntPoint& q = points[i + 1];
      return IntPoint{RoundHalfAwayI32(p.x + (double(q.x) - p.x) * t), RoundHalfAwayI32(p.y + (double(q.y) - p.y) * t)};
    }
    sum += len;
  }
  return points[0];
}

IntPoint PolygonLabelPoint(const IntPoint* ring, int32_t n, RectI& box) {
  box = RectI{};
  if (ring == nullptr || n <= 0) return IntPoint{};
  box = BoundsOf(ring, n);
  double area2 = 0, cx = 0, cy = 0;
  for (int32_t i = 0; i < n; ++i) {
    const IntPoint& p = ring[i];
    const IntPoint& q = ring[i + 1 < n ? i + 1 : 0];
    // Shoelace terms: their sum is twice the signed area. The centroid sums carry the same sign,
    // so the winding direction cancels in the division. A repeated closing point adds zero.
    const double t = double(p.x) * q.y - double(q.x) * p.y;
    area2 += t;
    cx += (double(p.x) + q.x) * t;
    cy += (double(p.y) + q.y) * t;
  }
  const double area = area2 / 2;
  // A ring with no area would divide by zero; its points are treated as an open line instead.
  if (std::fabs(area) <= 1e-6) return PolylineMidpoint(ring, n);
  const IntPoint centroid{RoundHalfAwayI32(cx / (6 * area)), RoundHalfAwayI32(cy / (6 * area))};
  // The rounded point is tested, not the exact centroid, since rounding can push it out of a
  // narrow ring.
  if (PointInPolygon(ring, n, centroid.x, centroid.y)) return centroid;
  const Ring whole{ring, n};
  return ScanAnchor(box, &whole, 1);
}

IntPoint MultiPolygonLabelPoint(const int32_t* sizes, int32_t parts, const IntPoint* points, RectI& box) {
  box = RectI{};
  if (points == nullptr || sizes == nullptr || parts <= 0) return IntPoint{};
  thread_local std::vector<Ring> rings;
  rings.clear();
  int64_t offset = 0;
  for (int32_t j = 0; j < parts; ++j) {
    // An empty part abandons the whole result; box then keeps the largest part's box found so far.
    if (sizes[j] <= 0) return IntPoint{};
    const RectI partBox = BoundsOf(points + offset, sizes[j]);
    // The strict comparison keeps the earlier part when sizes are equal.
    if (LargerSide(partBox) > LargerSide(box)) box = partBox;
    rings.push_back(Ring{points + offset, sizes[j]});
    offset += sizes[j];
  }
  // All rings are scanned, not just the one that supplied the box, so holes are left out of the
  // stretches.
  return ScanAnchor(box, rings.data(), rings.size());
}

RectI PointsBounds(std::span<const IntPoint> points) {
  if (points.empty()) return RectI{};
  return BoundsOf(points.data(), int64_t(points.size()));
}

int32_t AppendArc(int32_t cx, int32_t cy, double radius, double startDeg, double sweepDeg, int32_t steps,
                  std::vector<int32_t>& out) {
  // A count of 0 would divide by zero.
  if (steps < 1) steps = 1;
  const double sweep = std::clamp(sweepDeg, -360.0, 360.0);
  const double step = sweep / steps;
  double angle = startDeg;
  IntPoint last{};
  IntPoint computed{};
  int32_t appended = 0;
  // The 64-bit counter lets the loop end even when steps is INT32_MAX. For radius 10 around (0,
  // 0), a 90 degree sweep in 2 steps gives (10, 0), (7, 7), (0, 10).
  for (int64_t i = 0; i <= steps; ++i) {
    double s = 0, c = 1;
    SinCosDeg(angle, s, c);
    computed = IntPoint{AddRounded(cx, radius * c), AddRounded(cy, radius * s)};
    if (i == 0 || computed != last) {
      out.push_back(computed.x);
      out.push_back(computed.y);
      last = computed;
      ++appended;
    }
    angle += step;
  }
  // Everything rounded to one point, as with radius 0; it is repeated so that the result still has
  // two ends.
  if (appended == 1) {
    out.push_back(computed.x);
    out.push_back(computed.y);
    ++appended;
  }
  return appended;
}

void OffsetPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t d, int32_t& outX, int32_t& outY) {
  // The y difference is reversed to turn screen coordinates into a y-up angle, so adding a quarter
  // turn points left. From (0, 0) towards (10, 0) with d = 3 the result is (0, -3). Coinciding
  // points count as heading towards +x.
  double theta = std::atan2(double(y0) - y1, double(x1) - x0);
  if (theta < 0) theta += kTwoPi;
  theta += kHalfPi;
  outX = RoundHalfAwayI32(x0 + d * std::cos(theta));
  outY = RoundHalfAwayI32(y0 - d * std::sin(theta));
}

namespace {

IntPoint Offset(IntPoint from, IntPoint towards, int32_t d) {
  IntPoint r;
  OffsetPoint(from.x, from.y, towards.x, towards.y, d, r.x, r.y);
  return r;
}

}  // namespace

int OffsetJoin(IntPoint a, IntPoint b, IntPoint c, int32_t d, IntPoint& out1, IntPoint& out2) {
  d = Negatable(d);
  double alpha1 = std::atan2(double(b.y) - a.y, double(a.x) - b.x);
  if (alpha1 < 0) alpha1 += kTwoPi;
  double alpha2 = std::atan2(double(b.y) - c.y, double(c.x) - b.x);
  if (alpha2 < 0) alpha2 += kTwoPi;
  const double mu = (alpha1 + alpha2) / 2;
  // Equals minus the sine of half the angle between the two arms, so dividing d by it gives the
  // signed mitre length along the bisector mu.
  const double cosHalf = std::cos(mu - alpha1 + kHalfPi);
  const int turn = SignOfDet2x2(double(int64_t{b.x} - a.x), double(int64_t{b.y} - a.y), double(int64_t{c.x} - b.x),
                                double(int64_t{c.y} - b.y));

  // The offset lies on the outer side of the bend, or the path is straight. For (0,0), (10,0),
  // (10,10) and d = 3, cosHalf is about -0.707 and r about -4.24, which puts the mitre at (13,
  // -3).
  if (int64_t{turn} * d >= 0) {
    // Arms less than 60 degrees apart would need a mitre longer than twice d, so the corner is cut
    // into two points. This also keeps the divisor away from zero when the path doubles back.
    if (std::fabs(cosHalf) < 0.5) {
      out1 = Offset(b, a, -d);
      out2 = Offset(b, c, d);
      return 2;
    }
    const double r = d / cosHalf;
    out1 = IntPoint{RoundHalfAwayI32(b.x + r * std::cos(mu)), RoundHalfAwayI32(b.y - r * std::sin(mu))};
    return 1;
  }

  // Inner side: where the two offset segments cross.
  const IntPoint p1 = Offset(a, b, d);
  const IntPoint p2 = Offset(b, a, -d);
  const IntPoint p3 = Offset(b, c, d);
  const IntPoint p4 = Offset(c, b, -d);
  if (SegmentIntersection(p1, p2, p3, p4) == 1) {
    const double rx = double(p2.x) - p1.x, ry = double(p2.y) - p1.y;
    const double sx = double(p4.x) - p3.x, sy = double(p4.y) - p3.y;
    const double denom = rx * sy - ry * sx;
    // A crossing count of 1 can also mean two segments on one line touching at an end; they have
    // no unique solution here and drop to the two-point result.
    if (denom != 0) {
      const double t = ((double(p3.x) - p1.x) * sy - (double(p3.y) - p1.y) * sx) / denom;
      out1 = IntPoint{RoundHalfAwayI32(p1.x + t * rx), RoundHalfAwayI32(p1.y + t * ry)};
      return 1;
    }
  }
  out1 = p2;
  out2 = p3;
  return 2;
}

int32_t OffsetPolyline(const IntPoint* points, int32_t n, int32_t d, std::vector<int32_t>& out,
                       std::vector<int32_t>& parts) {
  out.clear();
  parts.clear();
  if (points == nullptr || n < 2) return 0;
  d = Negatable(d);
  if (d == 0) {
    out.reserve(size_t(n) * 2);
    for (int32_t i = 0; i < n; ++i) {
      out.push_back(points[i].x);
      out.push_back(points[i].y);
    }
    return n;
  }

  thread_local std::vector<int32_t> kept;
  kept.clear();
  kept.push_back(0);
  for (int32_t i = 1; i < n; ++i) {
    // Drops consecutive repeats, because a segment without length has no direction to offset from.
    if (points[i] != points[kept.back()]) kept.push_back(i);
  }
  const size_t k = kept.size();
  if (k < 2) return 0;
  auto at = [&](size_t j) { return points[kept[j]]; };
  auto append = [&out](IntPoint p) {
    out.push_back(p.x);
    out.push_back(p.y);
  };

  bool closed = at(0) == at(k - 1);
  IntPoint j1, j2;
  if (closed) {
    // Closed implies at least three kept points (the last repeats the first).
    if (OffsetJoin(at(k - 2), at(0), at(1), d, j1, j2) == 1) {
      append(j1);
    } else {
      // A bevel at the starting vertex leaves the outline open there: it begins with j2, and the
      // end point appended last supplies the bevel's other point.
      append(j2);
      closed = false;
    }
  } else {
    append(Offset(at(0), at(1), d));
  }

  int32_t count = 1;
  int32_t runStart = 0;
  for (size_t j = 1; j + 1 < k; ++j) {
    const int got = OffsetJoin(at(j - 1), at(j), at(j + 1), d, j1, j2);
    append(j1);
    if (got == 2) {
      append(j2);
      // j1 ends the current piece and j2 starts the next. For three points with a bevel at the
      // middle one, count is 1 here, so the first piece has 2 points, the next starts at index 2,
      // and the final total of 4 leaves 2 for it.
      parts.push_back(count - runStart + 1);
      runStart = count + 1;
    }
    count += got;
  }
  if (closed) {
    out.push_back(out[0]);
    out.push_back(out[1]);
  } else {
    // Seen from the far end the direction is reversed, so d changes sign to stay on the same side.
    append(Offset(at(k - 1), at(k - 2), -d));
  }
  ++count;
  if (runStart > 0) parts.push_back(count - runStart);
  return count;
}

}  // namespace Velmar
