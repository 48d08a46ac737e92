#include "chart/coverage_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/draw_transform.h"
#include "core/geometry_i.h"
#include "tests/chart/draw_test_support.h"

namespace Velmar {
namespace {

void SetPolygon(GeometryI& g, const std::vector<IntPoint>& points, const std::vector<int32_t>& parts = {}) {
  g.Clear();
  for (const IntPoint& p : points) ASSERT_TRUE(g.AddPoint(p.x, p.y));
  for (int32_t n : parts) ASSERT_TRUE(g.AddPart(n));
}

// The mask drawn as rows of '#' (covered) and '.', in rectangle pixels.
std::string Picture(const CoverageMask& m, const RectI& rect) {
  std::string s;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) s += m.IsCovered(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

class CoverageMaskTest : public ::testing::Test {
 protected:
  // A 10 x 8 rectangle away from the origin, so that offsets matter.
  const RectI rect_{100, 50, 110, 58};
  CoverageMask mask_;
  GeometryI polygon_;
};

TEST_F(CoverageMaskTest, ResetClearsTheUsedBitsAndSetsTheRest) {
  mask_.Reset(RectI{-5, 7, 5, 10});  // 10 x 3: 30 bits in 4 bytes
  EXPECT_EQ(mask_.bits(), (std::vector<uint8_t>{0, 0, 0, 0xC0}));
  EXPECT_FALSE(mask_.IsDone());
  mask_.Reset(RectI{0, 0, 8, 2});  // whole bytes: nothing spare
  EXPECT_EQ(mask_.bits(), (std::vector<uint8_t>{0, 0}));
  for (const RectI& empty : {RectI{0, 0, 0, 5}, RectI{5, 5, 4, 9}}) {
    mask_.Reset(empty);
    EXPECT_TRUE(mask_.bits().empty());
    EXPECT_TRUE(mask_.IsDone());
    EXPECT_FALSE(mask_.IsCovered(0, 0));
  }
}

TEST_F(CoverageMaskTest, SquareKeepsItsBottomRowAndHoleOpensInIt) {
  mask_.Reset(rect_);
  SetPolygon(polygon_, {{102, 52}, {105, 52}, {105, 55}, {102, 55}});
  mask_.FillPolygon(polygon_, false);
  EXPECT_EQ(Picture(mask_, rect_),
            "..........\n"
            "..........\n"
            "..####....\n"
            "..####....\n"
            "..####....\n"
            "..####....\n"
            "..........\n"
            "..........\n");
  SetPolygon(polygon_, {{103, 53}, {104, 53}, {104, 54}, {103, 54}});
  mask_.FillPolygon(polygon_, true);
  EXPECT_EQ(Picture(mask_, rect_),
            "..........\n"
            "..........\n"
            "..####....\n"
            "..#..#....\n"
            "..#..#....\n"
            "..####....\n"
            "..........\n"
            "..........\n");
}

TEST_F(CoverageMaskTest, PolygonsAreCutAtTheBorders) {
  mask_.Reset(rect_);
  for (const std::vector<IntPoint>& outside :
       {std::vector<IntPoint>{{100, 10}, {110, 10}, {105, 40}}, std::vector<IntPoint>{{100, 70}, {110, 70}, {105, 90}},
        std::vector<IntPoint>{{0, 0}, {5, 0}}}) {
    SetPolygon(polygon_, outside);
    mask_.FillPolygon(polygon_, false);
  }
  EXPECT_EQ(mask_.bits(), std::vector<uint8_t>(10, 0));

  SetPolygon(polygon_, {{-1000, 51}, {5000, 51}, {5000, 52}, {-1000, 52}});
  mask_.FillPolygon(polygon_, false);
  SetPolygon(polygon_, {{107, 56}, {400, 56}, {400, 300}, {107, 300}});
  mask_.FillPolygon(polygon_, false);
  EXPECT_EQ(Picture(mask_, rect_),
            "..........\n"
            "##########\n"
            "##########\n"
            "..........\n"
            "..........\n"
            "..........\n"
            ".......###\n"
            ".......###\n");
  EXPECT_FALSE(mask_.IsCovered(99, 51));
  EXPECT_FALSE(mask_.IsCovered(110, 51));
}

TEST_F(CoverageMaskTest, PartsFillSeparatelyAndAFullMaskIsDone) {
  mask_.Reset(rect_);
  SetPolygon(polygon_, {{100, 50}, {101, 50}, {101, 51}, {100, 51}, {108, 56}, {109, 56}, {109, 57}, {108, 57}},
             {4, 4});
  mask_.FillPolygon(polygon_, false);
  // Only the lowest row of the whole polygon keeps the edges that end on it.
  EXPECT_EQ(Picture(mask_, rect_),
            "##........\n"
            "..........\n"
            "..........\n"
            "..........\n"
            "..........\n"
            "..........\n"
            "........##\n"
            "........##\n");
  EXPECT_FALSE(mask_.IsDone());
  SetPolygon(polygon_, {{90, 40}, {120, 40}, {120, 70}, {90, 70}});
  mask_.FillPolygon(polygon_, false);
  EXPECT_TRUE(mask_.IsDone());
}

// A cell's own mask lies under the cells before it only when every pixel it
// covers is covered; masks of another rectangle never compare or add.
TEST_F(CoverageMaskTest, AMaskHoldsAnotherOnlyWhenEveryPixelOfItIsCovered) {
  const RectI spare{100, 50, 110, 53};  // 30 bits: two spare bits set in the last byte
  CoverageMask cell;
  cell.Reset(spare);
  EXPECT_TRUE(cell.IsEmpty());
  mask_.Reset(spare);
  SetPolygon(polygon_, {{102, 50}, {106, 50}, {106, 53}, {102, 53}});
  mask_.FillPolygon(polygon_, false);
  EXPECT_FALSE(mask_.IsEmpty());
  const struct {
    std::vector<IntPoint> cellPolygon;
    bool held;
  } cases[] = {
      {{}, true},                                             // nothing covered is held
      {{{102, 50}, {106, 50}, {106, 53}, {102, 53}}, true},   // the same pixels
      {{{103, 51}, {105, 51}, {105, 53}, {103, 53}}, true},   // inside
      {{{101, 50}, {104, 50}, {104, 53}, {101, 53}}, false},  // one column out
      {{{108, 50}, {110, 50}, {110, 53}, {108, 53}}, false},  // the last byte's used bits
  };
  for (const auto& c : cases) {
    cell.Reset(spare);
    if (!c.cellPolygon.empty()) {
      SetPolygon(polygon_, c.cellPolygon);
      cell.FillPolygon(polygon_, false);
    }
    EXPECT_EQ(mask_.Holds(cell), c.held) << Picture(cell, spare);
    EXPECT_EQ(cell.IsEmpty(), c.cellPolygon.empty());
    CoverageMask sum = mask_;
    sum.Add(cell);
    EXPECT_TRUE(sum.Holds(cell));
    EXPECT_TRUE(sum.Holds(mask_));
  }
  // Another rectangle: not held, and nothing added.
  CoverageMask other;
  other.Reset(RectI{100, 50, 110, 54});
  EXPECT_FALSE(mask_.Holds(other));
  const std::string before = Picture(mask_, spare);
  SetPolygon(polygon_, {{100, 50}, {110, 50}, {110, 54}, {100, 54}});
  other.FillPolygon(polygon_, false);
  mask_.Add(other);
  EXPECT_EQ(Picture(mask_, spare), before);
}

TEST(TransformScratchPolygonTest, PartsAreTransformedAndPackedTogether) {
  testdata::UseIdentityTransform();
  g_drawTransform.fwd[0] = 0.5;  // half a pixel per centimetre
  g_drawTransform.fwd[4] = 0.5;
  g_drawTransform.tolerance = 4;
  GeometryI& g = g_scratchGeometry;
  // The second point of the first ring lies within the tolerance and goes.
  SetPolygon(g, {{0, 0}, {2, 0}, {20, 0}, {20, 20}, {100, 100}, {120, 100}, {120, 120}}, {4, 3});
  ASSERT_TRUE(TransformScratchPolygon());
  ASSERT_EQ(g.pointCount, 6);
  ASSERT_EQ(g.partCount, 2);
  EXPECT_EQ(g.partSizes[0], 3);
  EXPECT_EQ(g.partSizes[1], 3);
  EXPECT_EQ(g.points[1], (IntPoint{10, 0}));
  EXPECT_EQ(g.points[3], (IntPoint{50, 50}));

  SetPolygon(g, {{0, 0}, {10, 0}, {10, 10}}, {2, 5});  // sizes beyond the points
  EXPECT_FALSE(TransformScratchPolygon());
  EXPECT_EQ(g.pointCount, 0);
}

}  // namespace
}  // namespace Velmar
