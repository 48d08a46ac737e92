#include "core/planar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Velmar {
namespace {

int Sign128(__int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

TEST(PlanarTest, SignOfDet2x2IsExactWhereProductsCancel) {
  EXPECT_EQ(SignOfDet2x2(1, 2, 2, 4), 0);
  // In doubles 134217729 * 134217729 and 134217728 * 134217730 both round to
  // 2^54 + 2^28, yet the determinant is 1.
  EXPECT_EQ(SignOfDet2x2(134217729, 134217728, 134217730, 134217729), 1);
  EXPECT_EQ(SignOfDet2x2(134217730, 134217729, 134217729, 134217728), -1);
  EXPECT_EQ(SignOfDet2x2(0, 5, 3, 0), -1);
  EXPECT_EQ(SignOfDet2x2(0, -5, 3, 7), 1);
  EXPECT_EQ(SignOfDet2x2(2, 0, 9, 3), 1);
  EXPECT_EQ(SignOfDet2x2(-2, 0, 9, 3), -1);
  EXPECT_EQ(SignOfDet2x2(0, 0, 9, 3), 0);
  EXPECT_EQ(SignOfDet2x2(0.5, 0.25, 1, 0.5), 0);  // fractional entries
  EXPECT_EQ(SignOfDet2x2(0.5, 0.25, 1, 0.75), 1);
  EXPECT_EQ(SignOfDet2x2(INFINITY, 1, 1, 1), 1);  // non-finite entries end at once
  EXPECT_EQ(SignOfDet2x2(NAN, 1, 1, 1), 0);
}

TEST(PlanarTest, SignOfDet2x2AgreesWithWideIntegers) {
  std::mt19937_64 rng(20240611);
  // Magnitudes up to 2^52, mixing huge, small and near-equal entries.
  auto entry = [&rng]() -> int64_t {
    const int64_t limit = int64_t{1} << 52;
    switch (rng() % 4) {
      case 0: return int64_t(rng() % (2 * limit + 1)) - limit;
      case 1: return int64_t(rng() % 2001) - 1000;
      case 2: return (rng() & 1 ? 1 : -1) * (limit - int64_t(rng() % 3));
      default: return int64_t(rng() % (int64_t{1} << 33)) - (int64_t{1} << 32);
    }
  };
  for (int i = 0; i < 200000; ++i) {
    int64_t x1 = entry(), y1 = entry(), x2 = entry(), y2 = entry();
    if (rng() % 8 == 0) {  // exactly or nearly dependent rows
      const int64_t k = int64_t(rng() % 7) - 3;
      x2 = x1 * k + int64_t(rng() % 3) - 1;
      y2 = y1 * k + int64_t(rng() % 3) - 1;
      if (std::llabs(x2) > (int64_t{1} << 52) || std::llabs(y2) > (int64_t{1} << 52)) continue;
    }
    const __int128 det = __int128{x1} * y2 - __int128{y1} * x2;
    ASSERT_EQ(SignOfDet2x2(double(x1), double(y1), double(x2), double(y2)), Sign128(det))
        << x1 << " " << y1 << " " << x2 << " " << y2;
  }
}

TEST(PlanarTest, OrientationAgreesWithWideIntegersOverTheWholeRange) {
  std::mt19937 rng(7);
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  auto coord = [&]() -> int32_t {
    switch (rng() % 3) {
      case 0: return extremes[rng() % 7];
      case 1: return int32_t(rng());
      default: return int32_t(rng() % 64) - 32;
    }
  };
  for (int i = 0; i < 300000; ++i) {
    const IntPoint p1{coord(), coord()}, p2{coord(), coord()};
    IntPoint q{coord(), coord()};
    if (i % 5 == 0) {  // on or next to the line through p1 and p2
      const int64_t t = int64_t(rng() % 5) - 2;
      const int64_t qx = p1.x + t * (int64_t{p2.x} - p1.x) + int64_t(rng() % 3) - 1;
      const int64_t qy = p1.y + t * (int64_t{p2.y} - p1.y);
      if (qx < INT32_MIN || qx > INT32_MAX || qy < INT32_MIN || qy > INT32_MAX) continue;
      q = IntPoint{int32_t(qx), int32_t(qy)};
    }
    const __int128 ax = int64_t{p2.x} - p1.x, ay = int64_t{p2.y} - p1.y;
    const __int128 bx = int64_t{q.x} - p2.x, by = int64_t{q.y} - p2.y;
    ASSERT_EQ(Orientation(p1, p2, q), Sign128(ax * by - ay * bx))
        << p1.x << "," << p1.y << " " << p2.x << "," << p2.y << " " << q.x << "," << q.y;
  }
}

TEST(PlanarTest, PointInPolygonBoundaryIsOutside) {
  const IntPoint open[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const IntPoint closed[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {5, 5, true},  {0.5, 9.5, true}, {5, 0, false},  {10, 5, false},   {0, 0, false},      {10, 10, false},
      {0, 7, false}, {11, 5, false},   {-1, 5, false}, {5, 10.5, false}, {5, -0.001, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointInPolygon(open, 4, c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(PointInPolygon(closed, 5, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  // A concave ring: the notch is outside.
  const IntPoint u[] = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  EXPECT_FALSE(PointInPolygon(u, 8, 15, 20));
  EXPECT_TRUE(PointInPolygon(u, 8, 25, 20));
  EXPECT_TRUE(PointInPolygon(u, 8, 15, 5));
  EXPECT_FALSE(PointInPolygon(u, 0, 1, 1));
}

TEST(PlanarTest, SegmentIntersectionCases) {
  struct Case {
    IntPoint p1, p2, q1, q2;
    int expected;
  };
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 1},  // crossing
      {{0, 0}, {10, 0}, {10, 0}, {10, 10}, 1},  // shared end point
      {{0, 0}, {10, 0}, {5, 0}, {5, 10}, 1},    // T
      {{0, 0}, {10, 0}, {5, 0}, {15, 0}, 2},    // overlapping collinear
      {{0, 0}, {10, 0}, {2, 0}, {3, 0}, 2},     // contained
      {{0, 0}, {10, 0}, {10, 0}, {20, 0}, 1},   // collinear, end to end
      {{0, 0}, {10, 0}, {20, 0}, {10, 0}, 1},   // the same, reversed
      {{10, 0}, {0, 0}, {-5, 0}, {0, 0}, 1},
      {{0, 0}, {10, 0}, {11, 0}, {20, 0}, 0},   // collinear, apart
      {{0, 0}, {10, 0}, {0, 5}, {10, 5}, 0},    // parallel
      {{0, 0}, {10, 10}, {5, 6}, {10, 20}, 0},  // boxes overlap, no contact
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, 1},
      {{0, 0}, {2147483646, 2147483647}, {1073741823, 1073741824}, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentIntersection(c.p1, c.p2, c.q1, c.q2), c.expected)
        << c.p1.x << "," << c.p1.y << " " << c.p2.x << "," << c.p2.y << " / " << c.q1.x << "," << c.q1.y << " "
        << c.q2.x << "," << c.q2.y;
  }
}

TEST(PlanarTest, RectIntersectsQuad) {
  const RectI rect{0, 0, 10, 10};
  const IntPoint cornerInside[4] = {{5, 5}, {20, 5}, {20, 20}, {5, 20}};
  const IntPoint touching[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const IntPoint band[4] = {{-5, 4}, {4, -5}, {15, 6}, {6, 15}};  // crosses, no corner inside
  const IntPoint around[4] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
  const IntPoint away[4] = {{20, 20}, {30, 20}, {30, 30}, {20, 30}};
  const IntPoint diagonalNear[4] = {{11, 30}, {30, 11}, {40, 40}, {11, 30}};  // triangle
  const IntPoint slab[4] = {{-5, 3}, {15, 3}, {15, 7}, {-5, 7}};              // horizontal edges cross
  EXPECT_TRUE(RectIntersectsQuad(rect, cornerInside));
  EXPECT_TRUE(RectIntersectsQuad(rect, touching));
  EXPECT_TRUE(RectIntersectsQuad(rect, band));
  EXPECT_TRUE(RectIntersectsQuad(rect, around));
  EXPECT_TRUE(RectIntersectsQuad(rect, slab));
  EXPECT_FALSE(RectIntersectsQuad(rect, away));
  EXPECT_FALSE(RectIntersectsQuad(rect, diagonalNear));
}

TEST(PlanarTest, DistanceToSegment) {
  double d = 0;
  PointD foot;
  EXPECT_EQ(DistanceToSegment(PointD(5, 5), PointD(0, 0), PointD(10, 0), d, foot), 0);
  EXPECT_DOUBLE_EQ(d, -5);  // one side negative
  EXPECT_EQ(foot, PointD(5, 0));
  EXPECT_EQ(DistanceToSegment(PointD(5, -5), PointD(0, 0), PointD(10, 0), d, foot), 0);
  EXPECT_DOUBLE_EQ(d, 5);
  EXPECT_EQ(DistanceToSegment(PointD(15, 3), PointD(0, 0), PointD(10, 0), d, foot), 1);
  EXPECT_EQ(foot, PointD(15, 0));  // beyond b on the line
  EXPECT_DOUBLE_EQ(std::fabs(d), 3);
  EXPECT_EQ(DistanceToSegment(PointD(-1, 0), PointD(0, 0), PointD(10, 0), d, foot), -1);
  EXPECT_EQ(DistanceToSegment(PointD(3, 4), PointD(0, 0), PointD(0, 0), d, foot), -1);
  EXPECT_DOUBLE_EQ(d, 5);
  EXPECT_EQ(foot, PointD(0, 0));
}

TEST(PlanarTest, PolylineMidpoint) {
  const IntPoint line[] = {{0, 0}, {10, 0}};
  EXPECT_EQ(PolylineMidpoint(line, 2), (IntPoint{5, 0}));
  EXPECT_EQ(PolylineMidpoint(line, 1), (IntPoint{0, 0}));
  EXPECT_EQ(PolylineMidpoint(line + 1, 1), (IntPoint{10, 0}));
  EXPECT_EQ(PolylineMidpoint(nullptr, 3), (IntPoint{0, 0}));
  const IntPoint bent[] = {{0, 0}, {0, 30}, {10, 30}};  // length 40: half at (0, 20)
  EXPECT_EQ(PolylineMidpoint(bent, 3), (IntPoint{0, 20}));
  const IntPoint tiny[] = {{4, 4}, {4, 4}, {4, 4}};
  EXPECT_EQ(PolylineMidpoint(tiny, 3), (IntPoint{4, 4}));
}

TEST(PlanarTest, PolygonLabelPoint) {
  RectI box;
  const IntPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(PolygonLabelPoint(square, 4, box), (IntPoint{5, 5}));
  EXPECT_EQ(box, (RectI{0, 0, 10, 10}));
  const IntPoint triangle[] = {{0, 0}, {30, 0}, {0, 30}};
  EXPECT_EQ(PolygonLabelPoint(triangle, 3, box), (IntPoint{10, 10}));

  // The U's centroid (15, 14) lies in the notch; the vertical scan through
  // x = 15 crosses at 0 and 10.
  const IntPoint u[] = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  EXPECT_EQ(PolygonLabelPoint(u, 8, box), (IntPoint{15, 5}));
  EXPECT_EQ(box, (RectI{0, 0, 30, 30}));
  // A C wider than tall: the vertical scan through x = 30 crosses at 0, 10,
  // 20 and 30; both pair midpoints lie 10 from the centre and the first wins.
  const IntPoint c[] = {{0, 0}, {60, 0}, {60, 10}, {20, 10}, {20, 20}, {60, 20}, {60, 30}, {0, 30}};
  EXPECT_EQ(PolygonLabelPoint(c, 8, box), (IntPoint{30, 5}));
  // Taller than wide: the horizontal scan through y = 30 crosses at 0, 10, 20
  // and 30 as well.
  const IntPoint n[] = {{0, 0}, {30, 0}, {30, 60}, {20, 60}, {20, 20}, {10, 20}, {10, 60}, {0, 60}};
  EXPECT_EQ(PolygonLabelPoint(n, 8, box), (IntPoint{5, 30}));

  const IntPoint flat[] = {{0, 0}, {10, 0}, {20, 0}};
  EXPECT_EQ(PolygonLabelPoint(flat, 3, box), (IntPoint{10, 0}));
  EXPECT_EQ(PolygonLabelPoint(square, 0, box), (IntPoint{0, 0}));
  EXPECT_EQ(box, (RectI{0, 0, 0, 0}));
}

TEST(PlanarTest, MultiPolygonLabelPoint) {
  const IntPoint points[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {100, 0}, {160, 0}, {160, 20}, {100, 20}};
  const int32_t sizes[] = {4, 4};
  RectI box;
  // The second ring is the larger; its box is wider than tall, so the scan
  // is the vertical line x = 130.
  EXPECT_EQ(MultiPolygonLabelPoint(sizes, 2, points, box), (IntPoint{130, 10}));
  EXPECT_EQ(box, (RectI{100, 0, 160, 20}));
  const int32_t withEmpty[] = {4, 0, 4};
  EXPECT_EQ(MultiPolygonLabelPoint(withEmpty, 3, points, box), (IntPoint{0, 0}));
  EXPECT_EQ(box, (RectI{0, 0, 10, 10}));
  EXPECT_EQ(MultiPolygonLabelPoint(nullptr, 2, points, box), (IntPoint{0, 0}));
}

TEST(PlanarTest, PointsBounds) {
  EXPECT_EQ(PointsBounds({}), (RectI{0, 0, 0, 0}));
  const std::vector<IntPoint> pts = {{3, -4}, {-7, 9}, {5, 2}};
  EXPECT_EQ(PointsBounds(pts), (RectI{-7, -4, 5, 9}));
}

std::vector<IntPoint> Pairs(const std::vector<int32_t>& v) {
  std::vector<IntPoint> out;
  for (size_t i = 0; i + 1 < v.size(); i += 2) out.push_back(IntPoint{v[i], v[i + 1]});
  return out;
}

TEST(PlanarTest, AppendArc) {
  std::vector<int32_t> full, clamped;
  EXPECT_EQ(AppendArc(0, 0, 10, 0, 360, 4, full), 5);
  EXPECT_EQ(AppendArc(0, 0, 10, 0, 400, 4, clamped), 5);
  EXPECT_EQ(full, clamped);
  EXPECT_EQ(Pairs(full), (std::vector<IntPoint>{{10, 0}, {0, 10}, {-10, 0}, {0, -10}, {10, 0}}));

  std::vector<int32_t> dot = {7, 7};  // appended to, not replaced
  EXPECT_EQ(AppendArc(100, 200, 0.2, 0, 90, 8, dot), 2);
  EXPECT_EQ(Pairs(dot), (std::vector<IntPoint>{{7, 7}, {100, 200}, {100, 200}}));

  // A step count of 0 (or less) counts as 1: the two ends, no division by zero.
  for (int32_t steps : {0, -3}) {
    std::vector<int32_t> ends;
    EXPECT_EQ(AppendArc(0, 0, 10, 0, 90, steps, ends), 2);
    EXPECT_EQ(Pairs(ends), (std::vector<IntPoint>{{10, 0}, {0, 10}}));
  }
  std::vector<int32_t> back;
  AppendArc(0, 0, 100, 90, -90, 2, back);
  EXPECT_EQ(Pairs(back), (std::vector<IntPoint>{{0, 100}, {71, 71}, {100, 0}}));
}

TEST(PlanarTest, OffsetPointIsLeftOfTravelOnScreen) {
  int32_t x, y;
  OffsetPoint(0, 0, 10, 0, 5, x, y);  // heading right: left is up (smaller y)
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -5);
  OffsetPoint(0, 0, 0, 10, 5, x, y);  // heading down: left is right
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 0);
  OffsetPoint(0, 0, 10, 0, -5, x, y);
  EXPECT_EQ(y, 5);
}

TEST(PlanarTest, OffsetPolyline) {
  std::vector<int32_t> out, parts;
  const IntPoint repeated[] = {{0, 0}, {0, 0}, {10, 0}};
  EXPECT_EQ(OffsetPolyline(repeated, 3, 0, out, parts), 3);
  EXPECT_EQ(Pairs(out), (std::vector<IntPoint>{{0, 0}, {0, 0}, {10, 0}}));

  const IntPoint straight[] = {{0, 0}, {50, 0}, {50, 0}, {100, 0}};
  EXPECT_EQ(OffsetPolyline(straight, 4, 5, out, parts), 3);
  EXPECT_EQ(Pairs(out), (std::vector<IntPoint>{{0, -5}, {50, -5}, {100, -5}}));
  EXPECT_TRUE(parts.empty());

  // Clockwise on screen, so the left of travel is outside: mitred corners and
  // the first point repeated at the end.
  const IntPoint square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  EXPECT_EQ(OffsetPolyline(square, 5, 5, out, parts), 5);
  EXPECT_EQ(Pairs(out), (std::vector<IntPoint>{{-5, -5}, {105, -5}, {105, 105}, {-5, 105}, {-5, -5}}));
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(OffsetPolyline(square, 5, -5, out, parts), 5);  // inside
  EXPECT_EQ(Pairs(out), (std::vector<IntPoint>{{5, 5}, {95, 5}, {95, 95}, {5, 95}, {5, 5}}));

  // A sharp V on its outer side is bevelled and broken into two pieces.
  const IntPoint v[] = {{0, 0}, {100, 10}, {0, 20}};
  const int32_t count = OffsetPolyline(v, 3, 5, out, parts);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(parts, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(out.size(), 8u);
  // On its inner side the two offset segments meet in one point.
  EXPECT_EQ(OffsetPolyline(v, 3, -5, out, parts), 3);
  EXPECT_TRUE(parts.empty());
  const IntPoint inner{out[2], out[3]};
  EXPECT_LT(inner.x, 100);
  EXPECT_NEAR(inner.y, 10, 1);

  // The most negative distance has no negation; it must still work.
  EXPECT_GE(OffsetPolyline(v, 3, INT32_MIN, out, parts), 3);
  IntPoint j1, j2;
  EXPECT_GE(OffsetJoin(v[0], v[1], v[2], INT32_MIN, j1, j2), 1);

  EXPECT_EQ(OffsetPolyline(v, 1, 5, out, parts), 0);
  const IntPoint same[] = {{3, 3}, {3, 3}};
  EXPECT_EQ(OffsetPolyline(same, 2, 5, out, parts), 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace Velmar
