/*
 * Takes line styles from a small JSON library through three stages: compiling a style into strokes
 * and groups, cutting a polyline into pieces of at most one unit, and drawing those pieces into an
 * image. Symbol coordinates divided by 20 give pixels, and the expected numbers follow from that.
 * A piece carries its offset into the unit, which ties a place in the style to a place on the
 * line. Drawing needs a canvas set with Begin first; compiling and walking do not.
 */
#include "s52/complex_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_fixture.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

using testdata::ImageCanvas;
using testdata::PixelAt;

// At symbol scale 1 and 0.2 mm pixels, 20 symbol units are one pixel.
const char* kLibrary = R"json({
  "version": 1,
  "colors": {"names": ["CHBLK", "CHRED", "CHGRN"],
             "tables": [{"palette": 0, "colors": ["0,0,0", "255,0,0", "0,160,0"]}]},
  "symbols": [
    {"name": "DOT00001", "pivot": "0,0", "strokes": [{"brush": "255,CHGRN", "path": "E-40,-40,40,40"}]},
    {"name": "DOT00002", "pivot": "0,0", "strokes": [{"brush": "255,CHGRN", "path": "E-80,-80,80,80"}]},
    {"name": "BOX12X04", "pivot": "0,0", "strokes": [{"brush": "255,CHGRN", "path": "M0,-40;L240,-40,240,40,0,40;Z"}]}
  ],
  "linestyles": [
    {"name": "GROUPS01", "pivot": "0,0", "strokes": [
      {"pen": "255,CHRED,1", "path": "M0,0;L600,0"},
      {"pen": "255,CHRED,1", "path": "M0,-100;L600,-100"},
      {"at": "300,0", "symbolName": "DOT00001"},
      {"at": "500,0", "symbolName": "DOT00001"},
      {"at": "340,0", "symbolName": "DOT00001"}]},
    {"name": "TOUCHING", "pivot": "0,0", "strokes": [
      {"at": "300,0", "symbolName": "DOT00001"},
      {"at": "380,0", "symbolName": "DOT00001"},
      {"pen": "255,CHRED,1", "path": "M0,0;L600,-1"}]},
    {"name": "LATESTRT", "pivot": "0,0", "strokes": [{"pen": "255,CHRED,1", "path": "M4000,0;L18000,0"}]},
    {"name": "EARLYSRT", "pivot": "0,0", "strokes": [{"pen": "255,CHRED,1", "path": "M-1000,0;L6000,0"}]},
    {"name": "EARLYGRP", "pivot": "0,0", "strokes": [
      {"pen": "255,CHRED,1", "path": "M-1000,0;L6000,0"},
      {"at": "400,0", "symbolName": "DOT00002"}]},
    {"name": "REACH012", "pivot": "0,0", "strokes": [
      {"pen": "255,CHRED,1", "path": "M0,0;L600,0"},
      {"at": "700,0", "symbolName": "BOX12X04"}]},
    {"name": "HALFUNIT", "pivot": "0,0", "strokes": [
      {"pen": "255,CHRED,2", "path": "M0,0;L600,0"},
      {"at": "400,0", "symbolName": "DOT00002"}]},
    {"name": "BENDTHIN", "pivot": "0,0", "strokes": [
      {"pen": "255,CHRED,2", "path": "M0,0;L200,0"},
      {"pen": "255,CHGRN,1", "path": "M100,0;L200,-60,300,0,400,-60,500,0"}]},
    {"name": "BENDCOVR", "pivot": "0,0", "strokes": [
      {"pen": "255,CHGRN,1", "path": "M100,0;L200,-60,300,0,400,-60,500,0"},
      {"pen": "255,CHRED,2", "path": "M0,0;L600,0"}]}
  ],
  "patterns": []
})json";

class ComplexLineTest : public testdata::JsonLibraryPainterTest {
 protected:
  ComplexLineTest() : JsonLibraryPainterTest(kLibrary) {}

  const CompiledLineStyle& Compiled(const char* name) {
    const CompiledLineStyle* style = painter_.GetLineStyle(lib_.linestyles.Find(name));
    EXPECT_NE(style, nullptr) << name;
    static const CompiledLineStyle empty;
    return style ? *style : empty;
  }
};

TEST_F(ComplexLineTest, PenLinesBecomeStrokesAndOverlappingCallsGroups) {
  const CompiledLineStyle& s = Compiled("GROUPS01");
  ASSERT_EQ(s.strokes.size(), 2u);
  for (const auto& p : s.strokes) {
    EXPECT_EQ(p->start, 0);
    EXPECT_EQ(p->end, 30);
    EXPECT_EQ(p->color, Color(255, 0, 0, 255));
    EXPECT_FLOAT_EQ(p->width, 1.0f);
  }
  // The sum leaves the order of the two strokes open: offsets 0 and 5 pass either way round. The
  // second line's y of -100 gives 100 / 20 = 5.
  EXPECT_EQ(s.strokes[0]->offset + s.strokes[1]->offset, 5);  // one on the line, one 5 pixels left of it
  ASSERT_EQ(s.groups.size(), 2u);
  // The dots are 2 pixels in radius and sit at 300 / 20 = 15 and 340 / 20 = 17, so 13..17 and
  // 15..19 overlap and merge, though another call stands between them in the style. The dot at 25
  // stays alone as 23..27.
  EXPECT_EQ(s.groups[0]->start, 13);
  EXPECT_EQ(s.groups[0]->end, 19);
  EXPECT_EQ(s.groups[0]->strokes.size(), 2u);
  EXPECT_EQ(s.groups[1]->start, 23);
  EXPECT_EQ(s.groups[1]->end, 27);
  EXPECT_TRUE(s.groups[0]->covered);
  EXPECT_EQ(s.groups[0]->color, Color(0, 160, 0, 255));  // the last pen or brush of the style
  EXPECT_EQ(s.unitStart, 0);
  EXPECT_EQ(s.unitLength, 30);
  EXPECT_EQ(painter_.GetLineStyle(lib_.linestyles.Find("GROUPS01")), &s);  // compiled once
}

TEST_F(ComplexLineTest, TouchingCallsAndASlopedPenPathShareOneGroup) {
  const CompiledLineStyle& s = Compiled("TOUCHING");
  EXPECT_TRUE(s.strokes.empty());
  ASSERT_EQ(s.groups.size(), 1u);
  // The dots reach 13..17 and 17..21 and share just the edge 17. The path ends one symbol unit off
  // the horizontal, which is enough to keep it from being a stroke; it spans both dots and joins
  // their group.
  EXPECT_EQ(s.groups[0]->strokes.size(), 3u);
  EXPECT_FALSE(s.groups[0]->covered);
}

TEST_F(ComplexLineTest, UnitKeepsALeadingGapAndMovesAnEarlyStartToZero) {
  const CompiledLineStyle& late = Compiled("LATESTRT");
  // The gap of 4000 / 20 = 200 pixels is part of the unit, so it runs from 0 to 900 and not from
  // 200.
  EXPECT_EQ(late.unitStart, 0);
  EXPECT_EQ(late.unitLength, 900);
  EXPECT_EQ(late.strokes[0]->start, 200);
  const CompiledLineStyle& early = Compiled("EARLYSRT");
  // The path runs from -50 to 300, 350 long; it is moved by 50 to start at 0, and pivotShift keeps
  // that amount.
  EXPECT_EQ(early.unitLength, 350);
  EXPECT_EQ(early.strokes[0]->start, 0);
  EXPECT_EQ(early.strokes[0]->end, 350);
  EXPECT_EQ(early.pivotShift, 50);
}

TEST_F(ComplexLineTest, ReachCountsTheWidthOfSymbolsAndTheHeightOfPenLines) {
  // The box is 12 wide and 4 high and counts with its width, 240 / 20. The flat pen line below
  // counts with its pen width of 1.
  EXPECT_EQ(Compiled("REACH012").reach, 12);
  EXPECT_EQ(Compiled("LATESTRT").reach, 1);
}

TEST(LinePieceTest, LocatesVerticesInterpolatesAndExtrapolates) {
  LinePiece piece;
  piece.AddPoint(0, 0);
  piece.AddPoint(IntPoint{10, 0}, 10.0);
  piece.AddPoint(IntPoint{10, 10}, 10.0);
  // The vertices lie at 4, 14 and 24 in the unit. The previous and next points belong to the whole
  // line: prevLength 14 runs from (-4, 0) to (10, 0), nextLength 30 from (10, 0) to (10, 30).
  piece.startOffset = 4;
  piece.prevX = -4;
  piece.prevLength = 14;
  piece.nextX = 10;
  piece.nextY = 30;
  piece.nextLength = 30;

  PieceLocation at = piece.Locate(14.0000005);
  EXPECT_TRUE(at.found);
  EXPECT_FALSE(at.interpolated);
  EXPECT_EQ(at.index, 1);
  EXPECT_EQ(at.point, (IntPoint{10, 0}));
  at = piece.Locate(19);
  EXPECT_TRUE(at.found && at.interpolated);
  EXPECT_EQ(at.index, 1);
  EXPECT_EQ(at.point, (IntPoint{10, 5}));
  at = piece.Locate(1);  // before the start: back along the first line segment
  EXPECT_TRUE(at.found && at.interpolated);
  EXPECT_EQ(at.point, (IntPoint{-3, 0}));
  // Past the end at 24 the last point is returned as not found, although the next vertex of the
  // line would lie at 44.
  at = piece.Locate(40);
  EXPECT_FALSE(at.found);
  EXPECT_EQ(at.index, 2);
  EXPECT_EQ(at.point, (IntPoint{10, 10}));
}

struct Seen {
  double startOffset;
  std::vector<IntPoint> points;
};

std::vector<Seen> Walk(S52Painter& painter, const std::vector<IntPoint>& line, double unit) {
  std::vector<Seen> pieces;
  painter.WalkComplexLine(line.data(), int32_t(line.size()), unit, [&](const LinePiece& p) {
    // Copies just the first count points, as the array may hold more than the piece uses.
    pieces.push_back(Seen{p.startOffset, std::vector<IntPoint>(p.points.begin(), p.points.begin() + p.count)});
  });
  return pieces;
}

TEST_F(ComplexLineTest, ALineOfTwoAndAHalfUnitsGivesThreePieces) {
  const std::vector<Seen> pieces = Walk(painter_, {{0, 0}, {75, 0}}, 30);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].points, (std::vector<IntPoint>{{0, 0}, {30, 0}}));
  EXPECT_EQ(pieces[1].points, (std::vector<IntPoint>{{30, 0}, {60, 0}}));
  EXPECT_EQ(pieces[2].points, (std::vector<IntPoint>{{60, 0}, {75, 0}}));
  // A bend inside a unit stays inside its piece.
  const std::vector<Seen> bent = Walk(painter_, {{0, 0}, {20, 0}, {20, 20}}, 30);
  // The unit of 30 takes 20 along the first side and 10 round the corner; the remaining 10 form
  // the second piece.
  ASSERT_EQ(bent.size(), 2u);
  EXPECT_EQ(bent[0].points, (std::vector<IntPoint>{{0, 0}, {20, 0}, {20, 10}}));
  EXPECT_EQ(bent[1].points, (std::vector<IntPoint>{{20, 10}, {20, 20}}));
}

TEST_F(ComplexLineTest, AClippedStartKeepsThePhaseOfTheWholeLine) {
  painter_.clip.left = 45;
  const std::vector<Seen> pieces = Walk(painter_, {{0, 0}, {100, 0}}, 30);
  ASSERT_EQ(pieces.size(), 3u);
  // The line enters the clip at 45, which is 15 into the second unit (30..60); restarting at 0
  // would shift the pattern.
  EXPECT_DOUBLE_EQ(pieces[0].startOffset, 15);
  EXPECT_EQ(pieces[0].points, (std::vector<IntPoint>{{45, 0}, {60, 0}}));
  EXPECT_EQ(pieces[2].points, (std::vector<IntPoint>{{90, 0}, {100, 0}}));
}

TEST_F(ComplexLineTest, LastHalfUnitDrawsItsStrokesButNotGroupsBeyondTheEnd) {
  ImageCanvas target(100, 40);
  painter_.Begin(&target.canvas);
  const IntPoint line[2] = {{0, 20}, {75, 20}};
  painter_.DrawComplexLine(line, 2, lib_.linestyles.Find("HALFUNIT"));
  target.Finish();
  EXPECT_EQ(painter_.stats.linePiecesDrawn, 3u);
  // Dots at 16..24 and 46..54 under the stroke, none at 76..84.
  EXPECT_EQ(PixelAt(target.image, 20, 17), Color(0, 160, 0, 255));
  // Row 17 is clear of the stroke, which is 2 wide about row 20, but within the dot's radius of 4.
  EXPECT_EQ(PixelAt(target.image, 50, 17), Color(0, 160, 0, 255));
  EXPECT_EQ(PixelAt(target.image, 80, 17).a, 0);
  EXPECT_EQ(PixelAt(target.image, 70, 20), Color(255, 0, 0, 255));  // the stroke reaches the end
  EXPECT_EQ(PixelAt(target.image, 76, 20).a, 0);
}

TEST_F(ComplexLineTest, GroupAcrossASharpBendBecomesAThinLineOrIsLeftOutWhenCovered) {
  // The bend comes 10 pixels into the unit, and the green path reaches from 5 to 25, across it. In
  // the first style the red stroke ends at 10 and does not cover the path; in the second it runs
  // to 30 and does.
  const IntPoint line[3] = {{10, 50}, {20, 50}, {20, 90}};
  {
    ImageCanvas target(60, 100);
    painter_.Begin(&target.canvas);
    painter_.DrawComplexLine(line, 3, lib_.linestyles.Find("BENDTHIN"));
    target.Finish();
    // An empty cache shows that no rotated picture was made for the group.
    EXPECT_TRUE(!painter_.elementCache || painter_.elementCache->size() == 0);
    // This pixel is 20 along the line, 10 past the bend: within the path's 5..25 and beyond the
    // end of the red stroke.
    const Color thin = PixelAt(target.image, 20, 60);
    EXPECT_GT(thin.g, 100);
    EXPECT_EQ(thin.r, 0);
  }
  {
    ImageCanvas target(60, 100);
    painter_.Begin(&target.canvas);
    painter_.DrawComplexLine(line, 3, lib_.linestyles.Find("BENDCOVR"));
    target.Finish();
    EXPECT_TRUE(!painter_.elementCache || painter_.elementCache->size() == 0);
    // The stroke runs on round the bend; nothing green anywhere near it.
    EXPECT_EQ(PixelAt(target.image, 20, 50), Color(255, 0, 0, 255));
    EXPECT_EQ(PixelAt(target.image, 20, 65), Color(255, 0, 0, 255));
    for (int y = 40; y < 80; ++y) {
      for (int x = 5; x < 30; ++x) EXPECT_LT(PixelAt(target.image, x, y).g, 100) << x << "," << y;
    }
  }
}

TEST_F(ComplexLineTest, GroupPicturesAreCachedPerWholeDegree) {
  ImageCanvas target(60, 60);
  painter_.Begin(&target.canvas);
  const int32_t index = lib_.linestyles.Find("GROUPS01");
  const CompiledLineStyle& s = Compiled("GROUPS01");
  ASSERT_NE(painter_.DrawLineStyleElement(s, index, 0, 30, 30, 359), nullptr);
  ASSERT_NE(painter_.DrawLineStyleElement(s, index, 0, 30, 30, 0), nullptr);
  // 360 shares the picture of 0, so three calls leave two entries, for 359 and 0.
  ASSERT_NE(painter_.DrawLineStyleElement(s, index, 0, 30, 30, 360), nullptr);
  EXPECT_EQ(painter_.elementCache->size(), 2u);
  EXPECT_EQ(painter_.DrawLineStyleElement(s, index, 7, 30, 30, 0), nullptr);
}

TEST_F(ComplexLineTest, EveryPartStartsAFreshUnit) {
  ImageCanvas target(200, 40);
  painter_.Begin(&target.canvas);
  const IntPoint points[4] = {{0, 20}, {45, 20}, {100, 20}, {145, 20}};
  const int32_t sizes[2] = {2, 2};
  painter_.DrawComplexLines(points, sizes, 2, lib_.linestyles.Find("HALFUNIT"));
  target.Finish();
  // If the unit ran on from the first part, 45 long, the second would start 15 into a unit and
  // have its dot at 105.
  EXPECT_EQ(PixelAt(target.image, 120, 17), Color(0, 160, 0, 255));  // 100 + 16..24
  EXPECT_EQ(PixelAt(target.image, 130, 17).a, 0);
  EXPECT_EQ(PixelAt(target.image, 70, 20).a, 0);  // nothing between the parts
}

TEST_F(ComplexLineTest, OffsetStrokeRunsLeftOfTheDirectionOfTravel) {
  ImageCanvas target(80, 40);
  painter_.Begin(&target.canvas);
  const IntPoint right[2] = {{0, 20}, {60, 20}};
  painter_.DrawComplexLine(right, 2, lib_.linestyles.Find("GROUPS01"));
  target.Finish();
  // x = 8 lies before the first group at 13..19, so the paint found there comes from the stroke.
  EXPECT_GT(PixelAt(target.image, 8, 15).a, 100);  // 5 pixels up for a line going right
  EXPECT_EQ(PixelAt(target.image, 8, 25).a, 0);
}

TEST_F(ComplexLineTest, GroupPictureStaysAtItsPlaceWhenTheUnitWasMovedToStartAtZero) {
  // The unit runs from -50 to 300 around the pivot and is moved by 50, so the
  // dot 20 pixels after the pivot lies 70 pixels into each unit.
  EXPECT_EQ(Compiled("EARLYGRP").groups[0]->start, 66);
  ImageCanvas target(200, 40);
  painter_.Begin(&target.canvas);
  const IntPoint line[2] = {{0, 20}, {200, 20}};
  painter_.DrawComplexLine(line, 2, lib_.linestyles.Find("EARLYGRP"));
  target.Finish();
  EXPECT_EQ(PixelAt(target.image, 70, 17), Color(0, 160, 0, 255));
  EXPECT_EQ(PixelAt(target.image, 20, 17).a, 0);
}

TEST_F(ComplexLineTest, NothingForUnknownStylesOrWithoutACanvas) {
  const IntPoint line[2] = {{0, 0}, {60, 0}};
  // Begin has not been called yet, so nothing is drawn although the style and the line are good.
  painter_.DrawComplexLine(line, 2, lib_.linestyles.Find("GROUPS01"));
  EXPECT_EQ(painter_.stats.linePiecesDrawn, 0u);
  ImageCanvas target(80, 40);
  painter_.Begin(&target.canvas);
  painter_.DrawComplexLine(line, 2, 999);
  painter_.DrawComplexLine(line, 1, lib_.linestyles.Find("GROUPS01"));
  EXPECT_EQ(painter_.GetLineStyle(-1), nullptr);
  EXPECT_EQ(painter_.stats.linePiecesDrawn, 0u);
}

}  // namespace
}  // namespace Velmar
