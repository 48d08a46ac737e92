/*
 * Runs the tile pass over small cells and compares the painter's log with the exact calls
 * expected. Tests build lookups from one or two instructions, add features in pixel positions and
 * call Draw, which opens, collects, draws and resets in that order. TileSoundingsTest adds a
 * sounding procedure whose symbol number is the depth itself, so the log tells which sounding won
 * its place. The last tests need no cell: they check how far instructions reach beyond their
 * position, how the query rectangle grows by that, and the rotation of a transform.
 */
#include "chart/s57_draw_t.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chart/cs_table.h"
#include "chart/draw_margin.h"
#include "chart/lookup_cache.h"
#include "chart/render_context.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/chart/draw_test_support.h"
#include "tests/chart/recording_painter.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using namespace testdata;

std::unique_ptr<InstBS> Ls(uint8_t width, int16_t colour, uint8_t pattern = 0) {
  auto ls = std::make_unique<InstLS>();
  ls->width = width;
  ls->colour = colour;
  ls->pstyle = pattern;
  return ls;
}
std::unique_ptr<InstBS> Sy(uint16_t symbol) {
  auto sy = std::make_unique<InstSY>();
  sy->symbol = symbol;
  return sy;
}
std::unique_ptr<InstBS> Cs(uint8_t procedure) {
  auto cs = std::make_unique<InstCS>();
  cs->procedure = procedure;
  return cs;
}
std::unique_ptr<InstBS> Ac(int16_t colour) {
  auto ac = std::make_unique<InstAC>();
  ac->colour = colour;
  return ac;
}

// World centimetres as pixels with y turned upwards: pixel (x, y) is world
// (x, 256 - y).
IntPoint W(int32_t x, int32_t y) { return IntPoint{x, 256 - y}; }
// Sets up y' = 256 - y in both directions. The flip is its own inverse: pixel 10 is world 246, and
// 256 - 246 is 10 again, so fwd and inv carry the same values.
void UseTileTransform() {
  UseIdentityTransform();
  g_drawTransform.fwd[4] = -1;
  g_drawTransform.fwd[5] = 256;
  g_drawTransform.inv[4] = -1;
  g_drawTransform.inv[5] = 256;
}

// A 256-pixel tile over world centimetres taken one to one as pixels, drawn
// through a recording painter with the sample library.
class TilePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSamplePresLib(lib_));
    painter_.library = &lib_;
    UseTileTransform();
    RenderRect = RectI{0, 0, 256, 256};
    RenderRectWide = RenderRect;
    RenderRotation = 0;
    // Derived from the transform and RenderRect, so it must come after both.
    g_drawTransform.ScreenToWorldBox(RenderRect, RenderWorldBox);
    pass_.painter = &painter_;
    pass_.UseSettings(&settings_);
    // The features here carry no attributes, so the pass runs without a dictionary.
    pass_.UseDictionary(nullptr);
    SetConditionalProcedures({});
  }
  void TearDown() override {
    pass_.Reset();
    // Procedures installed by a test capture its locals by reference and must not stay in the
    // global table after the test.
    SetConditionalProcedures({});
  }

  // Builds a list of one or two instructions, keeping their order, and returns the index of its
  // lookup. lib_ has to be loaded before this is called, since the library is passed along with
  // the list.
  int32_t LookupOf(std::unique_ptr<InstBS> a, std::unique_ptr<InstBS> b = nullptr, uint8_t priority = 5) {
    InstList list;
    list.Append(std::move(a));
    if (b) list.Append(std::move(b));
    return writer_.AddLookup(priority, 0, 1, 0, list, &lib_);
  }
  void AddLine(int32_t group, std::vector<IntPoint> points) {
    // The points were taken by value, so flipping them in place leaves the caller's copy alone.
    for (IntPoint& p : points) p = W(p.x, p.y);
    CellWriter::Feature f;
    f.edges = {{writer_.AddEdge(points), 0}};
    ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  }
  // The stored depth is in centimetres: 500 comes out as 5 m in the sounding tests.
  void AddPoint(int32_t group, int32_t x, int32_t y, int32_t storedDepth = 0) {
    CellWriter::Feature f;
    f.position = W(x, y);
    f.storedDepth = storedDepth;
    ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  }
  // Leaves cell_ open, so a test can collect the same cell again without writing it anew.
  void Draw() {
    ASSERT_TRUE(files_.Open(writer_, cell_));
    pass_.CollectCell(cell_);
    pass_.DrawCollected();
    pass_.Reset();
  }
  uint16_t Symbol(const char* name) const { return LookupSymbolIndex(&lib_, name); }

  PresLib lib_;
  RecordingPainter painter_;
  DisplaySettings settings_;
  S57DrawT pass_;
  CellWriter writer_{PlainCellOptions()};
  CellFiles files_;
  VECFile cell_;
};

TEST_F(TilePassTest, LineWidthsFollowTheLibraryUnitsWithAHalfPixelFloor) {
  const int32_t wide = writer_.AddGroup(30, 2, LookupOf(Ls(2, 3)));
  AddLine(wide, {{10, 10}, {100, 10}});
  const int32_t thin = writer_.AddGroup(31, 2, LookupOf(Ls(0, 4)));
  AddLine(thin, {{10, 50}, {100, 50}});
  Draw();
  // One unit of width is 1.25 pixels, so width 2 gives 2.5. Width 0 would vanish and is raised to
  // 0.5.
  EXPECT_EQ(painter_.calls, (std::vector<std::string>{"LS 0 w2.5 c3 10,10 100,10", "LS 0 w0.5 c4 10,50 100,50"}));
}

TEST_F(TilePassTest, APointSymbolOutsideTheTileIsDrawnWhenItReachesIn) {
  const uint16_t symbol = Symbol("DEFSYM01");
  painter_.bounds[symbol] = ShortRect{-2, -2, 8, 2};
  const int32_t group = writer_.AddGroup(17, 1, LookupOf(Sy(symbol)));
  // The bounds run from -2 to 8 in x, so at -5 the symbol covers -7 to 3. At -20 it ends at -12
  // and stays outside. The position itself is off the tile in both cases, so the search for
  // features has to look past the border.
  AddPoint(group, -5, 50);   // reaches 3 pixels into the tile
  AddPoint(group, -20, 60);  // reaches nowhere near it
  Draw();
  EXPECT_EQ(painter_.calls, (std::vector<std::string>{"SY " + std::to_string(symbol) + " @-5,50 r0"}));
}

TEST_F(TilePassTest, AnAreaWhoseOnlyProcedureIsRestrnIsLeftToTheViewPass) {
  const int32_t group = writer_.AddGroup(112, 3, LookupOf(Cs(CsCode::kRestrn)));
  CellWriter::Feature f;
  f.edges = {{writer_.AddEdge(std::vector<IntPoint>{W(10, 10), W(90, 10), W(90, 90), W(10, 10)}), 0}};
  ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  bool asked = false;
  ConditionalProcedures cs;
  // Returns no symbol in any case; it is here to show whether the procedure was consulted.
  cs.rescsp = [&](uint32_t) {
    asked = true;
    return std::unique_ptr<InstSY>();
  };
  SetConditionalProcedures(cs);
  Draw();
  EXPECT_TRUE(painter_.calls.empty());
  EXPECT_FALSE(asked);
}

TEST_F(TilePassTest, AnAreaIsFilledAndItsSharedOutlineDrawnOnce) {
  const std::vector<IntPoint> ring{W(10, 10), W(90, 10), W(90, 90), W(10, 90), W(10, 10)};
  const int32_t edge = writer_.AddEdge(ring);
  const int32_t lookup = LookupOf(Ac(3), Ls(1, 1));
  const int32_t group = writer_.AddGroup(42, 3, lookup, lookup);
  // Both areas refer to the same edge. Fills belong to the feature and appear twice, while the
  // outline belongs to the edge and appears once, after the fills. n5 counts the ring's points
  // with the first repeated at the end.
  for (int i = 0; i < 2; ++i) {
    CellWriter::Feature f;
    f.edges = {{edge, 0}};
    ASSERT_TRUE(writer_.AddFeature(group, std::move(f)));
  }
  Draw();
  ASSERT_EQ(painter_.calls.size(), 3u);
  EXPECT_EQ(painter_.calls[0], "AC 3 n5");
  EXPECT_EQ(painter_.calls[1], "AC 3 n5");
  EXPECT_EQ(painter_.calls[2], "LS 0 w1.25 c1 10,10 90,10 90,90 10,90 10,10");
}

TEST_F(TilePassTest, AHiddenLookupDrawsNothing) {
  const int32_t group = writer_.AddGroup(30, 2, LookupOf(Ls(1, 1)), 0, 50000);
  AddLine(group, {{10, 10}, {100, 10}});
  std::vector<int32_t> scamins;
  ConditionalProcedures cs;
  cs.isLookupVisible = [&](const ObjectGroup& g, const LookupEntry&) {
    scamins.push_back(g.scamin);
    return false;
  };
  SetConditionalProcedures(cs);
  Draw();
  EXPECT_TRUE(painter_.calls.empty());
  // One entry means the question was put once for the group, with the scamin it was written with.
  EXPECT_EQ(scamins, std::vector<int32_t>{50000});
}

TEST_F(TilePassTest, ADirectionLegOfBearingZeroRunsStraightDown) {
  const int32_t group = writer_.AddGroup(75, 1, LookupOf(Cs(CsCode::kLights)));
  AddPoint(group, 100, 100);
  ConditionalProcedures cs;
  cs.lights = [](InstList& out) { out.Append(std::make_unique<InstDIR>()); };
  SetConditionalProcedures(cs);
  Draw();
  const int16_t black = LookupColourIndex(&lib_, "CHBLK");
  // The leg is 125 pixels long, from y 100 to y 225, and one unit wide. The colour index is looked
  // up by name because it depends on the library's table.
  EXPECT_EQ(painter_.calls, (std::vector<std::string>{"LS 1 w1.25 c" + std::to_string(black) + " 100,100 100,225"}));
}

// Soundings whose digits are one symbol numbered by the depth in decimetres,
// with bounds 10 pixels either side and 5 above and below.
class TileSoundingsTest : public TilePassTest {
 protected:
  void SetUp() override {
    // The base must run first: it loads the library that LookupOf needs and empties the procedure
    // table, which would wipe out the one installed below.
    TilePassTest::SetUp();
    painter_.defaultBounds = ShortRect{-10, -5, 10, 5};
    // Matches the painter's default bounds, so the margin used to find soundings agrees with the
    // size of their symbols.
    pass_.soundingBounds = DrawMargin{-10, -5, 10, 5};
    ConditionalProcedures cs;
    cs.sndfrm = [](bool, bool, double depthM, std::vector<uint16_t>& symbols) {
      // Adding 0.5 before the cut rounds to the nearest decimetre: 5 m gives 50.5 and so symbol
      // 50, even if the product falls slightly short.
      symbols.push_back(uint16_t(depthM * 10 + 0.5));
    };
    SetConditionalProcedures(cs);
    group_ = writer_.AddGroup(129, 1, LookupOf(Cs(CsCode::kSoundg)));
  }
  int32_t group_ = 0;
};

// With x at 2 to 4 and bounds of 10 either side, each sounding crosses the left border. The
// expected winner is the second one added in every case, so being collected first cannot explain
// the result. In the last case the symbols also cross the top: 4 - 5 is -1.
TEST_F(TileSoundingsTest, OnABorderTheShallowerThenTheLeftmostWins) {
  const struct {
    const char* name;
    IntPoint a;
    int32_t depthA;
    IntPoint b;
    int32_t depthB;
    const char* drawn;
  } cases[] = {
      {"shallower", {3, 100}, 500, {4, 100}, 300, "SY 30 @4,100 r0"},
      {"equal depths", {3, 100}, 500, {2, 100}, 500, "SY 50 @2,100 r0"},
      // Across the top-left corner both compete in one set: then the smaller y.
      {"equal depths and x in a corner", {3, 4}, 500, {3, 2}, 500, "SY 50 @3,2 r0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a cell with just its own two soundings, so the writer starts afresh. The
    // group has to be added again because the old index belonged to the replaced writer.
    writer_ = CellWriter(PlainCellOptions());
    group_ = writer_.AddGroup(129, 1, LookupOf(Cs(CsCode::kSoundg)));
    AddPoint(group_, c.a.x, c.a.y, c.depthA);
    AddPoint(group_, c.b.x, c.b.y, c.depthB);
    painter_.calls.clear();
    // Closes the previous case's cell before Draw opens the new one into the same object.
    cell_.Close();
    Draw();
    EXPECT_EQ(painter_.calls, std::vector<std::string>{c.drawn});
  }
}

TEST_F(TileSoundingsTest, InsideTheTileOverlapsAreDeclutteredUnlessSwitchedOff) {
  AddPoint(group_, 100, 100, 500);
  AddPoint(group_, 105, 100, 400);
  Draw();
  // The symbols cover 90 to 110 and 95 to 115 in x and overlap. The 5 m sounding stays although
  // the other is shallower, so the rule for the border does not decide here.
  EXPECT_EQ(painter_.calls, std::vector<std::string>{"SY 50 @100,100 r0"});
  painter_.calls.clear();
  settings_.declutterSoundings = false;
  // The cell is still open from Draw, so it is collected again directly. TearDown does the Reset.
  pass_.CollectCell(cell_);
  pass_.DrawCollected();
  EXPECT_EQ(painter_.calls, (std::vector<std::string>{"SY 50 @100,100 r0", "SY 40 @105,100 r0"}));
}

TEST(DrawMarginTest, InstructionsReachAsFarAsTheirPensAndSymbols) {
  RecordingPainter painter;
  painter.bounds[7] = ShortRect{-3, -9, 4, 1};
  painter.extents[2] = 6;
  auto sl = [](uint8_t join) {
    auto s = std::make_unique<InstSL>();
    s->width = 2;
    s->join = join;
    return s;
  };
  auto lc = std::make_unique<InstLC>();
  lc->lineStyle = 2;
  auto sya = std::make_unique<InstSYA>();
  sya->symbol = 7;
  const struct {
    const char* name;
    uint8_t geometry;
    // Holds a bare pointer taken over with release(); the loop below deletes it once the case is
    // checked.
    const InstBS* inst;
    DrawMargin margin;
  } cases[] = {
      {"LS 2 on a line", 2, Ls(2, 0).release(), {-2, -2, 2, 2}},
      {"LS on a point", 1, Ls(2, 0).release(), {}},
      {"SL mitred", 3, sl(1).release(), {-25, -25, 25, 25}},
      {"SL round", 3, sl(0).release(), {-2, -2, 2, 2}},
      {"LC", 2, lc.release(), {-6, -6, 6, 6}},
      {"SY", 1, Sy(7).release(), {-3, -9, 4, 1}},
      {"SYA turned", 1, sya.release(), {-9, -9, 4, 4}},
      {"lights", 1, Cs(CsCode::kLights).release(), {-128, -128, 128, 128}},
      {"depth area", 3, Cs(CsCode::kDepare).release(), {-2, -2, 2, 2}},
      {"contour", 2, Cs(CsCode::kDepcnt).release(), {-1, -1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at zero and is widened by the call, so an instruction that adds nothing, such as LS
    // on a point, leaves it equal to {}.
    DrawMargin m;
    InstructionMargin(painter, c.geometry, *c.inst, m);
    EXPECT_EQ(m, c.margin);
    delete c.inst;
  }
}

TEST(DrawMarginTest, TheQueryGrowsOnTheOppositeSides) {
  // A symbol that reaches 8 to the right of its position shows when that position is up to 8 left
  // of the tile, so the right margin moves the left side: 0 - 8 = -8. In the same way the left
  // margin of -1 moves the right side to 257.
  const RectI grown = WidenedRect(RectI{0, 0, 256, 256}, DrawMargin{-1, -2, 8, 3});
  EXPECT_EQ(grown, (RectI{-8, -3, 257, 258}));
}

TEST(RotateTransformTest, QuarterTurnAboutACentre) {
  // Two rows of three: the first gives x, the second y, each with its offset last. This one is the
  // identity.
  float t[6] = {1, 0, 0, 0, 1, 0};
  RotateTransformAbout(t, 90, 10, 0);
  // (10, 0) stays; (20, 0) goes to (10, 10) with y growing downwards.
  EXPECT_NEAR(t[0] * 20 + t[1] * 0 + t[2], 10, 1e-4);
  // A tolerance is needed because the cosine of 90 degrees in floating point is not exactly zero.
  EXPECT_NEAR(t[3] * 20 + t[4] * 0 + t[5], 10, 1e-4);
  EXPECT_NEAR(t[0] * 10 + t[2], 10, 1e-4);
}

}  // namespace
}  // namespace Velmar
