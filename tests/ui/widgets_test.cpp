/*
 * Checks widget geometry, painting and input by running widgets and glyphs and reading back their
 * fields, recorded callbacks or pixels. Many sizes are given in units of 5 pixels, at 0.2 units
 * per pixel. The slider's thumb, track and button rectangles are read only after a paint, so those
 * tests lay out, draw and then send pointer events. The colour scheme and the measuring canvas are
 * shared by the whole process, so a test that depends on a certain scheme or font sets it first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/glyphs.h"
#include "ui/measure_canvas.h"
#include "ui/shelf.h"
#include "ui/slider_view.h"
#include "ui/switch_view.h"
#include "ui/text_view.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

using testui::ListHost;

// Draws the host's root into a picture of its size on white.
void DrawRoot(ListHost& h, Image& image) {
  // ASSERT macros can be used only in a function that returns void, which is why the picture comes
  // back through a parameter.
  ASSERT_TRUE(image.Create(800, 600));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(255, 255, 255));
  h.root.Draw(&canvas);
  canvas.EndDraw();
}

// Returns the bounds of the pixels a painter changes on a white picture.
RectI PaintedBounds(int width, int height, const std::function<void(Canvas&)>& paint) {
  Image image;
  // EXPECT rather than ASSERT, because this function returns a value.
  EXPECT_TRUE(image.Create(width, height));
  Canvas canvas;
  EXPECT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(255, 255, 255));
  paint(canvas);
  canvas.EndDraw();
  ImageLock lock;
  EXPECT_TRUE(lock.Lock(&image));
  RectI bounds;
  // White is passed as the background, so a painter that draws white, or nothing, yields empty
  // bounds.
  lock.OpaqueBounds(bounds, Color(255, 255, 255));
  return bounds;
}

TEST(UiWidgetsTest, SwitchKnobAndTextViewCircle) {
  ListHost h;
  auto* sw = new uiSwitch();
  ListHost::Place(sw, RectF{10, 10, 0, 0});
  sw->SetSize(8, 5, 1);
  h.root.AddView(sw);
  ASSERT_EQ(h.root.Layout(), 0u);
  EXPECT_FLOAT_EQ(sw->frame.right - sw->frame.left, 40);
  EXPECT_FLOAT_EQ(sw->frame.bottom - sw->frame.top, 25);
  for (const bool on : {false, true}) {
    sw->on = on;
    const RectF k = sw->KnobRect();
    EXPECT_FLOAT_EQ(k.right - k.left, 22);  // radius 12.5 - 0.3 units = 11 px
    // The knob sits half the height, 12.5 pixels, in from one end: 10 + 12.5 = 22.5 when off and
    // 50 - 12.5 = 37.5 when on.
    EXPECT_FLOAT_EQ((k.left + k.right) / 2, on ? 37.5f : 22.5f);
  }

  auto* tv = h.Add(new uiTextView(), RectF{100, 100, 160, 120});
  tv->shape = 3;
  // Shape 3 takes the largest centred square of the 60 by 20 frame: the side is 20 and the middle
  // is x 130, so it runs from 120 to 140.
  const RectF c = tv->ShapeRect();
  EXPECT_EQ(c.left, 120);
  EXPECT_EQ(c.right, 140);
  EXPECT_EQ(c.top, 100);
  EXPECT_EQ(c.bottom, 120);
}

// A slider 100 units wide at (0, 0), painted once so its buttons are placed.
struct SliderCase {
  std::string name;
  float min, max, value, step;
  bool integral;
  bool plus;  // else minus
  float expected;
};

TEST(UiWidgetsTest, SliderStepButtons) {
  // With integral set the result must be a whole number, and 3 plus 0.5 moves on to 4 instead of
  // falling back to 3. At either end of the range the value stays where it is.
  const std::vector<SliderCase> cases = {
      {"plus from 3 by 0.5, integral", 0, 10, 3, 0.5f, true, true, 4},
      {"minus at 0 stays 0", 0, 10, 0, 0.5f, false, false, 0},
      {"plus at the top stays", 0, 10, 10, 0.5f, false, true, 10},
      {"minus in a negative range", -10, 0, -5, 1, false, false, -6},
  };
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListHost h;
    auto* slider = new uiSliderView();
    ListHost::Place(slider, RectF{0, 0, 500, 80});
    h.root.AddView(slider);
    h.root.Layout();
    slider->min = c.min;
    slider->max = c.max;
    slider->value = c.value;
    slider->step = c.step;
    slider->integral = c.integral;
    std::vector<float> steps;
    slider->OnStep = [&steps](float v) { steps.push_back(v); };
    Image image;
    DrawRoot(h, image);
    const RectF r = c.plus ? slider->plusRect : slider->minusRect;
    // Guards the click below: an empty rectangle would mean the button was not placed, and the
    // press would land somewhere else.
    ASSERT_GT(r.right, r.left);
    h.root.OnMouseDown(r.Center().x, r.Center().y);
    h.root.OnMouseUp(r.Center().x, r.Center().y);
    EXPECT_FLOAT_EQ(slider->value, c.expected);
    // Exactly one report for one click, even when the value was already at the end of the range
    // and did not change.
    EXPECT_EQ(steps, std::vector<float>{c.expected});
  }
}

// A block holding a slider, as the meeting block does.
class SliderBlock : public uiBlock {
 public:
  SliderBlock() {
    auto* slider = new uiSliderView();
    uiAnchor a;
    // Left and top hang on edge 0 of the block's root group and right on edge 1. No bottom anchor
    // is set, so the height is left to the slider, while the width follows the row.
    uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
    slider->SetLeftAnchor(a);
    slider->SetTopAnchor(a);
    uiAnchor::Make(a, 1, uiEdgeRef::Of(kUiRootGroupId, 1));
    slider->SetRightAnchor(a);
    pack.AddView(slider);
  }
  // A width of 0 does not narrow the row: the slider inside still comes out as wide as the shelf.
  float Width() const override { return 0; }
  float Height() const override { return 100; }
};

TEST(UiWidgetsTest, ASliderInAShelfRowFitsItselfWhileTheShelfDraws) {
  ListHost h;
  auto* shelf = h.Add(new uiShelf(), RectF{0, 0, 400, 300});
  for (int i = 0; i < 3; ++i) shelf->shelfModel()->Append(new SliderBlock());
  shelf->Reload();
  Image image;
  DrawRoot(h, image);  // the first paint lays the root out from inside the list's draw
  // The casts hold because each row was appended as a SliderBlock, whose constructor adds the
  // slider as the first child of its pack.
  const auto* slider =
      static_cast<uiSliderView*>(static_cast<uiBlock::BlockPack*>(shelf->items[0])->rootGroup().ChildAt(0));
  EXPECT_FLOAT_EQ(slider->layoutWidth, 400);
}

TEST(UiWidgetsTest, SliderFillsByTheRangeWhateverItsSign) {
  struct Case {
    float min, max, value, fraction;
  };
  // The fraction is (value - min) / (max - min), so -5 in -10..0 gives 5 / 10 = 0.5. An empty
  // range, 5..5, would divide by zero and a reversed one, 10..0, has no direction to fill; both
  // give 0.
  for (const Case& c :
       {Case{0, 100, 25, 0.25f}, Case{-10, 0, -5, 0.5f}, Case{-10, 0, 0, 1}, Case{5, 5, 5, 0}, Case{10, 0, 5, 0}}) {
    uiSliderView slider;
    slider.min = c.min;
    slider.max = c.max;
    slider.value = c.value;
    EXPECT_FLOAT_EQ(slider.FillFraction(), c.fraction) << c.min << ".." << c.max;
  }
}

TEST(UiWidgetsTest, SliderDragFollowsTheTrack) {
  ListHost h;
  auto* slider = new uiSliderView();
  ListHost::Place(slider, RectF{100, 100, 600, 180});
  h.root.AddView(slider);
  h.root.Layout();
  slider->max = 10;
  slider->integral = true;
  Image image;
  DrawRoot(h, image);
  std::vector<float> changing, ended;
  // changing collects the values reported during the drag and ended those reported at its end, so
  // the two can be checked apart.
  slider->OnChanging = [&changing](float v) { changing.push_back(v); };
  slider->OnDragEnd = [&ended](float v) { ended.push_back(v); };
  const float y = slider->thumbRect.Center().y;
  // The track's ends are in the pack's coordinates, here the root's.
  const float at30 = slider->trackStart + (slider->trackEnd - slider->trackStart) * 0.3f;
  h.root.OnMouseDown(slider->trackStart + 100, y);
  h.clock.AdvanceMs(10);
  h.root.OnMouseMove(slider->trackStart + 130, y);  // captured
  h.clock.AdvanceMs(10);
  // The target is 30% along a track from 0 to 10, which is the value 3.
  h.root.OnMouseMove(at30, y);
  h.root.OnMouseUp(at30, y);
  // The end is reported once with the final value. The number of changing reports is left open;
  // only the last one has to agree.
  EXPECT_EQ(ended, std::vector<float>{3});
  ASSERT_FALSE(changing.empty());
  EXPECT_FLOAT_EQ(changing.back(), 3);
  EXPECT_FALSE(slider->dragging);
}

TEST(UiWidgetsTest, GlyphGeometry) {
  UI::SetColorScheme(0);  // foreground white on white would not show
  UI::SetColorScheme(2);
  // The stroke is 0.38 units wide, which is 1.9 pixels.
  const float w = 0.38f / 0.2f;
  struct Case {
    std::string name;
    std::function<void(Canvas&)> paint;
    bool drawn;
    float width, height;  // of the glyph's lines' centres
  };
  // A cross needs room: a box 3 pixels high or one with its sides swapped draws nothing. In a 10
  // by 10 box its lines span 6 by 6, and at a point they span 12 by 12.
  const std::vector<Case> cases = {
      {"cross in 10 x 3", [](Canvas& c) { DrawCrossInRect(&c, 20, 20, 30, 23); }, false, 0, 0},
      {"cross with a negative width", [](Canvas& c) { DrawCrossInRect(&c, 30, 20, 20, 30); }, false, 0, 0},
      {"cross in 10 x 10", [](Canvas& c) { DrawCrossInRect(&c, 20, 20, 30, 30); }, true, 6, 6},
      {"cross at a point", [](Canvas& c) { DrawCrossAt(&c, 30, 30); }, true, 12, 12},
      {"chevron", [](Canvas& c) { DrawChevron(&c, 30, 30); }, true, 6, 13.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RectI b = PaintedBounds(60, 60, [&c](Canvas& canvas) {
      canvas.SetStrokeColor(Color(0, 0, 0));  // replaced by the glyph's own colour
      c.paint(canvas);
      // Checked for the undrawn cases too, so a glyph must set its stroke before it decides that
      // the box is too small.
      EXPECT_FLOAT_EQ(canvas.CurrentState().strokeWidth, 1.9f);
      EXPECT_EQ(canvas.CurrentState().strokeColor, UI::ColorFromWord(0xD2B4B4B4));
    });
    EXPECT_EQ(b.right > b.left, c.drawn);
    if (!c.drawn) continue;
    // Round caps and joins reach half a line beyond the centres.
    EXPECT_NEAR(b.right - b.left, c.width + w, 2.5);
    // For the chevron this is 13.2 + 1.9 = 15.1 pixels; the tolerance allows for smoothed edges
    // and whole-pixel bounds.
    EXPECT_NEAR(b.bottom - b.top, c.height + w, 2.5);
  }
}

// A chevron asked to stay lower than its own size shrinks in proportion,
// its stroke with it; one with room keeps its size.
TEST(UiWidgetsTest, ChevronBoxShrinksOnlyWhereItMust) {
  // The first two arguments are the centre and the third is the greatest height allowed. 100 is
  // more than enough, so the natural size of 6 by 13.2 stays.
  const RectF roomy = ChevronBox(30, 30, 100);
  EXPECT_FLOAT_EQ(roomy.right - roomy.left, 6);
  EXPECT_FLOAT_EQ(roomy.bottom - roomy.top, 13.2f);
  // 8.8 is two thirds of 13.2, so the width becomes 6 * 2 / 3 = 4 while the centre stays at 30,
  // 30.
  const RectF low = ChevronBox(30, 30, 8.8f);
  EXPECT_FLOAT_EQ(low.right - low.left, 4);
  EXPECT_FLOAT_EQ(low.bottom - low.top, 8.8f);
  EXPECT_FLOAT_EQ((low.left + low.right) / 2, 30);
  EXPECT_FLOAT_EQ((low.top + low.bottom) / 2, 30);
  UI::SetColorScheme(2);
  const RectI b = PaintedBounds(60, 60, [&low](Canvas& canvas) {
    DrawChevronIn(&canvas, low);
    // The stroke is worked out from the box alone: 1.9 * 2 / 3 is about 1.27 pixels, the figure
    // added to the bounds below.
    EXPECT_NEAR(canvas.CurrentState().strokeWidth, 1.9f * 2 / 3, 1e-4);
  });
  EXPECT_NEAR(b.right - b.left, 4 + 1.27f, 2.5);
  EXPECT_NEAR(b.bottom - b.top, 8.8f + 1.27f, 2.5);
}

// A line fitted to a width keeps its size where it fits, shrinks down to the
// floor where it must, and is then cut short with an ellipsis; what it shows
// always fits.
TEST(UiWidgetsTest, FittedLines) {
  // This canvas is shared, so its font may be left over from another user and has to be set before
  // measuring.
  Canvas& canvas = GetMeasureCanvas().canvas;
  const std::u16string text = u"手动设置船首向";
  canvas.SetFont(u"Consolas", 20, false, false);
  const RectF whole = canvas.MeasureText(0, 0, text);
  const float full = whole.right - whole.left;
  // The widths below are fractions of this one. If it were tiny, the cases would run into each
  // other.
  ASSERT_GT(full, 100);
  struct Case {
    const char* name;
    float maxWidth;
    bool whole;     // the whole text shown
    float minSize;  // the size lies in [minSize, maxSize]
    float maxSize;
  };
  // Take a full width of 140 at size 20: 112 pixels needs roughly size 16, which is above the
  // floor. 42 pixels would need about size 6, so the size stops at 10 and the text is cut.
  const Case cases[] = {
      {"room to spare", full + 10, true, 20, 20},
      {"a little short: shrinks", full * 0.8f, true, 10, 19.9f},
      {"at the floor and still short: cut", full * 0.3f, false, 10, 10},
      {"no room even for the ellipsis", 1, false, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FittedLine line = FitLine(&canvas, u"Consolas", text, c.maxWidth, 20, 10);
    EXPECT_GE(line.sizePx, c.minSize);
    EXPECT_LE(line.sizePx, c.maxSize);
    EXPECT_LE(line.widthPx, c.maxWidth);
    if (c.whole) {
      EXPECT_EQ(line.text, text);
    } else if (!line.text.empty()) {
      // An ellipsis ends the cut line, and everything before it must be an unchanged beginning of
      // the text. An empty line is allowed, for when not even the ellipsis fits.
      EXPECT_EQ(line.text.back(), u'\u2026');
      EXPECT_EQ(text.compare(0, line.text.size() - 1, line.text, 0, line.text.size() - 1), 0);
    }
    // FitLine leaves the canvas at the size it chose, so the caller can draw the line straight
    // away.
    EXPECT_FLOAT_EQ(canvas.CurrentState().fontSize, line.sizePx);
  }
  EXPECT_TRUE(FitLine(&canvas, u"Consolas", text, 1, 20, 10).text.empty());
  EXPECT_TRUE(FitLine(&canvas, u"Consolas", u"", 100, 20, 10).text.empty());
  // A cut never leaves half of a surrogate pair before the ellipsis.
  const std::u16string pairs = u"\U0001F6A2\U0001F6A2\U0001F6A2\U0001F6A2\U0001F6A2\U0001F6A2";
  for (float w = 10; w < 200; w += 3) {
    // Size and floor are both 20, which rules out shrinking and forces a cut as soon as the six
    // pairs do not fit.
    const FittedLine line = FitLine(&canvas, u"Consolas", pairs, w, 20, 20);
    if (line.text.size() < 2 || line.text == pairs) continue;
    // The unit just before the ellipsis. One from 0xD800 to 0xDBFF opens a pair, so finding it
    // here would mean its second half was cut off.
    const char16_t last = line.text[line.text.size() - 2];
    EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << w;
  }
}

TEST(UiWidgetsTest, SchemeColoursStartTransparentThenFollowTheScheme) {
  // The threadsafe style runs the binary again for the child, so schemes set by earlier tests in
  // this process do not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no scheme set yet
  EXPECT_EXIT(
      {
        bool allZero = true;
        for (int slot = 1; slot <= 12; ++slot) {
          allZero = allZero && UI::SchemeColorOf(UI::SchemeColor(slot)) == Color();
        }
        std::exit(allZero ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  struct Case {
    int32_t scheme;
    UI::SchemeColor slot;
    uint32_t word;
  };
  for (const Case& c :
       {Case{0, UI::SchemeColor::kSecondaryText, 0xC8C8C8C8}, Case{2, UI::SchemeColor::kForeground, 0xD2B4B4B4},
        Case{1, UI::SchemeColor::kForeground, 0x96C8C8C8}, Case{0, UI::SchemeColor::kRed, 0xC80000FF},
        Case{1, UI::SchemeColor::kAccent, 0x80FBC150}, Case{2, UI::SchemeColor::kCyan, 0x50FFFF00},
        Case{0, UI::SchemeColor::kPanel, 0xE83B494B}}) {
    UI::SetColorScheme(c.scheme);
    EXPECT_EQ(UI::SchemeColorOf(c.slot), UI::ColorFromWord(c.word)) << c.scheme << " " << int(c.slot);
  }
  // The word holds alpha in its top byte, then blue, green and red in the lowest: 0xE83B494B is
  // red 4B, green 49, blue 3B, alpha E8.
  EXPECT_EQ(UI::ColorFromWord(0xE83B494B), Color(0x4B, 0x49, 0x3B, 0xE8));
  // Starts from known colours, since an id without a scheme leaves the previous ones in place; the
  // white foreground checked below is scheme 0's.
  UI::SetColorScheme(0);
  UI::SetColorScheme(7);  // only the id
  EXPECT_EQ(UI::CurrentColorScheme().id, 7);
  EXPECT_EQ(UI::SchemeColorOf(UI::SchemeColor::kForeground), Color(255, 255, 255, 255));
  UI::SetColorScheme(0);
}

TEST(UiWidgetsTest, MeasureCanvasIsOneCanvas) {
  ImageCanvas& a = GetMeasureCanvas();
  // Both calls must give the same object. A font set through one reference is therefore in force
  // for the other.
  EXPECT_EQ(&a, &GetMeasureCanvas());
  EXPECT_TRUE(a.valid);
  a.canvas.SetFont(u"", 14, false, false);
  const RectF m = a.canvas.MeasureText(0, 0, u"Toast");
  EXPECT_GT(m.right - m.left, 20);
}

TEST(UiWidgetsTest, TitleIndentsALeftAlignedTitleOneUnit) {
  UI::SetColorScheme(0);
  ListHost h;
  auto* title = new UI::FormTitle();
  h.root.AddView(title);
  title->title = u"I";
  title->titleAlign = 0;
  ASSERT_EQ(h.root.Layout(), 0u);
  EXPECT_FLOAT_EQ(title->frame.bottom, 40);  // 8 units
  Image image;
  DrawRoot(h, image);
  ImageLock lock;
  ASSERT_TRUE(lock.Lock(&image));
  // The bar is dark; the white title's leftmost bright column.
  int first = -1;
  // Scans column by column from the left, so the first hit is the leftmost. If nothing bright
  // turns up in 40 columns, first stays -1 and the check below fails.
  for (int x = 0; x < 40 && first < 0; ++x) {
    for (int y = 5; y < 35; ++y) {
      // Four bytes make a pixel and a row takes stride bytes; offset 1 is green, which is high in
      // the white title and low in the dark bar.
      if (lock.data[size_t(y) * lock.stride + size_t(x) * 4 + 1] > 150) {
        first = x;
        break;
      }
    }
  }
  EXPECT_NEAR(first, 5, 2.5);  // 1 unit, less the ink's own left bearing
}

TEST(UiWidgetsTest, CloseButtonTurnsRedWhilePressedAndClosesOnce) {
  UI::SetColorScheme(0);
  ListHost h;
  auto* title = new UI::FormTitle();
  h.root.AddView(title);
  title->showClose = true;
  title->showBack = true;
  int closes = 0, backs = 0;
  title->OnClose = [&closes] { ++closes; };
  title->OnBack = [&backs] { ++backs; };
  title->UpdateButtons();
  // Calling it again must leave the existing buttons alone, so there are still two children.
  title->UpdateButtons();  // never twice
  EXPECT_EQ(title->ChildCount(), 2u);
  ASSERT_EQ(h.root.Layout(), 0u);
  uiView* close = h.root.FindView(UI::FormTitle::kCloseId);
  ASSERT_NE(close, nullptr);
  EXPECT_FLOAT_EQ(close->frame.left, 760);
  EXPECT_FLOAT_EQ(close->frame.right, 800);

  // Paints the root anew and samples one pixel. The point used, 763, 3, is three pixels in from
  // the button's corner, away from the cross in its middle.
  auto redAt = [&h](int x, int y) {
    Image image;
    DrawRoot(h, image);
    ImageLock lock;
    EXPECT_TRUE(lock.Lock(&image));
    const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
    return p[2] > 120 && p[1] < 80;  // BGRA
  };
  EXPECT_FALSE(redAt(763, 3));
  // The press is held across the paint, because the red shows only while the button is down.
  h.root.OnMouseDown(780, 20);
  EXPECT_TRUE(redAt(763, 3));
  h.root.OnMouseUp(780, 20);
  EXPECT_EQ(closes, 1);
  h.root.OnMouseMove(300, 300);
  EXPECT_FALSE(redAt(763, 3));
  // Sets the next click well apart from the first, while the two that follow come 100 ms after one
  // another; both must count, taking closes from 1 to 3.
  h.Wait(600);
  h.root.OnMouseDown(780, 20);
  h.root.OnMouseUp(780, 20);
  h.clock.AdvanceMs(100);
  h.root.OnMouseDown(780, 20);
  h.root.OnMouseUp(780, 20);  // a double click: the two clicks only
  EXPECT_EQ(closes, 3);
  h.root.OnMouseDown(20, 20);
  h.root.OnMouseUp(20, 20);
  EXPECT_EQ(backs, 1);

  title->showClose = false;
  title->showBack = false;
  // Clearing the flags changes nothing by itself; this call is what removes the two children.
  title->UpdateButtons();
  EXPECT_EQ(title->ChildCount(), 0u);
}

}  // namespace
}  // namespace Velmar
