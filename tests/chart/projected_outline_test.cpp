#include "chart/projected_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/draw_transform.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/rect_clip.h"

namespace Velmar {
namespace {

std::vector<IntPoint> PointsOf(const GeometryI& g) { return {g.points, g.points + g.pointCount}; }
std::vector<int32_t> PartsOf(const GeometryI& g) { return {g.partSizes, g.partSizes + g.partCount}; }

// The outline as the transform itself writes it, part by part.
void TransformParts(const GeometryI& world, const DrawTransform& t, std::vector<IntPoint>& points,
                    std::vector<int32_t>& parts) {
  const int32_t count = world.partCount < 2 ? 1 : world.partCount;
  int32_t read = 0;
  for (int32_t p = 0; p < count; ++p) {
    const int32_t n = count == 1 ? world.pointCount : world.partSizes[p];
    std::vector<IntPoint> out(size_t(n) + 1);
    const int32_t kept = t.TransformPolyline(world.points + read, n, out.data());
    points.insert(points.end(), out.begin(), out.begin() + kept);
    parts.push_back(kept);
    read += n;
  }
  if (world.partCount < 1) parts.clear();
}

std::vector<IntPoint> Clipped(const GeometryI& g, const PolygonClipper::ClipRect& c) {
  g_polygonClipper.SetClipRect(c.x1, c.y1, c.x2, c.y2);
  ClipPolygonToRect(g.points, g.pointCount, g.partSizes, g.partCount);
  return PointsOf(g_scratchGeometry);
}

struct RandomCase {
  GeometryI world;
  DrawTransform t;
  PolygonClipper::ClipRect clip;
};

// Random-walk rings (sometimes several), a scale, a turn or none, offsets with
// and without fractions, and a clip rectangle near or far.
bool MakeCase(std::mt19937& rng, RandomCase& c) {
  const int parts = rng() % 3 == 0 ? int(2 + rng() % 3) : 1;
  const int step = int(1 + rng() % 200);
  int x = int(rng() % 4000) - 2000, y = int(rng() % 4000) - 2000;
  for (int q = 0; q < parts; ++q) {
    const int n = int(1 + rng() % 300);
    for (int i = 0; i < n; ++i) {
      if (!c.world.AddPoint(x, y)) return false;
      x += int(rng() % uint32_t(2 * step + 1)) - step;
      y += int(rng() % uint32_t(2 * step + 1)) - step;
    }
    if (parts > 1 && !c.world.AddPart(n)) return false;
  }
  DrawTransform& t = c.t;
  t.rotated = rng() % 2 == 0;
  const double s = 0.5 + double(rng() % 1000) / 500, a = DegToRad(double(rng() % 360));
  t.fwd[0] = t.rotated ? std::cos(a) * s : s;
  t.fwd[1] = t.rotated ? -std::sin(a) * s : 0;
  t.fwd[3] = t.rotated ? -std::sin(a) * s : 0;
  t.fwd[4] = t.rotated ? -std::cos(a) * s : -s;
  t.fwd[2] = double(int(rng() % 2000) - 1000) + (rng() % 2 == 0 ? 0.37 : 0);
  t.fwd[5] = double(int(rng() % 2000) - 1000);
  t.tolerance = int32_t(1 + rng() % 5);
  c.clip.x1 = int(rng() % 400) - 200 + (rng() % 5 == 0 ? 3000 : 0);
  c.clip.y1 = int(rng() % 400) - 200;
  c.clip.x2 = c.clip.x1 + int(1 + rng() % 600);
  c.clip.y2 = c.clip.y1 + int(1 + rng() % 600);
  return true;
}

// The pixels, parts and bounds are the transform's to the bit, and clipping
// the points written for a clip gives the very ring (same first point) that
// clipping every point gives.
TEST(ProjectedOutlineTest, PixelsBoundsAndClippedRingsAreThoseOfThePlainTransform) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 4000; ++trial) {
    SCOPED_TRACE(trial);
    RandomCase c;
    ASSERT_TRUE(MakeCase(rng, c));
    ProjectedOutline outline;
    ASSERT_TRUE(outline.Build(c.world, c.t));
    std::vector<IntPoint> want;
    std::vector<int32_t> wantParts;
    TransformParts(c.world, c.t, want, wantParts);
    GeometryI all, forClip;
    ASSERT_TRUE(outline.WritePixels(c.t, all));
    ASSERT_EQ(PointsOf(all), want);
    ASSERT_EQ(PartsOf(all), wantParts);
    RectI box{want[0].x, want[0].y, want[0].x, want[0].y};
    for (const IntPoint& p : want) {
      box = RectI{std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
    }
    const RectI bounds = outline.BoundsPx(c.t);
    ASSERT_TRUE(bounds.left == box.left && bounds.top == box.top && bounds.right == box.right &&
                bounds.bottom == box.bottom);
    ASSERT_TRUE(outline.WriteForClip(c.t, c.clip, forClip));
    ASSERT_LE(forClip.pointCount, all.pointCount);
    ASSERT_EQ(Clipped(forClip, c.clip), Clipped(all, c.clip));
  }
}

// A ring whose first chunk lies wholly left of the rectangle: the stages take
// their first points from the start of that run, and the clipped ring must
// still start where the full one starts.
TEST(ProjectedOutlineTest, ARunAtTheRingsStartKeepsTheClippedRingsFirstPoint) {
  GeometryI world;
  for (int i = 0; i < ProjectedOutline::kChunkPoints; ++i)
    ASSERT_TRUE(world.AddPoint(-500 - (i % 7) * 10, 100 + i * 5));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(world.AddPoint(i * 10, 300 - i * 3));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(world.AddPoint(400 - i * 20, -300 - (i % 5)));
  DrawTransform t;
  t.fwd[0] = 1;
  t.fwd[4] = 1;
  t.tolerance = 1;
  ProjectedOutline outline;
  ASSERT_TRUE(outline.Build(world, t));
  const PolygonClipper::ClipRect clip{-100, -100, 300, 400};
  GeometryI all, forClip;
  ASSERT_TRUE(outline.WritePixels(t, all));
  ASSERT_TRUE(outline.WriteForClip(t, clip, forClip));
  EXPECT_LT(forClip.pointCount, all.pointCount);
  EXPECT_EQ(Clipped(forClip, clip), Clipped(all, clip));
}

}  // namespace
}  // namespace Velmar
