// The toolkit's widgets on one sheet, drawn headless in the day, dusk and
// night schemes and held against reference pictures in tests/ui/data (see
// tests/support/image_compare.h for the tolerance and how to accept a new
// picture). Each scheme shows another pointer look: a hovered switch, a
// hovered text view, a pressed label.

#include <gtest/gtest.h>

#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/glyphs.h"
#include "ui/slider_view.h"
#include "ui/switch_view.h"
#include "ui/text_view.h"

namespace Velmar {
namespace {

using testui::ListHost;

// Pixel size of the root group and of the image. The widgets sit at fixed pixel positions, the
// last label ending at x 634, so a narrower sheet would cut them off.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Places a widget and adds it to the root, then returns it under its own type so the caller can go
// on setting members. It has to run before the root's Layout, which fills in the frame.
template <class V>
V* Put(ListHost& h, V* v, RectF r) {
  ListHost::Place(v, r);
  EXPECT_TRUE(h.root.AddView(v));
  return v;
}

// The widgets the pointer goes to later, one for each scheme. They are filled in while the sheet
// is built, but their centres mean nothing until Layout has run.
struct Sheet {
  uiSwitch* hoverSwitch = nullptr;
  uiTextView* hoverText = nullptr;
  UI::TextView* pressLabel = nullptr;
};

void AddSwitchesAndSliders(ListHost& h, Sheet& sheet) {
  for (int i = 0; i < 3; ++i) {
    // The zero right and bottom leave the size to SetSize: 8 by 5 units, which is 40 by 25 pixels.
    // The left edges are 10, 70 and 130.
    auto* sw = Put(h, new uiSwitch(), RectF{10 + 60 * float(i), 50, 0, 0});
    sw->SetSize(8, 5, 1);
    sw->on = i != 1;
    sw->OnClick = [](uiView*, float, float) {};
    if (i == 2) sheet.hoverSwitch = sw;
  }
  auto* radius = Put(h, new uiSliderView(), RectF{200, 44, 620, 124});
  radius->value = 35;
  radius->title = u"Radius";
  radius->unit = u" m";
  auto* negative = Put(h, new uiSliderView(), RectF{10, 124, 330, 204});
  // The range lies wholly at or below zero: -4 is (-4 + 10) / 10 = 0.6 of the way along the track.
  negative->min = -10;
  negative->max = 0;
  negative->value = -4;
  negative->showButtons = false;
  negative->title = u"Depth";
}

void AddTextViews(ListHost& h, Sheet& sheet) {
  for (int shape = 0; shape < 4; ++shape) {
    // Left edges are 340, 412, 484 and 556; each view is 64 wide with a gap of 8.
    auto* tv = Put(h, new uiTextView(), RectF{340 + 72 * float(shape), 140, 404 + 72 * float(shape), 184});
    tv->shape = shape;
    tv->text = std::string("S") + char('0' + shape);
    // Every role has a colour of its own, so a picture shows which one was used.
    tv->backgroundColor = Color(240, 240, 240, 230);
    tv->textColor = Color(20, 40, 120);
    tv->borderColor = Color(200, 80, 40);
    tv->hoverColor = Color(100, 123, 138, 200);
    tv->pressedColor = Color(0, 162, 232, 200);
    tv->OnClick = [](uiView*, float, float) {};
    if (shape == 1) sheet.hoverText = tv;
    if (shape == 2) tv->clicked = true;  // just clicked: shows pressed for one frame
  }
  for (int v = 0; v < 3; ++v) {
    for (int hz = 0; hz < 3; ++hz) {
      // Nine labels stand in one row, numbered 3 * v + hz, with left edges from 10 to 570.
      const float left = 10 + 70 * float(3 * v + hz);
      auto* label = Put(h, new UI::TextView(), RectF{left, 214, left + 64, 254});
      label->text = u"Ab";
      label->hAlign = hz;
      // The groups of three show vAlign 0, 2 and 1, in that order. The label kept for the press,
      // with v and hz both 1, therefore has vAlign 2 and is rounded.
      label->vAlign = v == 0 ? 0 : v == 1 ? 2 : 1;
      label->backgroundColor = Color(250, 250, 235);
      label->borderColor = Color(90, 90, 90);
      label->rounded = hz == 1;
      label->pressedColor = Color(0, 162, 232, 200);
      label->OnClick = [](uiView*, float, float) {};
      if (v == 1 && hz == 1) sheet.pressLabel = label;
    }
  }
}

void AddGlyphs(ListHost& h) {
  auto* glyphs = Put(h, new uiView(), RectF{10, 270, 330, 330});
  glyphs->OnDraw = [](uiView* v, Canvas* c) {
    // Offsets count from the laid-out frame, so the glyphs move with the view. With its corner at
    // 10, 270 the first cross is centred on 170, 300.
    const RectF& f = v->frame;
    DrawFrameGlyph(c, false, f.left, f.top, f.left + 60, f.bottom);
    DrawFrameGlyph(c, true, f.left + 70, f.top, f.left + 130, f.bottom);
    DrawCrossAt(c, f.left + 160, f.top + 30);
    DrawCrossInRect(c, f.left + 190, f.top + 10, f.left + 230, f.top + 50);
    DrawChevron(c, f.left + 270, f.top + 30);
  };
}

// Builds the sheet, lays it out, applies the scheme's pointer look, paints and compares. The
// pointer steps need frames from Layout and must come before Draw to show in the picture.
void DrawSheet(int32_t scheme, const std::string& name) {
  UI::SetColorScheme(scheme);
  ListHost h;
  h.root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
  // Covers the black the canvas is cleared to with the scheme's panel colour.
  h.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(UI::SchemeColorOf(UI::SchemeColor::kPanel));
    c->DrawRect(v->frame, 0);
  };
  auto* title = new UI::FormTitle();
  h.root.AddView(title);
  title->title = u"Widgets 控件";
  title->showBack = true;
  title->showClose = true;
  // Turns the two flags into child buttons; done before Layout so that the buttons get frames too.
  title->UpdateButtons();
  Sheet sheet;
  AddSwitchesAndSliders(h, sheet);
  AddTextViews(h, sheet);
  AddGlyphs(h);
  ASSERT_EQ(h.root.Layout(), 0u);
  h.root.ShowToast("Route saved 航线已保存");
  h.Tick(10);
  auto centre = [](uiView* v) { return v->frame.Center(); };
  if (scheme == 0) h.root.OnMouseMove(centre(sheet.hoverSwitch).x, centre(sheet.hoverSwitch).y);
  if (scheme == 1) h.root.OnMouseMove(centre(sheet.hoverText).x, centre(sheet.hoverText).y);
  if (scheme == 2) h.root.OnMouseDown(centre(sheet.pressLabel).x, centre(sheet.pressLabel).y);

  Image image;
  ASSERT_TRUE(image.Create(kWidth, kHeight));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(0, 0, 0));
  h.root.Draw(&canvas);
  // Each state a widget saves while painting must be restored by it, or its clip or transform
  // would leak into what is drawn next.
  EXPECT_EQ(canvas.SavedStateCount(), 0u);
  canvas.EndDraw();
  // The button is released only after the paint, because the night picture has to catch the label
  // while it is held down.
  if (scheme == 2) h.root.OnMouseUp(centre(sheet.pressLabel).x, centre(sheet.pressLabel).y);
  // The scheme outlives the host, so it is put back for the tests that run later in the same
  // process.
  UI::SetColorScheme(0);
  testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", name);
}

TEST(UiWidgetSheetPictureTest, Day) { DrawSheet(0, "widgets_day"); }
TEST(UiWidgetSheetPictureTest, Dusk) { DrawSheet(1, "widgets_dusk"); }
TEST(UiWidgetSheetPictureTest, Night) { DrawSheet(2, "widgets_night"); }

}  // namespace
}  // namespace Velmar
