/*
 * Checks how a label painter turns point sizes, justification codes, offsets and a halo into text
 * measured or drawn on a canvas. A small fixture sets up a transparent image, opens a canvas on it
 * and binds the painter, after which the painter's settings reach the canvas state. Results are
 * read back in three ways: from that state, from the measured rectangles, and from the extent of
 * the pixels that are no longer transparent. Expected positions are built from a text size
 * measured on the same canvas, so they don't depend on the font's exact metrics.
 */
#include "s52/label_painter.h"

#include <gtest/gtest.h>

#include "core/string_constants.h"
#include "s52/canvas.h"
#include "s52/image.h"

namespace Velmar {
namespace {

// Members are destroyed in reverse order, so the label and canvas go before the image they were
// set up on. Keep this declaration order.
struct LabelSurface {
  Image image;
  Canvas canvas;
  LabelPainter label;
  LabelSurface(int w, int h) {
    EXPECT_TRUE(image.Create(w, h));
    EXPECT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    canvas.Clear(Color(0, 0, 0, 0));
    label.Bind(&canvas);
  }
  // Returns whether anything was drawn and where.
  bool Ink(RectI& bounds) {
    ImageLock lock;
    // The lock is tested first, so the bounds are not asked of an image that could not be locked.
    return lock.Lock(&image) && lock.OpaqueBounds(bounds, Color(0, 0, 0, 0));
  }
};

void ExpectRect(const RectF& r, float left, float top, float right, float bottom) {
  EXPECT_NEAR(r.left, left, 1e-3);
  EXPECT_NEAR(r.top, top, 1e-3);
  EXPECT_NEAR(r.right, right, 1e-3);
  EXPECT_NEAR(r.bottom, bottom, 1e-3);
}

TEST(LabelPainterTest, FontSizeInPointsBecomesPixelsByTheDisplayScale) {
  LabelSurface s(4, 4);
  // The defaults are 12 points at scale 0.2, and a point counts as 0.351 scale units: 12 * 0.351 /
  // 0.2 = 21.06.
  EXPECT_NEAR(s.canvas.CurrentState().fontSize, 21.06f, 1e-4);
  ASSERT_TRUE(s.canvas.PrepareTextFormat());
  const auto* format = s.canvas.LineFormat();

  s.label.SetScale(0);             // ignored
  s.label.SetScale(0.2f + 1e-7f);  // within the tolerance: nothing rebuilt
  s.label.SetFont(u"", 12 + 1e-7f, false, false);
  // Compared exactly: a value within the tolerance must not even be stored. The unchanged format
  // pointer shows that no new format was made.
  EXPECT_EQ(s.label.scale, 0.2f);
  EXPECT_EQ(s.canvas.LineFormat(), format);

  s.label.SetScale(0.1f);
  // Half the scale gives twice the pixels, 12 * 0.351 / 0.1 = 42.12. Ten points then give 35.1.
  EXPECT_NEAR(s.canvas.CurrentState().fontSize, 42.12f, 1e-3);
  s.label.SetFont(Str::kFontArialNarrow, 10, true, false);
  EXPECT_NEAR(s.canvas.CurrentState().fontSize, 35.1f, 1e-3);
  EXPECT_EQ(s.canvas.CurrentState().fontFamily, Str::kFontArialNarrow);
  EXPECT_TRUE(s.canvas.CurrentState().italic);
}

TEST(LabelPainterTest, JustificationAndOffsetsPlaceTheLabelAgainstItsAnchor) {
  LabelSurface s(4, 4);
  const RectF plain = s.canvas.MeasureText(100, 50, u"Buoy");
  const float w = plain.right - plain.left, h = plain.bottom - plain.top;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // dx counts half text heights and dy whole ones. In the last case -4 moves the label two heights
  // left. Vertical code 1 puts its bottom at 50, and 3 heights down from there leave the top at 50
  // - h + 3h = 50 + 2h.
  struct Case {
    int hAlign, vAlign;
    int8_t dx, dy;
    float left, top;
  } cases[] = {
      {3, 3, 0, 0, 100, 50},                  // starts at the anchor
      {0, 0, 0, 0, 100, 50},                  // 0 acts as 3
      {1, 2, 0, 0, 100 - w / 2, 50 - h / 2},  // centred on it
      {2, 1, 0, 0, 100 - w, 50 - h},          // ends at it on both axes
      {3, 3, 2, 0, 100 + h, 50},              // two half heights right
      {3, 3, 0, -1, 100, 50 - h},             // one height up
      {1, 1, -4, 3, 100 - w / 2 - 2 * h, 50 + 2 * h},
  };
  for (const Case& c : cases) {
    // The offsets are int8_t, which a stream would print as characters, hence the casts.
    SCOPED_TRACE(::testing::Message() << c.hAlign << "/" << c.vAlign << " " << int(c.dx) << "," << int(c.dy));
    ExpectRect(s.label.MeasureText(100, 50, u"Buoy", c.hAlign, c.vAlign, c.dx, c.dy), c.left, c.top, c.left + w,
               c.top + h);
  }
}

TEST(LabelPainterTest, NothingWithoutCanvasOrText) {
  LabelPainter unbound;
  ExpectRect(unbound.MeasureText(1, 2, u"x", 3, 3, 0, 0), 0, 0, 0, 0);
  ExpectRect(unbound.MeasureTextBox(1, 2, 50, u"x", 3, 3, 0, 0), 0, 0, 0, 0);
  unbound.DrawText(1, 2, u"x", 3, 3, 0, 0);

  LabelSurface s(40, 40);
  ExpectRect(s.label.MeasureText(1, 2, u"", 3, 3, 0, 0), 0, 0, 0, 0);
  s.label.DrawText(10, 10, u"", 3, 3, 0, 0);
  s.label.DrawTextBox(10, 10, 20, u"", 3, 3, 0, 0);
  RectI ink;
  EXPECT_FALSE(s.Ink(ink));
}

TEST(LabelPainterTest, HaloSurroundsTheTextByPointTwoMillimetres) {
  // At scale 0.05 the halo reaches 4 pixels out; 4 points are 28 pixels.
  LabelSurface plain(200, 80);
  // At scale 0.2 the halo would be a single pixel, no more than the tolerance below.
  plain.label.SetScale(0.05f);
  plain.label.SetFont(u"", 4, false, false);
  plain.label.DrawText(40, 20, u"Wreck", 3, 3, 0, 0);
  RectI text;
  ASSERT_TRUE(plain.Ink(text));

  LabelSurface haloed(200, 80);
  haloed.label.SetScale(0.05f);
  haloed.label.SetFont(u"", 4, false, false);
  haloed.label.halo = true;
  haloed.label.haloColor = Color(255, 255, 255, 255);
  haloed.label.textColor = Color(0, 0, 0, 255);
  haloed.label.DrawText(40, 20, u"Wreck", 3, 3, 0, 0);
  RectI all;
  ASSERT_TRUE(haloed.Ink(all));
  EXPECT_NEAR(all.left, text.left - 4, 1);
  EXPECT_NEAR(all.right, text.right + 4, 1);
  EXPECT_NEAR(all.top, text.top - 4, 1);
  EXPECT_NEAR(all.bottom, text.bottom + 4, 1);
  // The text colour is drawn last and stays on the canvas.
  EXPECT_EQ(haloed.canvas.CurrentState().textColor, Color(0, 0, 0, 255));
}

TEST(LabelPainterTest, TextBoxesAreExactlyTheirWidthAndWrapInside) {
  LabelSurface s(300, 200);
  const std::u16string shortText = u"Pier";
  const std::u16string longText = u"Anchorage area for vessels waiting for a pilot";
  const float lineHeight = s.label.MeasureText(0, 0, shortText, 3, 3, 0, 0).bottom;

  const RectF small = s.label.MeasureTextBox(20, 30, 120, shortText, 3, 3, 0, 0);
  ExpectRect(small, 20, 30, 140, 30 + lineHeight);
  const RectF wrapped = s.label.MeasureTextBox(20, 30, 120, longText, 3, 3, 0, 0);
  EXPECT_NEAR(wrapped.right - wrapped.left, 120, 1e-3);
  EXPECT_GT(wrapped.bottom - wrapped.top, 2.5f * lineHeight);
  // Centred and ended at the anchor: the box moves by its own width.
  const RectF centred = s.label.MeasureTextBox(150, 100, 120, longText, 1, 1, 0, 0);
  // The box is 120 wide, so centring on 150 puts its left edge at 150 - 60 = 90.
  EXPECT_NEAR(centred.left, 90, 1e-3);
  EXPECT_NEAR(centred.bottom, 100, 1e-3);
  EXPECT_EQ(s.canvas.CurrentState().textAlign, 1);
  // Vertical code 1 was asked for, but the canvas holds 3: the vertical justification shows in the
  // position of the box, not in the canvas state.
  EXPECT_EQ(s.canvas.CurrentState().textVAlign, 3);

  s.label.DrawTextBox(20, 30, 120, longText, 3, 3, 0, 0);
  RectI ink;
  ASSERT_TRUE(s.Ink(ink));
  // The box spans 20 to 140, and one pixel either side is allowed for soft glyph edges.
  EXPECT_GE(ink.left, 19);
  EXPECT_LE(ink.right, 141);
  EXPECT_GT(ink.bottom - ink.top, 2 * lineHeight);
}

}  // namespace
}  // namespace Velmar
