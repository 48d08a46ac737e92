#include "core/rect_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/geometry_i.h"

namespace Velmar {
namespace {

std::vector<IntPoint> Points(const GeometryI& g) { return std::vector<IntPoint>(g.points, g.points + g.pointCount); }

std::vector<int32_t> Parts(const GeometryI& g) { return std::vector<int32_t>(g.partSizes, g.partSizes + g.partCount); }

// Restores the global clipper's default rectangle around each test.
class RectClipTest : public testing::Test {
 protected:
  void SetUp() override { g_polygonClipper.SetClipRect(0, 0, 1024, 768); }
  void TearDown() override {
    g_polygonClipper.SetClipRect(0, 0, 1024, 768);
    g_scratchGeometry.Clear();
  }
};

TEST_F(RectClipTest, ClipSegmentToRange) {
  struct Case {
    int32_t x1, y1, x2, y2;
    int result;
    int32_t ex1, ey1, ex2, ey2;
  };
  const Case cases[] = {
      {-20, 0, -10, 5, 0, -20, 0, -10, 5},       // both below lo
      {120, 0, 130, 5, 0, 120, 0, 130, 5},       // both above hi
      {10, 10, 90, 50, 1, 10, 10, 90, 50},       // inside, untouched
      {-100, 0, 200, 300, 2, 0, 100, 100, 200},  // crosses both ways
      {200, 300, -100, 0, 2, 100, 200, 0, 100},  // and back
      {50, 0, 150, 100, 2, 50, 0, 100, 50},      // second end beyond hi
      {50, 0, -50, 100, 2, 50, 0, 0, 50},        // second end below lo
      {-10, 0, 0, 10, 2, 0, 10, 0, 10},          // first end clipped onto the second
  };
  for (const Case& c : cases) {
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    EXPECT_EQ(ClipSegmentToRange(x1, y1, x2, y2, 0, 100), c.result) << c.x1 << "," << c.y1;
    EXPECT_EQ(x1, c.ex1);
    EXPECT_EQ(y1, c.ey1);
    EXPECT_EQ(x2, c.ex2);
    EXPECT_EQ(y2, c.ey2);
  }
  // The other coordinate by swapping roles; extreme values stay in range.
  int32_t x1 = 0, y1 = INT32_MIN, x2 = 1, y2 = INT32_MAX;
  EXPECT_EQ(ClipSegmentToRange(y1, x1, y2, x2, -10, 10), 2);
  EXPECT_EQ(y1, -10);
  EXPECT_EQ(y2, 10);
}

TEST_F(RectClipTest, PolylineLeavingAndReturningMakesTwoParts) {
  const IntPoint line[] = {{100, 100}, {200, 100}, {2000, 100}, {2000, 200}, {300, 200}, {400, 200}};
  ClipPolylineToRect(line, 6);
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(Points(g_scratchGeometry),
            (std::vector<IntPoint>{{100, 100}, {200, 100}, {1024, 100}, {1024, 200}, {300, 200}, {400, 200}}));

  const IntPoint inside[] = {{1, 1}, {5, 9}, {0, 768}, {1024, 0}};
  ClipPolylineToRect(inside, 4);
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{4}));
  EXPECT_EQ(Points(g_scratchGeometry), std::vector<IntPoint>(inside, inside + 4));

  const IntPoint outside[] = {{-5, -5}, {-5, 900}, {-100, 900}};
  ClipPolylineToRect(outside, 3);
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);
  EXPECT_EQ(g_scratchGeometry.partCount, 0);
  ClipPolylineToRect(inside, 1);
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);
}

TEST_F(RectClipTest, MultiPolylineClipsEachPartOnItsOwn) {
  g_polygonClipper.SetClipRect(0, 0, 100, 100);
  const IntPoint pts[] = {{10, 10},   {20, 10},     // inside
                          {50, 50},                 // a part of one point: skipped
                          {-50, 50},  {150, 50},    // through
                          {200, 200}, {300, 300}};  // outside
  const int32_t sizes[] = {2, 1, 2, 2};
  ClipMultiPolylineToRect(pts, 7, sizes, 4);
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{10, 10}, {20, 10}, {0, 50}, {100, 50}}));

  // Part sizes running past the points stop the clip instead of reading on.
  const int32_t tooLong[] = {2, 40};
  ClipMultiPolylineToRect(pts, 7, tooLong, 2);
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{2}));
  const int32_t negative[] = {-2, 2};
  ClipMultiPolylineToRect(pts, 7, negative, 2);
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);

  // One part or no sizes: the whole array as one polyline.
  ClipMultiPolylineToRect(pts, 2, nullptr, 2);
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{2}));
}

TEST_F(RectClipTest, ClipRingExamples) {
  const IntPoint inside[] = {{10, 10}, {100, 10}, {100, 100}, {10, 100}};
  ClipPolygonToRect(inside, 4, nullptr, 0);
  EXPECT_EQ(g_scratchGeometry.partCount, 0);
  EXPECT_EQ(Points(g_scratchGeometry), std::vector<IntPoint>(inside, inside + 4));

  const IntPoint around[] = {{-10, -10}, {2000, -10}, {2000, 1000}, {-10, 1000}};
  g_polygonClipper.ClipRing(around, 4);
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{0, 768}, {0, 0}, {1024, 0}, {1024, 768}}));

  const IntPoint away[] = {{2000, 10}, {3000, 10}, {3000, 100}, {2000, 100}};
  g_polygonClipper.ClipRing(away, 4);
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);

  const IntPoint closed[] = {{10, 10}, {100, 10}, {100, 100}, {10, 100}, {10, 10}};
  g_polygonClipper.ClipRing(closed, 5);
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{10, 10}, {10, 10}, {100, 10}, {100, 100}, {10, 100}}));

  g_polygonClipper.ClipRing(closed, 1);
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);
}

TEST_F(RectClipTest, ClipRingCutsEdgesAtTheRectangle) {
  // A triangle poking out of the right edge: the two cuts land on x = 1024.
  const IntPoint tri[] = {{1000, 100}, {1100, 200}, {1000, 300}};
  g_polygonClipper.ClipRing(tri, 3);
  const std::vector<IntPoint> out = Points(g_scratchGeometry);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NE(std::find(out.begin(), out.end(), IntPoint{1024, 124}), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), IntPoint{1024, 276}), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), IntPoint{1000, 100}), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), IntPoint{1000, 300}), out.end());
}

TEST_F(RectClipTest, PolygonRingsThatVanishLeaveNoPart) {
  g_polygonClipper.SetClipRect(-2, -2, 258, 258);              // a 256-pixel tile
  const IntPoint pts[] = {{0, 0},     {100, 0},   {100, 100},  // kept
                          {500, 500}, {600, 500}, {600, 600},  // gone
                          {-50, 10},  {50, 10},   {50, 20}};   // cut
  const int32_t sizes[] = {3, 3, 3};
  ClipPolygonToRect(pts, 9, sizes, 3);
  ASSERT_EQ(g_scratchGeometry.partCount, 2);
  EXPECT_EQ(g_scratchGeometry.partSizes[0], 3);
  EXPECT_EQ(g_scratchGeometry.partSizes[0] + g_scratchGeometry.partSizes[1], g_scratchGeometry.pointCount);
  for (const IntPoint& p : Points(g_scratchGeometry)) EXPECT_GE(p.x, -2);

  const int32_t pastTheEnd[] = {3, 30};
  ClipPolygonToRect(pts, 9, pastTheEnd, 2);
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{3}));
}

TEST_F(RectClipTest, OwnClipperWritesIntoItsOwnBuffer) {
  PolygonClipper clipper;
  clipper.SetClipRect(0, 0, 10, 10);
  g_scratchGeometry.Clear();
  const IntPoint square[] = {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}};
  clipper.ClipRing(square, 4);
  EXPECT_EQ(clipper.output().pointCount, 4);
  EXPECT_EQ(g_scratchGeometry.pointCount, 0);
  EXPECT_EQ(&g_polygonClipper.output(), &g_scratchGeometry);
}

TEST_F(RectClipTest, RandomRingsStayInsideTheRectangle) {
  std::mt19937 rng(99);
  PolygonClipper clipper;
  clipper.SetClipRect(-2, -2, 258, 258);
  std::vector<IntPoint> ring;
  for (int round = 0; round < 2000; ++round) {
    ring.clear();
    const int n = 2 + int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      ring.push_back(IntPoint{int32_t(rng() % 1200) - 500, int32_t(rng() % 1200) - 500});
    }
    clipper.ClipRing(ring.data(), n);
    const GeometryI& out = clipper.output();
    ASSERT_LE(out.pointCount, 4 * n);
    for (int i = 0; i < out.pointCount; ++i) {
      ASSERT_GE(out.points[i].x, -2);
      ASSERT_LE(out.points[i].x, 258);
      ASSERT_GE(out.points[i].y, -2);
      ASSERT_LE(out.points[i].y, 258);
    }
  }
}

}  // namespace
}  // namespace Velmar
