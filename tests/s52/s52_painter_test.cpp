/*
 * Drives the painter against a small library written as JSON and checks its pixels, its cache and
 * its counters. A test looks up a symbol or pattern index by name, binds the painter to an image
 * canvas with Begin, draws, and calls Finish before it reads pixels. The counters tell work done
 * from work reused: measuring a symbol, rendering its picture and building a pattern tile are
 * counted apart. In the expected numbers 20 library units make one pixel, so the square from -100
 * to 100 covers -5 to 5.
 */
#include "s52/s52_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/support/painter_fixture.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

using testdata::CountCovered;
using testdata::ImageCanvas;
using testdata::PixelAt;

// Day and dusk palettes only: night falls back to day.
const char* kLibrary = R"json({
  "version": 1,
  "colors": {"names": ["NODTA", "CHBLK", "CHRED", "CHGRN", "OUTLW", "LITYW"],
             "tables": [{"palette": 0, "colors": ["200,200,200", "0,0,0", "255,0,0", "0,160,0", "30,30,30", "250,220,0"]},
                        {"palette": 1, "colors": ["60,60,60", "10,10,10", "120,0,0", "0,80,0", "20,20,20", "120,100,0"]}]},
  "symbols": [
    {"name": "SQUARE01", "pivot": "0,0", "strokes": [{"brush": "255,CHRED", "path": "M-100,-100;L100,-100,100,100,-100,100;Z"}]},
    {"name": "ARROW001", "pivot": "0,0", "strokes": [{"pen": "255,CHBLK,2", "path": "M0,0;L300,0"},
                                                    {"brush": "255,CHRED", "path": "M300,-60;L400,0,300,60;Z"}]},
    {"name": "EMPTY001", "pivot": "0,0", "strokes": [{"pen": "0,CHBLK,1", "path": "M0,0;L300,0"}]},
    {"name": "DOT00001", "pivot": "0,0", "strokes": [{"brush": "255,CHGRN", "path": "E-40,-40,40,40"}]}
  ],
  "linestyles": [],
  "patterns": [
    {"name": "LINEAR01", "pivot": "0,0", "fillType": 1, "spaceType": 0, "horzMin": 200, "horzMax": 200,
     "vertMin": 200, "vertMax": 200, "strokes": [{"brush": "255,CHRED", "path": "M-100,-100;L100,-100,100,100,-100,100;Z"}]},
    {"name": "STAGGER1", "pivot": "0,0", "fillType": 2, "spaceType": 0, "horzMin": 0, "horzMax": 0,
     "vertMin": 200, "vertMax": 200, "strokes": [{"brush": "255,CHGRN", "path": "M-100,-100;L100,-100,100,100,-100,100;Z"}]},
    {"name": "SCALED01", "pivot": "0,0", "fillType": 1, "spaceType": 1, "horzMin": 100, "horzMax": 400,
     "vertMin": 100, "vertMax": 400, "strokes": [{"brush": "255,CHRED", "path": "M-100,-100;L100,-100,100,100,-100,100;Z"}]}
  ]
})json";

// Builds the library and painter that the tests share from the JSON above. Both helpers turn a
// name into the index the painter takes; an unknown name gives -1, which the painter answers by
// drawing nothing, so a misspelt name shows up as a missing picture and not as a crash. Inside the
// fixture, Symbol means this method and hides the library type of the same name.
class S52PainterTest : public testdata::JsonLibraryPainterTest {
 protected:
  S52PainterTest() : JsonLibraryPainterTest(kLibrary) {}

  int32_t Symbol(const char* name) const { return lib_.symbols.Find(name); }
  int32_t PatternIndex(const char* name) const { return lib_.patterns.Find(name); }
};

TEST(S52PainterMetricsTest, DashMetricsFollowScaleAndPixelSize) {
  S52Painter p;
  // Order in the list: dash, gap after a dash, dot, gap after a dot.
  EXPECT_EQ((std::vector<int32_t>{p.dashLength, p.dashGap, p.dotLength, p.dotGap}),
            (std::vector<int32_t>{18, 9, 3, 6}));
  p.pixelSize = 1000;
  // The four lengths are stored values, so new settings reach them here through this call. Very
  // large pixels would shrink them to nothing; each is held at 1 or more.
  p.UpdateDashMetrics();
  EXPECT_EQ((std::vector<int32_t>{p.dashLength, p.dashGap, p.dotLength, p.dotGap}), (std::vector<int32_t>{1, 1, 1, 1}));
  p.pixelSize = 0.2f;
  // A scale of 0 does not collapse the pattern: the lengths come out at a third of the initial 18,
  // 9, 3 and 6.
  p.symbolScale = 0;
  p.UpdateDashMetrics();
  EXPECT_EQ((std::vector<int32_t>{p.dashLength, p.dashGap, p.dotLength, p.dotGap}), (std::vector<int32_t>{6, 3, 1, 2}));
}

TEST_F(S52PainterTest, SelectPaletteFallsBackAndClearsOnlyOnAChange) {
  const ColorTable* day = lib_.colors.Table(0);
  ASSERT_NE(painter_.DrawSymbol(Symbol("SQUARE01"), 0, 0, 0), nullptr);
  // Selecting the palette already in use must keep the pictures, since their colours are still
  // right.
  painter_.SelectPalette(0);
  EXPECT_EQ(painter_.SymbolCache().size(), 1u);
  painter_.SelectPalette(2);  // no night table: day again, the same table
  EXPECT_EQ(painter_.colorTable, day);
  EXPECT_EQ(painter_.SymbolCache().size(), 1u);
  // Cached pictures have the palette's colours baked in, so a different table makes them all
  // stale.
  painter_.SelectPalette(1);
  EXPECT_EQ(painter_.colorTable, lib_.colors.Table(1));
  EXPECT_EQ(painter_.SymbolCache().size(), 0u);
  painter_.DrawSymbol(Symbol("SQUARE01"), 0, 0, 0);
  // Unlike night, 255 gets no fallback: the table becomes null, the cache is emptied, and without
  // colours a symbol cannot be rendered.
  painter_.SelectPalette(255);
  EXPECT_EQ(painter_.colorTable, nullptr);
  EXPECT_EQ(painter_.SymbolCache().size(), 0u);
  EXPECT_EQ(painter_.DrawSymbol(Symbol("SQUARE01"), 0, 0, 0), nullptr);
}

TEST_F(S52PainterTest, SymbolIsRenderedOncePerRotationAndDrawnAtItsPivot) {
  ImageCanvas target(60, 60);
  painter_.Begin(&target.canvas);
  const RenderedImageEntry* first = painter_.DrawSymbol(Symbol("ARROW001"), 20, 30, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(painter_.stats.imagesRendered, 1u);
  EXPECT_EQ(painter_.DrawSymbol(Symbol("ARROW001"), 20, 30, 0), first);  // a cache hit
  EXPECT_EQ(painter_.stats.imagesRendered, 1u);
  // The first draw measured the symbol once; the cache hit neither measured nor rendered.
  EXPECT_EQ(painter_.stats.symbolsMeasured, 1u);
  ASSERT_NE(painter_.DrawSymbol(Symbol("ARROW001"), 20, 30, 90), nullptr);
  EXPECT_EQ(painter_.stats.imagesRendered, 2u);
  target.Finish();
  // Unrotated the tip points right (x 35..40); turned by 90 degrees it points up.
  EXPECT_EQ(PixelAt(target.image, 36, 30), Color(255, 0, 0, 255));
  // Turned up, the head covers y 10 to 15 above the pivot at y 30. The check at y 46 makes sure
  // that it was not turned the other way, where it would cover 45 to 50.
  EXPECT_EQ(PixelAt(target.image, 20, 14), Color(255, 0, 0, 255));
  EXPECT_EQ(PixelAt(target.image, 20, 46).a, 0);

  ShortRect bounds;
  ASSERT_TRUE(painter_.GetSymbolBounds(Symbol("ARROW001"), 90, bounds, false));
  // Bounds are relative to the pivot: the length of 400 units gives 20 pixels upwards, and the
  // head's 60 units to each side give 3.
  EXPECT_EQ(bounds, (ShortRect{-3, -20, 3, 0}));
}

// Fills the cache one picture past its limit of 1000. The evicted picture is gone, but its
// measured bounds are remembered, so drawing it again costs a rendering and no measuring.
TEST_F(S52PainterTest, EvictedSymbolIsRenderedAgainWithoutMeasuring) {
  ImageCanvas target(8, 8);
  painter_.Begin(&target.canvas);
  const int32_t square = Symbol("SQUARE01"), arrow = Symbol("ARROW001"), dot = Symbol("DOT00001");
  painter_.DrawSymbol(square, 0, 0, 0);
  // Counts the draw above. The square brings the count to 360, the arrow to 720, and the dot stops
  // at rotation 280 with 1001 different pictures.
  int drawn = 1;
  for (int32_t rotation = 1; rotation < 360 && drawn <= 1000; ++rotation, ++drawn)
    painter_.DrawSymbol(square, 0, 0, rotation);
  for (int32_t rotation = 0; rotation < 360 && drawn <= 1000; ++rotation, ++drawn)
    painter_.DrawSymbol(arrow, 0, 0, rotation);
  for (int32_t rotation = 0; rotation < 360 && drawn <= 1000; ++rotation, ++drawn)
    painter_.DrawSymbol(dot, 0, 0, rotation);
  ASSERT_EQ(drawn, 1001);
  EXPECT_EQ(painter_.SymbolCache().size(), 1000u);
  // The one remembered entry is the square at rotation 0, the first one drawn.
  EXPECT_EQ(painter_.SymbolCache().rememberedCount(), 1u);

  const uint64_t measured = painter_.stats.symbolsMeasured, rendered = painter_.stats.imagesRendered;
  ASSERT_NE(painter_.DrawSymbol(square, 0, 0, 0), nullptr);
  EXPECT_EQ(painter_.stats.symbolsMeasured, measured);
  EXPECT_EQ(painter_.stats.imagesRendered, rendered + 1);
}

TEST_F(S52PainterTest, BoundsWithoutRenderingLeaveTheCacheAlone) {
  ShortRect bounds;
  // The last argument chooses between measuring only (false) and also rendering the picture into
  // the cache (true).
  ASSERT_TRUE(painter_.GetSymbolBounds(Symbol("SQUARE01"), 0, bounds, false));
  EXPECT_EQ(bounds, (ShortRect{-5, -5, 5, 5}));
  EXPECT_EQ(painter_.SymbolCache().size(), 0u);
  ASSERT_TRUE(painter_.GetSymbolBounds(Symbol("SQUARE01"), 0, bounds, true));
  EXPECT_EQ(painter_.SymbolCache().size(), 1u);
  EXPECT_EQ(painter_.stats.imagesRendered, 1u);

  // A symbol that draws nothing, an index beyond the library and a negative
  // one give nothing and cache nothing.
  EXPECT_FALSE(painter_.GetSymbolBounds(Symbol("EMPTY001"), 0, bounds, true));
  EXPECT_EQ(painter_.DrawSymbol(Symbol("EMPTY001"), 0, 0, 0), nullptr);
  // The size is the first index past the end, which catches an off-by-one in the range check.
  EXPECT_EQ(painter_.DrawSymbol(lib_.symbols.size(), 0, 0, 0), nullptr);
  EXPECT_EQ(painter_.DrawSymbol(-1, 0, 0, 0), nullptr);
  EXPECT_EQ(painter_.SymbolCache().size(), 1u);
}

TEST_F(S52PainterTest, BoundsAreMeasuredOncePerSymbolRotationAndSize) {
  const int32_t square = Symbol("SQUARE01"), empty = Symbol("EMPTY001");
  ShortRect bounds;
  // Three passes over two symbols must cost two measurements. The result that a symbol draws
  // nothing is remembered as well, otherwise the empty one would be measured in each pass.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(painter_.GetSymbolBounds(square, 0, bounds, false));
    EXPECT_FALSE(painter_.GetSymbolBounds(empty, 0, bounds, false));
  }
  EXPECT_EQ(painter_.stats.symbolsMeasured, 2u);
  EXPECT_EQ(painter_.SymbolCache().size(), 0u);
  // Drawing the measured symbol renders it without measuring again; the
  // picture sits where measuring put it.
  ImageCanvas target(20, 20);
  painter_.Begin(&target.canvas);
  const RenderedImageEntry* entry = painter_.DrawSymbol(square, 10, 10, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->bounds, (ShortRect{-5, -5, 5, 5}));
  EXPECT_EQ(painter_.stats.symbolsMeasured, 2u);
  EXPECT_EQ(painter_.DrawSymbol(empty, 10, 10, 0), nullptr);
  target.Finish();
  // With its pivot at (10, 10) the square covers 5 to 15 both ways, so (6, 6) lies just inside its
  // corner.
  EXPECT_EQ(PixelAt(target.image, 6, 6), Color(255, 0, 0, 255));
  // Another rotation, or another pixel size, measures afresh.
  ShortRect turned;
  ASSERT_TRUE(painter_.GetSymbolBounds(square, 45, turned, false));
  EXPECT_EQ(painter_.stats.symbolsMeasured, 3u);
  // The rotation stays at 45, so only the pixel size can cause the fourth measurement. Smaller
  // pixels mean that the same symbol spans more of them; before the change its corner reached
  // about 7 pixels, 5 times the square root of 2.
  painter_.pixelSize = 0.1f;
  ASSERT_TRUE(painter_.GetSymbolBounds(square, 45, bounds, false));
  EXPECT_EQ(painter_.stats.symbolsMeasured, 4u);
  EXPECT_GT(bounds.right, turned.right + 3);
}

TEST_F(S52PainterTest, BearingTurnsTheSymbolClockwise) {
  ImageCanvas target(60, 60);
  painter_.Begin(&target.canvas);
  // Rotations run counter-clockwise and bearings clockwise, hence 360 - 90 = 270. This call takes
  // the position first and the symbol index third, while DrawSymbol takes the index first.
  painter_.DrawSymbolAtBearing(30, 30, Symbol("ARROW001"), 90.0);  // rotation 270: tip down
  target.Finish();
  // Pointing down from y 30, the head covers y 45 to 50.
  EXPECT_EQ(PixelAt(target.image, 30, 46), Color(255, 0, 0, 255));
}

TEST_F(S52PainterTest, NothingIsDrawnWithoutABoundCanvas) {
  const IntPoint line[2] = {{0, 0}, {10, 0}};
  // Begin has not been called yet, so the line and the fill have no canvas and must return without
  // effect.
  painter_.DrawPolyline(line, 2, 0, 1, Color(0, 0, 0, 255));
  painter_.FillPolygon(line, 2, Color(0, 0, 0, 255));
  EXPECT_NE(painter_.DrawSymbol(Symbol("SQUARE01"), 0, 0, 0), nullptr);  // cached, not drawn
  ImageCanvas target(20, 20);
  // Passing null leaves the painter unbound.
  painter_.Begin(nullptr);
  EXPECT_FALSE(painter_.bound);
}

TEST_F(S52PainterTest, DottedStyleForAnyOtherValueAndCapJoinRestored) {
  ImageCanvas target(60, 20);
  painter_.Begin(&target.canvas);
  const IntPoint line[2] = {{0, 10}, {40, 10}};
  // Styles without a meaning of their own fall through to dots. One dot and its gap take 9 pixels,
  // so dots cover x 0 to 3, 9 to 12, 18 to 21 and so on.
  painter_.DrawPolyline(line, 2, 7, 2.0f, Color(0, 0, 0, 255));  // dots of 3, gaps of 6
  target.Finish();
  // These columns are 1 + 9k, inside the dots; those in the next line are 5 + 9k, inside the gaps.
  for (const int x : {1, 10, 19, 28, 37}) EXPECT_EQ(PixelAt(target.image, x, 10).a, 255) << x;
  for (const int x : {5, 14, 23, 32}) EXPECT_EQ(PixelAt(target.image, x, 10).a, 0) << x;

  const IntPoint path[3] = {{0, 0}, {10, 0}, {10, 10}};
  // Passes 2 and 1 for this one polyline. The canvas must report 0 and 2 afterwards, so that later
  // lines do not inherit the cap and join of this call.
  painter_.DrawPolylineCapJoin(3.0f, path, 3, Color(0, 0, 0, 255), 2, 1);
  EXPECT_EQ(target.canvas.CurrentState().lineCap, 0);
  EXPECT_EQ(target.canvas.CurrentState().lineJoin, 2);
}

TEST_F(S52PainterTest, FillAreaWithOnePartFillsAllPointsInTheInstructionColour) {
  ImageCanvas target(40, 40);
  painter_.Begin(&target.canvas);
  GeometryI area;
  for (const IntPoint p : {IntPoint{5, 5}, IntPoint{35, 5}, IntPoint{35, 35}, IntPoint{5, 35}}) area.AddPoint(p.x, p.y);
  area.AddPart(2);  // one part: its size does not limit the ring
  // With a single part the whole point list is the ring. Had the part size of 2 been obeyed, two
  // points would enclose no area and the pixel at (30, 30) would stay empty.
  area.partCount = 1;
  InstAC fill;
  fill.colour = int16_t(lib_.colors.IndexOf("CHGRN"));
  fill.alpha = 255;
  painter_.FillArea(area, fill);
  // The library has six colours. An index past them must not read beyond the table.
  fill.colour = 999;  // beyond the table: black with the alpha
  fill.alpha = 128;
  GeometryI small;
  for (const IntPoint p : {IntPoint{0, 0}, IntPoint{4, 0}, IntPoint{4, 4}, IntPoint{0, 4}}) small.AddPoint(p.x, p.y);
  painter_.FillArea(small, fill);
  target.Finish();
  EXPECT_EQ(PixelAt(target.image, 30, 30), Color(0, 160, 0, 255));
  const Color black = PixelAt(target.image, 2, 2);
  EXPECT_EQ(black.r + black.g + black.b, 0);
  // The tolerance of 1 leaves room for rounding when the alpha is blended and read back.
  EXPECT_NEAR(black.a, 128, 1);
}

// Follows one tile through its life: two fills with the same pattern share it, a solid fill in
// between discards it, and the next pattern fill has to build it again.
TEST_F(S52PainterTest, PatternTileIsBuiltOnceAndReplacedWhenTheFillChanges) {
  ImageCanvas target(100, 100);
  painter_.Begin(&target.canvas);
  const IntPoint left[4] = {{0, 0}, {50, 0}, {50, 100}, {0, 100}};
  const IntPoint right[4] = {{50, 0}, {100, 0}, {100, 100}, {50, 100}};
  const int32_t linear = PatternIndex("LINEAR01");
  painter_.PatternFillPolygon(left, 4, linear);
  painter_.PatternFillPolygon(right, 4, linear);
  EXPECT_EQ(painter_.stats.patternTilesBuilt, 1u);
  ASSERT_NE(painter_.tileDescriptor, nullptr);
  // The square is 10 pixels wide and the spacing of 200 units adds 10, so a tile is 20 pixels each
  // way.
  EXPECT_EQ(painter_.tileDescriptor->tileWidth, 20);
  EXPECT_EQ(painter_.tileDescriptor->tileHeight, 20);
  // One point and an alpha of 0 change no pixel; the call matters only for its effect on the tile.
  painter_.FillPolygon(left, 1, Color(0, 0, 0, 0));  // a solid fill drops the canvas's tile
  painter_.PatternFillPolygon(right, 4, linear);
  EXPECT_EQ(painter_.stats.patternTilesBuilt, 2u);
  // An unknown pattern leaves the area unfilled.
  painter_.PatternFillPolygon(left, 4, 77);
  target.Finish();
  // 10 x 10 squares every 20 pixels from the origin.
  EXPECT_EQ(PixelAt(target.image, 5, 5), Color(255, 0, 0, 255));
  EXPECT_EQ(PixelAt(target.image, 15, 5).a, 0);
  // 65 is 60 + 5 and 45 is 40 + 5, the same place in the tile as (5, 5). Both halves therefore
  // continue one grid instead of starting anew at the edge of their polygon.
  EXPECT_EQ(PixelAt(target.image, 65, 45), Color(255, 0, 0, 255));
  EXPECT_EQ(PixelAt(target.image, 75, 45).a, 0);
}

TEST_F(S52PainterTest, StaggeredPatternWithoutHorizontalGapKeepsBothRowsAligned) {
  ImageCanvas target(80, 80);
  painter_.Begin(&target.canvas);
  // Moves the grid 5 pixels to the left, so x = 0 falls in the middle of a square and not on its
  // edge.
  painter_.patternOriginX = -5;
  const IntPoint square[4] = {{0, 0}, {80, 0}, {80, 80}, {0, 80}};
  painter_.PatternFillPolygon(square, 4, PatternIndex("STAGGER1"));
  ASSERT_NE(painter_.tileDescriptor, nullptr);
  // The staggered tile holds two cells of 10 pixels across and two rows of 10 + 10 pixels down,
  // which gives 20 by 40.
  EXPECT_EQ(painter_.tileDescriptor->tileWidth, 20);
  EXPECT_EQ(painter_.tileDescriptor->tileHeight, 40);
  EXPECT_FLOAT_EQ(painter_.tileDescriptor->offsetX, -5.0f);
  target.Finish();
  // Rows at y 0..10 and 20..30 are solid from x = 0 on, both the same.
  for (const int y : {5, 25, 45}) {
    // Without a horizontal gap the squares touch, so each row is an unbroken band. Row 45 is 40 +
    // 5, the first row again in the next tile.
    for (const int x : {0, 9, 14, 50}) EXPECT_EQ(PixelAt(target.image, x, y), Color(0, 160, 0, 255)) << x << "," << y;
  }
  EXPECT_EQ(PixelAt(target.image, 30, 15).a, 0);
}

TEST_F(S52PainterTest, ScaleDependentSpacingFollowsTheAreaSize) {
  ImageCanvas target(200, 100);
  painter_.Begin(&target.canvas);
  // Area 120 wide: 120 / 6 - 10 = 10 lies within 5..20, so the cells are 20
  // wide; 60 high: 60 / 6 - 10 = 0 is below 5, so the minimum 5 holds.
  const IntPoint area[4] = {{0, 0}, {120, 0}, {120, 60}, {0, 60}};
  painter_.PatternFillPolygon(area, 4, PatternIndex("SCALED01"));
  ASSERT_NE(painter_.tileDescriptor, nullptr);
  // Width is the 10-pixel square plus the computed gap of 10; height is the same square plus the
  // minimum gap of 5.
  EXPECT_EQ(painter_.tileDescriptor->tileWidth, 20);
  EXPECT_EQ(painter_.tileDescriptor->tileHeight, 15);
}

// Samples the arc of radius r round (cx, cy) from startDeg over sweepDeg
// (clockwise on the screen) and counts the samples drawn.
int CoveredOnArc(Image& image, int cx, int cy, double r, double startDeg, double sweepDeg, int samples) {
  int covered = 0;
  for (int i = 0; i < samples; ++i) {
    // Samples sit in the middle of their steps, so none falls on an end of the arc: 80 samples
    // over 80 degrees from 275 lie at 275.5, 276.5 and so on up to 354.5. Screen y grows
    // downwards, which makes rising angles run clockwise.
    const double a = (startDeg + sweepDeg * (i + 0.5) / samples) * kDegToRad;
    // Counts a pixel above an alpha of 100, so one partly covered by a smoothed edge still counts.
    if (PixelAt(image, int(std::floor(cx + r * std::cos(a))), int(std::floor(cy + r * std::sin(a)))).a > 100) ++covered;
  }
  return covered;
}

TEST_F(S52PainterTest, LightSectorArcIsDashedInBlackAndOutlinedInAnyOtherColour) {
  InstSEC sector;
  // The limits are bearings towards the light, so the legs point the opposite way: 180 gives a leg
  // straight up and 270 one to the right. On the screen the arc then runs from 270 to 360 degrees.
  sector.sector1 = 180;  // legs up and to the right of the light
  sector.sector2 = 270;
  sector.arcRadius = 8;  // 40 pixels
  sector.colour = int16_t(lib_.colors.IndexOf("CHBLK"));
  {
    ImageCanvas target(140, 140);
    painter_.Begin(&target.canvas);
    painter_.DrawLightSector(70, 70, sector, 0.0);
    target.Finish();
    // Sampling from 275 to 355 stays 5 degrees clear of both legs, whose own pixels would
    // otherwise be counted. The two limits are wide because the share of covered samples depends
    // on where the dashes fall.
    const int onArc = CoveredOnArc(target.image, 70, 70, 40.0, 275, 80, 80);
    EXPECT_GT(onArc, 20);
    EXPECT_LT(onArc, 70);                                                // dashes leave gaps
    EXPECT_EQ(CoveredOnArc(target.image, 70, 70, 40.0, 95, 80, 40), 0);  // nothing opposite
  }
  {
    sector.colour = int16_t(lib_.colors.IndexOf("LITYW"));
    ImageCanvas target(140, 140);
    painter_.Begin(&target.canvas);
    painter_.DrawLightSector(70, 70, sector, 0.0);
    target.Finish();
    // All 80 samples must be covered, since a coloured arc is solid where the black one is dashed.
    EXPECT_EQ(CoveredOnArc(target.image, 70, 70, 40.0, 275, 80, 80), 80);
    // The 2.5-pixel light colour lies over the 5-pixel outline.
    const double mid = 315 * kDegToRad;
    EXPECT_EQ(PixelAt(target.image, int(70 + 40 * std::cos(mid)), int(70 + 40 * std::sin(mid))),
              Color(250, 220, 0, 255));
    // Radius 41.9 lies between the two edges: the light colour ends at 40 + 1.25 and the outline
    // at 40 + 2.5. The limits of 60 accept the dark outline and rule out the yellow of 250,220,0.
    const Color outline = PixelAt(target.image, int(70 + 41.9 * std::cos(mid)), int(70 + 41.9 * std::sin(mid)));
    EXPECT_EQ(outline.a, 255);
    EXPECT_LT(outline.r, 60);
    EXPECT_LT(outline.g, 60);
  }
  // Without CHBLK in the library nothing is drawn.
  PresLib noBlack;
  ASSERT_TRUE(testdata::LoadLibraryJson(
      R"({"version":1,"colors":{"names":["LITYW"],"tables":[{"palette":0,"colors":["250,220,0"]}]},
          "symbols":[],"linestyles":[],"patterns":[]})",
      noBlack));
  // Declared after the library it points to, so it is destroyed first.
  S52Painter other;
  other.library = &noBlack;
  // Setting the library alone chooses no colours; the table comes from this call.
  other.SelectPalette(0);
  ImageCanvas target(140, 140);
  other.Begin(&target.canvas);
  // Index 0 is the library's only colour and is valid, so an invalid sector colour cannot be what
  // keeps the canvas empty.
  sector.colour = 0;
  other.DrawLightSector(70, 70, sector, 0.0);
  target.Finish();
  EXPECT_EQ(CountCovered(target.image, 0), 0);
}

}  // namespace
}  // namespace Velmar
