/*
 * Checks TileCover, which turns a viewport and a view mapping into the list of map tiles to draw.
 * View builds mappings from a world width in pixels, so expected tiles can be worked out by hand,
 * and Tiles turns a cover's list into comparable pairs. The first tests pin visiting order, border
 * handling, empty covers and key limits with exact numbers. The last one compares random rotated
 * covers with a brute-force check that tests every nearby tile by polygon overlap, allowing two
 * pixels of tolerance.
 */
#include "view/tile_cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/geodesy.h"

namespace Velmar {
namespace {

// World width in metres, 2 * pi * 6378137; dividing a width in pixels by it gives the scale in
// pixels per metre.
constexpr double kTestWorldWidthM = 40075016.6855784;

// A view whose whole world is worldPx pixels wide, the world origin at (ox, oy).
ViewMapping View(double worldPx, double ox, double oy, int32_t rotationCentiDeg = 0, double cx = 0, double cy = 0) {
  ViewMapping v;
  v.scalePxPerM = worldPx / kTestWorldWidthM;
  v.offsetXPx = ox;
  v.offsetYPx = oy;
  // Rotation is in hundredths of a degree, so 4500 turns the view by 45 degrees about (cx, cy),
  // given in metres.
  v.SetRotationCentiDeg(rotationCentiDeg);
  v.centerXM = cx;
  v.centerYM = cy;
  return v;
}

// Keeps the cover's order, so one test can compare the visiting sequence while another loads the
// pairs into a set.
std::vector<std::pair<int, int>> Tiles(const TileCover& cover) {
  std::vector<std::pair<int, int>> out;
  for (const TilePosition& t : cover.tiles) out.emplace_back(t.column, t.row);
  return out;
}

TEST(TileCoverTest, VisitsNearestFirstThenColumnsLeftToRightThenRowsTopDown) {
  // Tile borders fall on the viewport's edges: three by three tiles.
  TileCover cover;
  // The world is 8 tiles wide and spans -768 to 1280 on both axes, so it reaches past the viewport
  // and only the viewport limits the cover.
  EXPECT_EQ(cover.Compute(RectI{0, 0, 768, 768}, View(2048, 256, 256), 256), 2048u);
  EXPECT_EQ(cover.centerColumn, 0);
  EXPECT_EQ(cover.centerRow, 0);
  EXPECT_EQ(cover.originX, 256);
  EXPECT_EQ(cover.originY, 256);
  EXPECT_FALSE(cover.partial);
  // Rows grow upwards, so (0, 1) lies above (0, -1) on the screen. The four direct neighbours tie
  // on distance and go by column, then from the top row down; the four corners follow by the same
  // rule.
  const std::vector<std::pair<int, int>> want = {{0, 0},  {-1, 0},  {0, 1}, {0, -1}, {1, 0},
                                                 {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  EXPECT_EQ(Tiles(cover), want);
  EXPECT_EQ(cover.TileRectOnScreen({-1, 1}), (RectI{0, 0, 256, 256}));
  EXPECT_EQ(cover.TileRectOnScreen({1, -1}), (RectI{512, 512, 768, 768}));
  EXPECT_EQ(cover.ViewKey(), uint64_t(2048) << 32);
}

TEST(TileCoverTest, EdgesOnTileBordersAddNoTile) {
  struct Case {
    const char* name;
    RectI viewport;
    size_t tiles;
  } cases[] = {
      {"aligned", {0, 0, 512, 512}, 4},           {"one pixel wider", {0, 0, 513, 512}, 6},
      {"one pixel lower", {0, 0, 512, 513}, 6},   {"one pixel in from the top left", {1, 1, 512, 512}, 4},
      {"inside one tile", {10, 10, 200, 200}, 1}, {"one tile exactly", {256, 0, 512, 256}, 1},
  };
  // A world of 2048 pixels with its origin on a tile corner at (256, 256).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileCover cover;
    // Right and bottom edges are exclusive: column 0 spans 256 to 512, so a right edge of 512
    // stops there, while 513 reaches column 1 and makes 3 x 2 = 6 tiles.
    cover.Compute(c.viewport, View(2048, 256, 256), 256);
    EXPECT_EQ(cover.tiles.size(), c.tiles);
  }
}

TEST(TileCoverTest, AViewOutsideTheWorldIsEmpty) {
  TileCover cover;
  for (const ViewMapping& v : {View(512, -300, 256), View(512, 256, 1000), View(512, 256, 256, 4500, 0, 0)}) {
    // A leftover tile shows that Compute empties the list even when it finds nothing to add.
    cover.tiles.push_back({1, 1});
    // Turned by 45 degrees, the world's corner reaches 256 + 256 * 1.414, about 618, so this
    // viewport has to start further right, at 700, to miss it.
    const RectI viewport = v.rotationCentiDeg ? RectI{700, 0, 900, 200} : RectI{0, 0, 200, 200};
    cover.Compute(viewport, v, 256);
    EXPECT_TRUE(cover.tiles.empty());
  }
  cover.Compute(RectI{0, 0, 512, 512}, View(512, 256, 256), 0);
  EXPECT_TRUE(cover.tiles.empty());
}

TEST(TileCoverTest, ScaleKeyIsTheWorldWidthInPixelsWithinItsLimits) {
  EXPECT_EQ(ScaleKeyOf(512 / kTestWorldWidthM), 512u);
  EXPECT_EQ(ScaleKeyOf(512.5 / kTestWorldWidthM), 513u);
  EXPECT_EQ(ScaleKeyOf(1e-12), 16u);
  // At 1000 pixels per metre the world would be about 4.0e10 pixels wide, more than 32 bits hold;
  // the upper limit keeps the key within the upper half of ViewKey, above the rotation.
  EXPECT_EQ(ScaleKeyOf(1000), 4007501668u);
  TileCover cover;
  cover.Compute(RectI{0, 0, 100, 100}, View(1000, 50, 50, 27000), 256);
  EXPECT_EQ(cover.ViewKey(), (uint64_t(1000) << 32) | 27000u);
}

// Whether the convex polygons a and b overlap (touching counts), by
// separating axes.
bool ConvexOverlap(const std::vector<PointD>& a, const std::vector<PointD>& b) {
  for (const std::vector<PointD>* poly : {&a, &b}) {
    for (size_t i = 0; i < poly->size(); ++i) {
      const PointD p = (*poly)[i];
      const PointD q = (*poly)[(i + 1) % poly->size()];
      // A normal of the edge p-q. Its length doesn't matter, as both polygons are projected on the
      // same axis and only compared.
      const double nx = q.y - p.y, ny = p.x - q.x;
      double amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
      for (const PointD& s : a) {
        const double d = s.x * nx + s.y * ny;
        amin = std::min(amin, d);
        amax = std::max(amax, d);
      }
      for (const PointD& s : b) {
        const double d = s.x * nx + s.y * ny;
        bmin = std::min(bmin, d);
        bmax = std::max(bmax, d);
      }
      // A gap on one axis proves the polygons apart. The strict comparison makes touching count as
      // overlap.
      if (amax < bmin || bmax < amin) return false;
    }
  }
  return true;
}

// The world square on the screen, grown (or shrunk, for negative m) by m
// pixels on every side.
std::vector<PointD> WorldOnScreen(const ViewMapping& v, double m) {
  const double e = kMercatorMaxXM;
  const PointD corners[4] = {v.WorldToPixel({-e, e}), v.WorldToPixel({e, e}), v.WorldToPixel({e, -e}),
                             v.WorldToPixel({-e, -e})};
  const PointD centre((corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2);
  const double half = v.scalePxPerM * e;
  // Scaling about the centre moves each side by m pixels: with half = 500 and m = 2, k is 1.004.
  const double k = (half + m) / half;
  std::vector<PointD> out;
  for (const PointD& c : corners)
    out.push_back(PointD(centre.x + k * (c.x - centre.x), centre.y + k * (c.y - centre.y)));
  return out;
}

// Corners run in order around the box, as ConvexOverlap takes each neighbouring pair for an edge.
std::vector<PointD> Box(double l, double t, double r, double b) { return {{l, t}, {r, t}, {r, b}, {l, b}}; }

TEST(TileCoverTest, RotatedCoversAgreeWithEveryTileTestedOneByOne) {
  std::mt19937 rng(11);
  int partialCovers = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const double worldPx = 300 + rng() % 3000;
    const int32_t rotation = 1 + int32_t(rng() % 35999);
    // The cast comes before the subtraction because the generator's values are unsigned and would
    // wrap below zero.
    const double cxM = (int(rng() % 2001) - 1000) * 1e4;
    const double cyM = (int(rng() % 2001) - 1000) * 1e4;
    const ViewMapping v =
        View(worldPx, int(rng() % 1600) - 400 + 0.37, int(rng() % 1200) - 300 + 0.61, rotation, cxM, cyM);
    const int32_t d = rng() % 2 ? 256 : 100;
    const RectI viewport{0, 0, 800 + int(rng() % 400), 600 + int(rng() % 300)};
    TileCover cover;
    cover.Compute(viewport, v, d);
    partialCovers += cover.partial;

    // Where the grid puts tile (c, r) on the screen: it is turned about the
    // world origin, the view about its rotation centre.
    const double s = v.scalePxPerM;
    // (kx, ky) is the world origin's place on the screen after the turn about the centre; with no
    // rotation it is just the offset.
    const double kx = v.offsetXPx + s * (cxM - v.rotationCos * cxM + v.rotationSin * cyM);
    const double ky = v.offsetYPx - s * (cyM - v.rotationSin * cxM - v.rotationCos * cyM);
    if (!cover.tiles.empty()) {
      EXPECT_NEAR(cover.originX, cover.centerColumn * d + kx, 1.0);
      EXPECT_NEAR(cover.originY, ky - cover.centerRow * d, 1.0);
    }

    const std::vector<std::pair<int, int>> list = Tiles(cover);
    const std::set<std::pair<int, int>> got(list.begin(), list.end());
    // The set drops duplicates, so equal sizes mean that no tile is listed twice.
    EXPECT_EQ(got.size(), cover.tiles.size());
    const std::vector<PointD> inner = WorldOnScreen(v, -2), outer = WorldOnScreen(v, 2);
    const int c0 = int(std::floor((viewport.left - kx) / d)) - 2, c1 = int(std::ceil((viewport.right - kx) / d)) + 2;
    // Rows grow upwards, so the viewport's bottom gives the lowest row. Two spare rows and columns
    // on each side bring tiles just outside the viewport into the check.
    const int r0 = int(std::floor((ky - viewport.bottom) / d)) - 2, r1 = int(std::ceil((ky - viewport.top) / d)) + 2;
    for (int c = c0; c <= c1; ++c) {
      for (int r = r0; r <= r1; ++r) {
        const double l = c * d + kx, t = ky - r * d;
        const bool in = got.count({c, r}) > 0;
        // A tile shrunk by two pixels that still meets both the shrunken world and the viewport
        // must be listed, even if the two overlaps share no point.
        const bool mustHave = ConvexOverlap(Box(l + 2, t + 2, l + d - 2, t + d - 2), inner) &&
                              ConvexOverlap(Box(l + 2, t + 2, l + d - 2, t + d - 2),
                                            Box(viewport.left, viewport.top, viewport.right, viewport.bottom));
        // A listed tile must at least meet both once everything but the viewport is grown by two
        // pixels. Tiles between the two tests may go either way, which absorbs rounding.
        const bool mayHave = ConvexOverlap(Box(l - 2, t - 2, l + d + 2, t + d + 2), outer) &&
                             ConvexOverlap(Box(l - 2, t - 2, l + d + 2, t + d + 2),
                                           Box(viewport.left, viewport.top, viewport.right, viewport.bottom));
        EXPECT_TRUE(in || !mustHave) << c << "," << r;
        EXPECT_TRUE(!in || mayHave) << c << "," << r;
      }
    }
  }
  // Guards the sample itself: enough of the 200 random views must give partial covers.
  EXPECT_GT(partialCovers, 50);
}

}  // namespace
}  // namespace Velmar
