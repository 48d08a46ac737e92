/*
 * Decides whether a symbol centred on an area or an edge gets a place, where its anchor falls and
 * how far it is turned. Open writes a cell of one feature, opens it and loads its record into
 * g_cellRecords; only then can Place run, which gets the settings, the coverage mask and the cell
 * through pass_. Sizes can be read straight off the shapes because the transform is the identity.
 * RenderRect and the records are globals, so SetUp and Open set them anew for the placement tests.
 */
#include "chart/centred_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart/cell_feature.h"
#include "chart/coverage_mask.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "tests/chart/draw_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;

// Five points, the last repeating the first, so that one edge closes the ring by itself.
std::vector<IntPoint> Ring(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
}

// A cell of one area or line per shape, each over one edge; the identity
// transform makes its world centimetres pixels.
class CentredItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseIdentityTransform();
    RenderRect = RectI{0, 0, 400, 300};
    // The mask covers the same rectangle as RenderRect, and it starts empty: a placement fails on
    // coverage only after a test has filled a polygon.
    mask_.Reset(RenderRect);
    pass_.UseSettings(&settings_);
    pass_.coverageMask = &mask_;
  }
  // Runs before the members are destroyed. cell_ is declared after pass_ and so goes first, which
  // is why pass_ is reset while the cell it points to still exists.
  void TearDown() override { pass_.Reset(); }

  // Opens a cell whose one area (or line) runs along the shape, and loads
  // its record into g_cellRecords.
  void Open(const std::vector<IntPoint>& shape, bool area) {
    CellWriter w(PlainCellOptions());
    const int32_t group = w.AddGroup(43, area ? 3 : 2);
    CellWriter::Feature f;
    f.edges = {{w.AddEdge(shape), 0}};
    w.AddFeature(group, std::move(f));
    ASSERT_TRUE(files_.Open(w, cell_));
    const FeatureRef ref = GroupFeatures(cell_, 0).at(0);
    // The record has to be read by the call that fits its group: primitive 3 through Read,
    // primitive 2 through ReadLine.
    ASSERT_TRUE(area ? g_cellRecords.area.Read(cell_, ref.geometryOffset, ref.geometrySize)
                     : g_cellRecords.area.ReadLine(cell_, ref.geometryOffset, ref.geometrySize));
    pass_.cell = &cell_;
  }

  bool PlaceArea(const std::vector<IntPoint>& shape, IntPoint* anchor = nullptr) {
    Open(shape, true);
    // A new AreaPlacement for each call, since a used one would repeat its cached answer for the
    // next shape.
    AreaPlacement p;
    const bool placed = p.Place(pass_);
    if (anchor) *anchor = p.anchor;
    return placed;
  }

  bool PlaceEdge(const std::vector<IntPoint>& shape, IntPoint* anchor = nullptr) {
    Open(shape, false);
    S57Draw::EdgeMark mark;
    // The mark locates the block of the cell's one edge, taken from the record that Open has just
    // loaded.
    mark.blockOffset = g_cellRecords.area.EdgeOffset(0);
    mark.blockSize = g_cellRecords.area.EdgeSize(0);
    EdgePlacement p;
    const bool placed = p.Place(mark, pass_);
    if (anchor) *anchor = p.anchor;
    return placed;
  }

  DisplaySettings settings_;
  CoverageMask mask_;
  S57DrawC pass_;
  CellFiles files_;
  VECFile cell_;
};

// The longer side of the box has to exceed the limit, so a side of exactly 75 pixels fails.
TEST_F(CentredItemsTest, AreasMustBeWiderThanTheLeastSize) {
  EXPECT_FLOAT_EQ(CentredItemMinPx(settings_, 0.2f), 75);
  EXPECT_FALSE(PlaceArea(Ring(100, 100, 175, 150)));  // 75 pixels
  IntPoint anchor;
  EXPECT_TRUE(PlaceArea(Ring(100, 100, 176, 150), &anchor));  // 76 pixels
  EXPECT_GT(anchor.x, 100);
  EXPECT_LT(anchor.x, 176);
  EXPECT_GT(anchor.y, 100);
  EXPECT_LT(anchor.y, 150);
  EXPECT_TRUE(PlaceArea(Ring(10, 10, 30, 90)));  // the taller side counts

  // A more detailed cell already covers the anchor.
  GeometryI cover;
  // A square of 2 pixels around the anchor is enough to refuse the area. The same shape as before
  // gives the same anchor again, so nothing but the mask has changed.
  for (const IntPoint& p : Ring(anchor.x - 1, anchor.y - 1, anchor.x + 1, anchor.y + 1)) cover.AddPoint(p.x, p.y);
  mask_.FillPolygon(cover, false);
  EXPECT_FALSE(PlaceArea(Ring(100, 100, 176, 150)));
}

TEST_F(CentredItemsTest, PlacementIsComputedOncePerFeature) {
  Open(Ring(100, 100, 200, 150), true);
  AreaPlacement p;
  ASSERT_TRUE(p.Place(pass_));
  EXPECT_EQ(p.boundsPx, (RectI{100, 100, 200, 150}));
  // At 10 pixels this area is too small by itself, so a true answer can only be the one kept from
  // the area before. A placement used for several features needs a Reset between them.
  Open(Ring(100, 100, 110, 110), true);
  EXPECT_TRUE(p.Place(pass_));  // the cached answer until the reset
  p.Reset();
  EXPECT_FALSE(p.Place(pass_));
}

TEST_F(CentredItemsTest, EdgesMustBeLongEnoughInBothTests) {
  std::vector<IntPoint> zigzag;  // 18 x 18 pixels but far longer than 75
  // Nine segments of about 18.1 pixels give a length of some 163, but the box stays at 18, below
  // the 18.75 of the extent test. Length alone does not earn a place.
  for (int i = 0; i < 10; ++i) zigzag.push_back({i % 2 == 0 ? 10 : 28, 10 + 2 * i});
  EXPECT_FALSE(PlaceEdge({{10, 10}, {28, 10}}));  // 18 is not above a quarter of 75
  EXPECT_FALSE(PlaceEdge(zigzag));
  EXPECT_FALSE(PlaceEdge({{10, 10}, {85, 10}}));  // exactly 75 long
  IntPoint anchor;
  // The box is 40 pixels wide, but the length of 40 + 40 = 80 passes. The anchor lies halfway
  // along the line, at 40, which is the corner.
  EXPECT_TRUE(PlaceEdge({{10, 10}, {50, 10}, {50, 50}}, &anchor));
  EXPECT_EQ(anchor, (IntPoint{50, 10}));
  EXPECT_TRUE(PlaceEdge({{10, 10}, {90, 10}}, &anchor));
  EXPECT_EQ(anchor, (IntPoint{50, 10}));

  GeometryI cover;
  for (const IntPoint& p : Ring(45, 5, 55, 15)) cover.AddPoint(p.x, p.y);
  mask_.FillPolygon(cover, false);
  EXPECT_FALSE(PlaceEdge({{10, 10}, {90, 10}}));
}

TEST_F(CentredItemsTest, ClippedOutlinesCountOnlyTheirVisiblePart) {
  settings_.clipOutlinesFirst = true;
  EXPECT_FALSE(PlaceEdge({{-100, 10}, {60, 10}}));  // 60 pixels inside the rectangle
  IntPoint anchor;
  // The visible part runs from 0 to 200 and its middle is 100; the middle of the whole line would
  // be 50.
  ASSERT_TRUE(PlaceEdge({{-100, 20}, {200, 20}}, &anchor));
  EXPECT_EQ(anchor, (IntPoint{100, 20}));

  Open(Ring(-50, 100, 50, 160), true);
  RectI bounds;
  ASSERT_TRUE(ReadAreaOutlineClipped(cell_, bounds, RenderRect));
  EXPECT_EQ(bounds, (RectI{0, 100, 50, 160}));
  // The clipped outline is left in g_scratchGeometry, and its points have to be clipped as well as
  // the bounds.
  for (int32_t i = 0; i < g_scratchGeometry.pointCount; ++i) EXPECT_GE(g_scratchGeometry.points[i].x, 0);
  EXPECT_FALSE(PlaceArea(Ring(-50, 100, 50, 160)));  // 100 wide, but only 50 inside
  settings_.clipOutlinesFirst = false;
  EXPECT_TRUE(PlaceArea(Ring(-50, 100, 50, 160)));
}

TEST_F(CentredItemsTest, RotationOfSymbolsFollowsTheChart) {
  S57Dictionary dictionary;
  FillDrawDictionary(dictionary);
  InstSYA sya;
  sya.attribute = "ORIENT";
  struct Case {
    const char* orient;
    double chartDeg;
    bool ok;
    uint16_t rotation;
  } cases[] = {
      {"90", 30, true, 300}, {"30", 30, true, 0}, {"389.6", 30, true, 0}, {"-45", 0, true, 45}, {"", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orient);
    CellWriter w(PlainCellOptions());
    const int32_t group = w.AddGroup(17, 1);
    CellWriter::Feature f;
    f.attributes = {{kOrient, c.orient}};
    w.AddFeature(group, std::move(f));
    VECFile cell;
    ASSERT_TRUE(files_.Open(w, cell));
    CellFeature feature;
    ASSERT_TRUE(cell.ReadFeature(GroupFeatures(cell, 0).at(0).featureOffset, feature));
    // No rotation can be 999, so a value left unwritten fails the comparison.
    uint16_t rotation = 999;
    EXPECT_EQ(SymbolRotation(sya, c.chartDeg, feature, &dictionary, rotation), c.ok);
    if (c.ok) {
      EXPECT_EQ(rotation, c.rotation);
    }
    // Without a dictionary the name ORIENT cannot be turned into an attribute number, so even a
    // good value gives no rotation.
    EXPECT_FALSE(SymbolRotation(sya, c.chartDeg, feature, nullptr, rotation));
  }
}

}  // namespace
}  // namespace Velmar
