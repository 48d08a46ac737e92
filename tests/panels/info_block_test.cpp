// What every information block shares: the factory's types, the shared
// width, the background with its gaps (probed in pictures, also at 0.1 mm a
// pixel, and for a lifted block) and the glyph painters' strokes.

#include <gtest/gtest.h>

#include <functional>

#include "app/panel_blocks.h"
#include "panels/bk_connect.h"
#include "panels/bk_cursor.h"
#include "panels/bk_route.h"
#include "nav/nav_queries.h"
#include "panels/bk_sail.h"
#include "panels/block_glyphs.h"
#include "panels/info_block_factory.h"
#include "tests/panels/panel_fixture.h"

namespace Velmar::test {
namespace {

using InfoBlockTest = PanelTest;

// A type the factory does not make has to leave the shelf's model untouched, so one empty column
// serves the whole loop.
TEST_F(InfoBlockTest, FactoryMakesTheColumnTypesOnly) {
  for (int32_t type : {5, 13, 14, 15, -1, 6, 11, 12}) {
    SCOPED_TRACE(type);
    UI::AddInfoBlock(column_, type);
    EXPECT_TRUE(column_->shelfModel()->blocks.empty());
  }
  // Passing no shelf must simply return; the test only needs the call to survive.
  UI::AddInfoBlock(nullptr, 0);
  struct Case {
    int32_t type;
    float heightPx;
  };
  for (const Case& c :
       {Case{0, 82.5f}, Case{1, 182.5f}, Case{2, 272.5f}, Case{3, 229.0f}, Case{4, 205.0f}, Case{7, 180.0f}}) {
    SCOPED_TRACE(c.type);
    // The caller owns what MakeInfoBlock returns, so the loose block dies with each pass, while
    // AddInfoBlock below puts a separate block of the same type into the column.
    std::unique_ptr<uiBlock> loose(UI::MakeInfoBlock(c.type));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->Key(), c.type);
    EXPECT_FLOAT_EQ(loose->Height(), c.heightPx);
    // A block takes its width from its shelf: 0 while loose, the column's 320 once appended.
    EXPECT_EQ(loose->Width(), 0) << "in no shelf";
    UI::AddInfoBlock(column_, c.type);
    EXPECT_EQ(column_->shelfModel()->blocks.back()->Key(), c.type);
    EXPECT_EQ(column_->shelfModel()->blocks.back()->Width(), kWidth);
  }
}

TEST_F(InfoBlockTest, RegisteredMakersReplaceTheColumnsStandIns) {
  UI::RegisterInfoBlockMakers();
  for (int32_t type : {0, 1, 2, 3, 4, 7}) {
    std::unique_ptr<uiBlock> made(MakePanelBlock(type));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Key(), type);
  }
  for (int32_t type : {5, 11, 15}) EXPECT_FALSE(HasPanelBlockMaker(type)) << type;
  // The makers are set program-wide, not per fixture, so they are cleared here to keep them out of
  // later tests; a cleared type then yields nullptr.
  for (int32_t type : {0, 1, 2, 3, 4, 7}) SetPanelBlockMaker(type, nullptr);
  EXPECT_EQ(MakePanelBlock(0), nullptr);
  SetRouteMonitorSource(nullptr);
}

// A row of pixels is filled when the panel background's alpha shows there.
bool Filled(Image& image, int x, int y) { return At(image, x, y).a > 200; }

TEST_F(InfoBlockTest, GapsAboveEveryBlockButTheFirstAndBelowEach) {
  auto* first = Add(new UI::BkCursor());
  auto* second = Add(new UI::BkCursor());
  struct Case {
    float pixelMm;
    int topGapPx;
  };
  // The top gap is a physical length of 0.2 mm, hence 1 pixel at 0.2 mm a pixel and 2 at 0.1. The
  // bottom strip is counted in pixels and stays the same.
  for (const Case& c : {Case{0.2f, 1}, Case{0.1f, 2}}) {
    SCOPED_TRACE(c.pixelMm);
    // The scale is set both globally and on the root, and the column is laid out again before the
    // heights below are read.
    SetDisplayScale(c.pixelMm);
    root_.scale = c.pixelMm;
    Relayout();
    Image image;
    Draw(image);
    const int x = int(kWidth) - 2;
    const int firstBottom = int(first->Height());
    const int secondBottom = firstBottom + int(second->Height());
    EXPECT_TRUE(Filled(image, x, 0)) << "the first keeps its top";
    // With a first block 180 pixels high and a gap of 1, row 180 is clear and row 181 filled.
    for (int y = firstBottom; y < firstBottom + c.topGapPx; ++y) EXPECT_FALSE(Filled(image, x, y)) << y;
    EXPECT_TRUE(Filled(image, x, firstBottom + c.topGapPx));
    for (int bottom : {firstBottom, secondBottom}) {
      // At() returns alpha 0 outside the picture, so a block ending below row 600 would fail the
      // filled check rather than be measured.
      if (bottom > int(kHeight)) continue;
      // For a bottom at 180 the 2.5 pixel strip clears rows 179 and 178 and half of 177. That
      // half-covered row is not probed; 176 must be filled.
      EXPECT_FALSE(Filled(image, x, bottom - 1));
      EXPECT_FALSE(Filled(image, x, bottom - 2)) << "2.5 pixels whatever the pixel size";
      EXPECT_TRUE(Filled(image, x, bottom - 4));
    }
  }
}

TEST_F(InfoBlockTest, TheRouteBlockHasNoGapInAnyRow) {
  Add(new UI::BkCursor());
  auto* route = Add(new UI::BkRoute());
  Image image;
  Draw(image);
  // The block's origin is its top in the column, here the height of the cursor block above it.
  const int top = int(route->pack.originY);
  EXPECT_EQ(top, 180);
  EXPECT_TRUE(Filled(image, int(kWidth) - 2, top));
  EXPECT_FALSE(Filled(image, int(kWidth) - 2, top - 1)) << "the cursor block's bottom strip";
}

TEST_F(InfoBlockTest, ALiftedBlockTakesTheGapOfItsPlaceholdersRow) {
  auto* first = Add(new UI::BkConnect());
  auto* second = Add(new UI::BkConnect());
  EXPECT_EQ(UI::BlockTopGapPx(*first), 0);
  EXPECT_FLOAT_EQ(UI::BlockTopGapPx(*second), 1);
  // While a block is dragged, its gap follows placeholderIndex instead of its own row: the second
  // block has none at index 0 and gets its pixel back at index 1.
  column_->draggedBlock = second;
  column_->placeholderIndex = 0;
  EXPECT_EQ(UI::BlockTopGapPx(*second), 0);
  column_->placeholderIndex = 1;
  EXPECT_FLOAT_EQ(UI::BlockTopGapPx(*second), 1);
  column_->draggedBlock = nullptr;
  UI::BkConnect loose;
  EXPECT_EQ(UI::BlockTopGapPx(loose), 0);
}

// A frame without height or without width makes the painter return false and leave the picture
// clear, whichever flag is passed.
TEST_F(InfoBlockTest, AnEmptyFrameGetsNoBackground) {
  UI::BkCursor block;
  Image image;
  ASSERT_TRUE(image.Create(20, 20));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  uiGroup view;
  view.frame = RectF{0, 0, 20, 0};
  EXPECT_FALSE(UI::FillBlockBackground(block, &view, &canvas, true));
  view.frame = RectF{0, 0, 0, 20};
  EXPECT_FALSE(UI::FillBlockBackground(block, &view, &canvas, false));
  canvas.EndDraw();
  EXPECT_EQ(At(image, 10, 10).a, 0);
}

// Draws a glyph into a 60 x 60 picture.
void Glyph(Image& image, const std::function<void(Canvas*)>& draw) {
  EXPECT_TRUE(image.Create(60, 60));
  Canvas canvas;
  EXPECT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  draw(&canvas);
  // Drawing ends before the caller reads any pixel through At().
  canvas.EndDraw();
}

// Lines one pixel wide on a pixel edge half cover the pixels either side.
bool Inked(Image& image, int x, int y) { return At(image, x, y).a > 50; }

TEST_F(InfoBlockTest, DirectionArrowsOfEachKindAndNoneOfOthers) {
  for (int kind : {0, 5, -1}) {
    Image image;
    Glyph(image, [kind](Canvas* c) { UI::DrawDirectionArrow(c, kind, 30, 10, 40); });
    for (int y = 0; y < 60; y += 2) {
      // Every second pixel both ways is probed; the ASSERT stops at the first inked one instead of
      // reporting hundreds.
      for (int x = 0; x < 60; x += 2) ASSERT_FALSE(Inked(image, x, y)) << kind;
    }
  }
  // A valid kind with no canvas must be harmless too.
  UI::DrawDirectionArrow(nullptr, 1, 0, 0, 10);
  struct Case {
    int kind;
    int x, y;  // inside the triangle
    // This probe lies just beyond the triangle, for kinds 2 and 3 on the opposite side of x 30, so
    // swapped directions fail.
    int outX, outY;
    UI::SchemeColor color;
  };
  const Case cases[] = {
      {1, 30, 24, 30, 8, UI::SchemeColor::kForeground},   // apex (30, 10), base y 26
      {2, 34, 30, 28, 30, UI::SchemeColor::kGreen},       // right to x 46
      {3, 26, 30, 32, 30, UI::SchemeColor::kRed},         // left to x 14
      {4, 30, 13, 30, 24, UI::SchemeColor::kForeground},  // down to y 22
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Image image;
    Glyph(image, [&c](Canvas* canvas) { UI::DrawDirectionArrow(canvas, c.kind, 30, 10, 40); });
    const Pixel p = At(image, c.x, c.y);
    const Color want = UI::SchemeColorOf(c.color);
    // Alpha is compared exactly, so the inside probe has to sit clear of the triangle's softened
    // edges.
    EXPECT_EQ(p.a, want.a);
    // Pixels hold colour times alpha: a channel of 200 at alpha 128 is stored as about 100. The
    // tolerance of 2 absorbs rounding.
    EXPECT_NEAR(p.r, want.r * want.a / 255, 2) << "premultiplied";
    EXPECT_NEAR(p.g, want.g * want.a / 255, 2);
    EXPECT_NEAR(p.b, want.b * want.a / 255, 2);
    EXPECT_FALSE(Inked(image, c.outX, c.outY));
  }
}

TEST_F(InfoBlockTest, PinAndExpandGlyphStrokes) {
  // A 50-pixel box at (5, 5): d = 10.
  Image lying;
  Glyph(lying, [](Canvas* c) { UI::DrawPinGlyph(c, false, 5, 5, 55, 55); });
  EXPECT_TRUE(Inked(lying, 10, 30)) << "the needle to the left";
  EXPECT_TRUE(Inked(lying, 21, 20)) << "the head's back";
  EXPECT_TRUE(Inked(lying, 45, 30)) << "the head's front";
  // This point and (10, 30) swap roles between the two pins, which tells lying from standing.
  EXPECT_FALSE(Inked(lying, 30, 50));
  Image standing;
  Glyph(standing, [](Canvas* c) { UI::DrawPinGlyph(c, true, 5, 5, 55, 55); });
  EXPECT_TRUE(Inked(standing, 30, 50)) << "the needle down";
  EXPECT_TRUE(Inked(standing, 20, 38)) << "the base line";
  EXPECT_TRUE(Inked(standing, 30, 15)) << "the head's top";
  EXPECT_FALSE(Inked(standing, 10, 30));
  Image minus;
  Glyph(minus, [](Canvas* c) { UI::DrawExpandGlyph(c, false, 5, 5, 55, 55); });
  Image plus;
  Glyph(plus, [](Canvas* c) { UI::DrawExpandGlyph(c, true, 5, 5, 55, 55); });
  for (Image* image : {&minus, &plus}) {
    EXPECT_TRUE(Inked(*image, 15, 30)) << "frame";
    EXPECT_TRUE(Inked(*image, 30, 15)) << "frame";
    EXPECT_TRUE(Inked(*image, 22, 30)) << "bar across";
  }
  // Only the upright bar tells plus from minus, so this one point is inked in one and empty in the
  // other.
  EXPECT_TRUE(Inked(plus, 30, 22));
  EXPECT_FALSE(Inked(minus, 30, 22));
  const Pixel p = At(plus, 30, 22);
  const Color fg = UI::SchemeColorOf(UI::SchemeColor::kForeground);
  // Dividing by alpha undoes the premultiplication, as the thin line covers its pixels only
  // partly. The max avoids division by zero, and the wide tolerance allows for 8-bit rounding at
  // low alpha.
  EXPECT_NEAR(p.r * 255 / std::max<int>(p.a, 1), fg.r, 40);
}

}  // namespace
}  // namespace Velmar::test
