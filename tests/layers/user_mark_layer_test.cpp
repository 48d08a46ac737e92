/*
 * Runs the user mark drawing against a sink that records each call instead of painting, then tests
 * the proximity warnings on their own. The fixture fills three style tables, for points, lines and
 * areas, and bundles them with the view and the sink into one pass. Tests add marks, call Draw and
 * compare the recorded calls by kind, order, colour and pixel position. The warning test needs no
 * drawing: it places own ship and target near to or far from a mark and checks the resulting
 * state.
 */
#include "layers/user_mark_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layers/layer_conventions.h"
#include "nav/user_mark.h"
#include "core/planar.h"
#include "tests/layers/overlay_fixture.h"

namespace Velmar {
namespace {

// World centimetres of the pixel (px, py) in the 100 m a pixel test view.
IntPoint Cm(int32_t px, int32_t py) { return IntPoint{px * 10000, (1000 - py) * 10000}; }

std::unique_ptr<UserMark> Mark(uint8_t kind, const char* style, std::vector<IntPoint> points) {
  auto mark = std::make_unique<UserMark>();
  mark->kind = kind;
  mark->name = style;
  mark->points = std::move(points);
  // The bounds are taken from the stored points, so the points must be set first. They do not
  // include a radius, which tests assign after this returns.
  mark->bounds = PointsBounds(mark->points);
  return mark;
}

class UserMarkLayerTest : public testdata::OverlayLayerTest {
 protected:
  void SetUp() override {
    OverlayLayerTest::SetUp();
    LoadStyles(points_, R"j([{"name":"buoy","inst":"SY(BOYLAT13);SY(DEFSYM01,90)"},{"name":"empty","inst":""}])j");
    LoadStyles(lines_, R"j([{"name":"red","inst":"LS(DASH,2,CHRED);LC(NAVARE51);SL(0,CHBLK,BUTT,BEVEL)"},
                            {"name":"empty","inst":""}])j");
    LoadStyles(areas_, R"j([{"name":"zone","inst":"AC(CHYLW,64);AP(DIAMOND1);LS(SOLD,1,CHBLK)"}])j");
    // The pass holds pointers to the fixture's own members, so a test may replace view_ or add
    // marks later and Draw still sees the change.
    pass_.view = &view_;
    pass_.paint = StylePaint{day_, 1.0f, 0.2f, &sink_};
    pass_.points = &points_;
    pass_.lines = &lines_;
    pass_.areas = &areas_;
  }

  void Draw() { DrawUserMarks(marks_, pass_, scratch_); }

  SymbolTable points_{SymbolTable::kPoint}, lines_{SymbolTable::kLine}, areas_{SymbolTable::kArea};
  std::vector<std::unique_ptr<UserMark>> marks_;
  std::vector<IntPoint> scratch_;
  MarkPass pass_;
};

TEST_F(UserMarkLayerTest, UnknownAndEmptyStylesDrawNothing) {
  struct Case {
    uint8_t kind;
    const char* style;
  };
  // A style is looked up in the table of the mark's kind: "red" exists for lines but not for
  // areas, and "buoy" for points but not for lines. Kind 4 takes its style from the line table.
  for (const Case& c : {Case{1, "missing"}, Case{1, "empty"}, Case{2, "missing"}, Case{2, "empty"}, Case{3, "red"},
                        Case{4, "empty"}, Case{2, "buoy"}}) {
    marks_.push_back(Mark(c.kind, c.style, {Cm(100, 100), Cm(200, 200)}));
    // The radius is set so that the kind 4 mark is left out because of its empty style and not for
    // want of a size.
    marks_.back()->radius = 5000;
  }
  marks_.push_back(Mark(2, "red", {}));  // no points
  Draw();
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(UserMarkLayerTest, PointMarksDrawTheirSymbolsAtEachPointInsideTheView) {
  // The second point, at x = 1200, is outside the view. The other two draw two symbols each, which
  // gives four calls.
  marks_.push_back(Mark(1, "buoy", {Cm(100, 200), Cm(1200, 200), Cm(1000, 1000)}));
  Draw();
  const auto symbols = sink_.Of(OverlayCall::kSymbol);
  ASSERT_EQ(symbols.size(), 4u);  // the edge of the view counts as inside
  EXPECT_EQ(symbols[0]->points[0], (IntPoint{100, 200}));
  EXPECT_EQ(symbols[0]->index, lib_.symbols.Find("BOYLAT13"));
  EXPECT_EQ(symbols[0]->rotationDeg, 0);
  EXPECT_EQ(symbols[1]->index, lib_.symbols.Find("DEFSYM01"));
  // The 90 in the instruction is a bearing and passes through the conversion before it reaches the
  // sink.
  EXPECT_EQ(symbols[1]->rotationDeg, BearingToSymbolRotation(90));
  EXPECT_EQ(symbols[2]->points[0], (IntPoint{1000, 1000}));
  EXPECT_EQ(sink_.calls.size(), 4u);  // no label
}

TEST_F(UserMarkLayerTest, LinesPaintTheirInstructionsInOrderWithWidthsAndColours) {
  marks_.push_back(Mark(2, "red", {Cm(100, 100), Cm(300, 100), Cm(300, 300)}));
  Draw();
  ASSERT_EQ(sink_.calls.size(), 3u);
  const OverlayCall& ls = sink_.calls[0];
  EXPECT_EQ(ls.kind, OverlayCall::kPolyline);
  EXPECT_EQ(ls.index, 1);  // dashed
  // Width 2 becomes 2.5 pixels at this pixel size, or 1.25 pixels a unit. The width 0 of the SL
  // instruction below is raised to the half pixel minimum.
  EXPECT_FLOAT_EQ(ls.widthPx, 2.5f);
  EXPECT_EQ(ls.colour, Day("CHRED"));
  EXPECT_EQ(ls.points, (std::vector<IntPoint>{{100, 100}, {300, 100}, {300, 300}}));
  EXPECT_EQ(sink_.calls[1].kind, OverlayCall::kComplexLine);
  EXPECT_EQ(sink_.calls[1].index, lib_.linestyles.Find("NAVARE51"));
  const OverlayCall& sl = sink_.calls[2];
  EXPECT_EQ(sl.kind, OverlayCall::kCapJoin);
  EXPECT_FLOAT_EQ(sl.widthPx, 0.5f);  // never thinner than half a pixel
  EXPECT_EQ(sl.cap, 1);
  EXPECT_EQ(sl.join, 2);
}

TEST_F(UserMarkLayerTest, ALineWithinOnePixelIsNotDrawn) {
  // The two points differ by 3000 cm, or 30 m, which is 0.3 of a pixel at 100 m a pixel.
  marks_.push_back(Mark(2, "red", {Cm(100, 100), IntPoint{1003000, 9000000}}));
  marks_.push_back(Mark(2, "red", {Cm(100, 100)}));
  Draw();
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(UserMarkLayerTest, AreasAreClosedOnceAndFilledWithTheirOwnAlpha) {
  marks_.push_back(Mark(3, "zone", {Cm(100, 100), Cm(300, 100), Cm(300, 300)}));
  // This ring already ends on its first point and must not get another. The open one above gains a
  // closing point, so both reach the sink with four points.
  marks_.push_back(Mark(3, "zone", {Cm(100, 100), Cm(300, 100), Cm(300, 300), Cm(100, 100)}));
  Draw();
  ASSERT_EQ(sink_.calls.size(), 6u);
  for (size_t i : {0u, 3u}) {
    const OverlayCall& fill = sink_.calls[i];
    EXPECT_EQ(fill.kind, OverlayCall::kFill);
    Color expected = Day("CHYLW");
    // The second AC argument is used directly as the alpha value, 64 of 255.
    expected.a = 64;
    EXPECT_EQ(fill.colour, expected);
    EXPECT_EQ(fill.points.size(), 4u);
    EXPECT_EQ(fill.points.front(), fill.points.back());
    EXPECT_EQ(sink_.calls[i + 1].kind, OverlayCall::kPattern);
    EXPECT_EQ(sink_.calls[i + 2].kind, OverlayCall::kPolyline);
  }
}

TEST_F(UserMarkLayerTest, CirclesAreSeventyTwoStepPolygonsOfWholeCentimetres) {
  // 100 pixels a metre, so a millimetre of radius moves the rim.
  view_ = testdata::OverlayTestView(0.01);
  marks_.push_back(Mark(4, "red", {IntPoint{0, 0}}));
  // The radius is in centimetres, and one centimetre is one pixel in this view. The rim point
  // expected below is 123456, so the fraction 0.7 is cut off; rounding would give 123457.
  marks_.back()->radius = 123456.7;
  marks_.push_back(Mark(4, "red", {IntPoint{0, 0}}));
  marks_.back()->radius = 0;
  Draw();
  ASSERT_EQ(sink_.calls.size(), 3u);  // the second circle draws nothing
  // 72 steps of 5 degrees need 73 points, because the last one repeats the first to close the
  // circle.
  for (const OverlayCall& c : sink_.calls) EXPECT_EQ(c.points.size(), 73u);
  // The rim at angle 0 lies 1234.56 m east of the centre.
  EXPECT_EQ(sink_.calls[0].points[0], (IntPoint{123456, 1000}));
  EXPECT_EQ(sink_.calls[2].kind, OverlayCall::kCapJoin);  // SL draws the whole circle too
  EXPECT_EQ(sink_.calls[2].points.size(), 73u);
}

TEST_F(UserMarkLayerTest, AbortStopsBetweenMarks) {
  marks_.push_back(Mark(1, "buoy", {Cm(100, 100)}));
  marks_.push_back(Mark(1, "buoy", {Cm(200, 100)}));
  // The callback asks to stop from the start, yet the first mark is completed. The abort therefore
  // takes effect between marks and never leaves one half drawn.
  pass_.aborted = [] { return true; };
  Draw();
  EXPECT_EQ(sink_.Of(OverlayCall::kSymbol).size(), 2u);  // the first mark's two symbols
}

TEST_F(UserMarkLayerTest, WarnedMarksAreDrawnAgainHighlighted) {
  pass_.warning = Day("DNGHL");
  marks_.push_back(Mark(2, "red", {Cm(100, 100), Cm(300, 100)}));
  marks_.back()->proximity = kMarkWarnOwnShip;
  marks_.push_back(Mark(1, "buoy", {Cm(100, 100)}));
  marks_.back()->proximity = kMarkWarnTarget;
  Draw();
  // The line gives three calls and its highlight, the point mark two symbols and its highlight.
  // Each highlight directly follows its own mark, at indices 3 and 6, rather than coming after all
  // marks.
  ASSERT_EQ(sink_.calls.size(), 7u);
  EXPECT_EQ(sink_.calls[3].kind, OverlayCall::kPolyline);
  EXPECT_EQ(sink_.calls[3].colour, Day("DNGHL"));
  EXPECT_EQ(sink_.calls[6].kind, OverlayCall::kEllipseStroke);
  EXPECT_EQ(sink_.calls[6].colour, Day("DNGHL"));
}

TEST(MarkProximityTest, WarningStatesFromOwnShipAndPickedTarget) {
  const PointD centre = GeoToWorld(120.0, 30.0);
  // World metres become whole centimetres. Even the edge of the Mercator world, about 20037508 m,
  // gives 2003750800 and fits a signed 32-bit value.
  const IntPoint centreCm{static_cast<int32_t>(centre.x * 100), static_cast<int32_t>(centre.y * 100)};
  UserMark point;
  point.kind = 1;
  point.markType = 1;
  point.toDistance = 500;
  point.points = {centreCm};
  // These points hold longitude and latitude in degrees, unlike centre, which is in world metres.
  // With the distance of 500 set above, this one is within reach and the next is not.
  const PointD near(120.0, 30.003);  // about 330 m north
  const PointD far(120.0, 30.01);    // about 1100 m north

  struct Case {
    bool own, target;
    PointD ownAt, targetAt;
    uint8_t state;
  };
  for (const Case& c : {Case{true, true, near, near, kMarkWarnBoth}, Case{true, true, far, near, kMarkWarnTarget},
                        Case{true, true, near, far, kMarkWarnOwnShip}, Case{true, true, far, far, kMarkWarnNone},
                        Case{false, false, near, near, kMarkWarnNone}}) {
    const MarkWarningPositions at{c.own, c.ownAt, c.target, c.targetAt};
    EXPECT_EQ(MarkWarningState(point, at), c.state);
  }

  UserMark freePlot = point;
  // With mark type 0 there is no warning, even with own ship and target both inside the distance.
  freePlot.markType = 0;
  EXPECT_EQ(MarkWarningState(freePlot, MarkWarningPositions{true, near, true, near}), kMarkWarnNone);

  // A circle counts from its rim, a line from its nearest segment.
  UserMark circle = point;
  circle.kind = 4;
  circle.toDistance = 100;
  // The position is about 330 m from the centre and so some 30 m outside the rim, within the 100
  // allowed. With radius 0 the full 330 m would count, which is too far.
  circle.radius = 30000;  // 300 m
  EXPECT_TRUE(MarkProximity(circle, near.x, near.y));
  circle.radius = 0;
  EXPECT_FALSE(MarkProximity(circle, near.x, near.y));

  // The ends lie about 960 m west and east of the tested position, far beyond the 50 allowed, so
  // only the distance to the segment between them can give a warning. The far position is about
  // 780 m north of the line.
  const PointD west = GeoToWorld(119.99, 30.003), east = GeoToWorld(120.01, 30.003);
  UserMark line = point;
  line.kind = 2;
  line.toDistance = 50;
  line.points = {IntPoint{static_cast<int32_t>(west.x * 100), static_cast<int32_t>(west.y * 100)},
                 IntPoint{static_cast<int32_t>(east.x * 100), static_cast<int32_t>(east.y * 100)}};
  EXPECT_TRUE(MarkProximity(line, near.x, near.y));
  EXPECT_FALSE(MarkProximity(line, far.x, far.y));
}

}  // namespace
}  // namespace Velmar
