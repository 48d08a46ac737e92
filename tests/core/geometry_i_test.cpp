/*
 * Exercises GeometryI, which keeps points and part sizes in two arrays with their own counts and
 * capacities. Growth, reserving, clearing and moving are checked through those fields directly.
 * LeftmostPoint reads the shared g_scratchGeometry, so its test clears that before filling it and
 * again at the end, leaving no points for other tests.
 */
#include "core/geometry_i.h"

#include <gtest/gtest.h>

#include <utility>

namespace Velmar {
namespace {

TEST(GeometryITest, AddPointGrowsByTen) {
  GeometryI g;
  ASSERT_TRUE(g.AddPoint(1, 2));
  EXPECT_EQ(g.pointCapacity, 10);
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(g.AddPoint(i, -i));
  EXPECT_EQ(g.pointCapacity, 10);
  // The eleventh point passes the capacity of 10; the first point is read back below to show that
  // growth kept it.
  ASSERT_TRUE(g.AddPoint(11, 11));
  EXPECT_EQ(g.pointCapacity, 20);
  EXPECT_EQ(g.pointCount, 11);
  EXPECT_EQ(g.points[0], (IntPoint{1, 2}));
  EXPECT_EQ(g.points[10], (IntPoint{11, 11}));

  // Emptying keeps the storage.
  g.Clear();
  EXPECT_EQ(g.pointCount, 0);
  EXPECT_EQ(g.pointCapacity, 20);
}

TEST(GeometryITest, ReserveLimits) {
  GeometryI g;
  EXPECT_TRUE(g.Reserve(0, 0));
  EXPECT_EQ(g.points, nullptr);
  EXPECT_EQ(g.partSizes, nullptr);
  // A refused request must leave the geometry as it was, with no array and capacity 0.
  EXPECT_FALSE(g.Reserve(0, 1 << 30));
  EXPECT_EQ(g.partSizes, nullptr);
  EXPECT_EQ(g.partCapacity, 0);

  ASSERT_TRUE(g.Reserve(100, 5));
  EXPECT_EQ(g.pointCapacity, 100);
  EXPECT_EQ(g.partCapacity, 5);
  EXPECT_EQ(g.pointCount, 0);
  ASSERT_TRUE(g.Reserve(50, 2));  // never shrinks
  EXPECT_EQ(g.pointCapacity, 100);
  EXPECT_EQ(g.partCapacity, 5);
}

TEST(GeometryITest, MoveHandsOverStorage) {
  GeometryI a;
  ASSERT_TRUE(a.AddPoint(4, 5));
  ASSERT_TRUE(a.AddPart(1));
  GeometryI b(std::move(a));
  EXPECT_EQ(a.points, nullptr);
  EXPECT_EQ(b.pointCount, 1);
  EXPECT_EQ(b.partCount, 1);
  EXPECT_EQ(b.partSizes[0], 1);
  GeometryI c;
  c = std::move(b);
  EXPECT_EQ(c.points[0], (IntPoint{4, 5}));
}

TEST(GeometryITest, LeftmostPointCarriesOverScratchFills) {
  g_scratchGeometry.Clear();
  IntPoint p{};
  bool first = true;
  LeftmostPoint(p, first);  // empty: nothing happens
  EXPECT_TRUE(first);

  // Smallest x wins, then smallest y: (1, 5) beats (3, 1), and (1, 2) beats (1, 5).
  for (const IntPoint& q : {IntPoint{3, 1}, IntPoint{1, 5}, IntPoint{1, 2}}) {
    ASSERT_TRUE(g_scratchGeometry.AddPoint(q.x, q.y));
  }
  LeftmostPoint(p, first);
  EXPECT_FALSE(first);
  EXPECT_EQ(p, (IntPoint{1, 2}));

  // p and first are not reset, so the earlier (1, 2) still competes: (2, -9) loses on x, (1, 3) on
  // y.
  g_scratchGeometry.Clear();
  ASSERT_TRUE(g_scratchGeometry.AddPoint(2, -9));
  ASSERT_TRUE(g_scratchGeometry.AddPoint(1, 3));
  LeftmostPoint(p, first);
  EXPECT_EQ(p, (IntPoint{1, 2}));
  g_scratchGeometry.Clear();
}

TEST(GeometryITest, LabelPointPicksSingleOrMultiPart) {
  GeometryI g;
  for (const IntPoint& q : {IntPoint{0, 0}, IntPoint{10, 0}, IntPoint{10, 10}, IntPoint{0, 10}}) {
    ASSERT_TRUE(g.AddPoint(q.x, q.y));
  }
  IntPoint anchor;
  RectI box;
  g.LabelPoint(anchor, box);
  EXPECT_EQ(anchor, (IntPoint{5, 5}));
  EXPECT_EQ(box, (RectI{0, 0, 10, 10}));

  // A second, larger square as its own part: its box is the one used.
  for (const IntPoint& q : {IntPoint{100, 0}, IntPoint{140, 0}, IntPoint{140, 40}, IntPoint{100, 40}}) {
    ASSERT_TRUE(g.AddPoint(q.x, q.y));
  }
  // The parts split the eight points in order, four and four; the 40 by 40 box beats the 10 by 10
  // one, and its centre is (120, 20).
  ASSERT_TRUE(g.AddPart(4));
  ASSERT_TRUE(g.AddPart(4));
  g.LabelPoint(anchor, box);
  EXPECT_EQ(box, (RectI{100, 0, 140, 40}));
  EXPECT_EQ(anchor, (IntPoint{120, 20}));
}

}  // namespace
}  // namespace Velmar
