// The toolkit widgets: painting a sheet of switches, sliders, text views, a
// form title and glyphs (one frame of 640 x 480), and a toast request plus
// the timer step that shows it.
#include <benchmark/benchmark.h>

#include <string>

#include "core/clock.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/glyphs.h"
#include "ui/root.h"
#include "ui/slider_view.h"
#include "ui/switch_view.h"
#include "ui/text_view.h"

namespace {

using namespace Velmar;

// Turns a rectangle in root coordinates into a left and a top anchor plus a size: {10, 50, 50, 75}
// gives offsets 10 and 50 and a size of 40 x 25.
void Place(uiView* v, RectF r) {
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.left});
  v->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.top});
  v->SetTopAnchor(a);
  v->SetSize(r.right - r.left, r.bottom - r.top, 0);
}

void BuildSheet(uiRoot& root) {
  root.rootGroup().frame = RectF{0, 0, 640, 480};
  auto* title = new UI::FormTitle();
  root.AddView(title);
  title->title = u"Widgets 控件";
  title->showBack = title->showClose = true;
  title->UpdateButtons();
  for (int i = 0; i < 4; ++i) {
    auto* sw = new uiSwitch();
    // Switches are 40 wide at a step of 60, so the last ends at x = 230, clear of the glyph view
    // that starts at 300.
    Place(sw, RectF{10 + 60 * float(i), 50, 50 + 60 * float(i), 75});
    sw->on = i % 2 == 0;
    root.AddView(sw);
    auto* slider = new uiSliderView();
    // Rows 80 high at a step of 85: the last runs from 345 to 425, just above the labels at 430.
    Place(slider, RectF{10, 90 + 85 * float(i), 630, 170 + 85 * float(i)});
    slider->value = 20 * float(i);
    slider->title = u"Value";
    root.AddView(slider);
  }
  for (int i = 0; i < 8; ++i) {
    auto* tv = new uiTextView();
    Place(tv, RectF{10 + 78 * float(i), 430, 80 + 78 * float(i), 470});
    // Eight labels over i % 4 paint each shape value from 0 to 3 twice.
    tv->shape = i % 4;
    tv->text = "Label " + std::to_string(i);
    tv->backgroundColor = Color(240, 240, 240);
    tv->borderColor = Color(90, 90, 90);
    root.AddView(tv);
  }
  auto* glyphs = new uiView();
  Place(glyphs, RectF{300, 45, 630, 85});
  // Positions are taken from the view's frame at draw time, so the glyphs follow the layout; f.top
  // + 20 is the middle of the 40 pixel height.
  glyphs->OnDraw = [](uiView* v, Canvas* c) {
    const RectF& f = v->frame;
    DrawFrameGlyph(c, true, f.left, f.top, f.left + 40, f.bottom);
    DrawCrossAt(c, f.left + 80, f.top + 20);
    DrawCrossInRect(c, f.left + 120, f.top, f.left + 160, f.bottom);
    DrawChevron(c, f.left + 200, f.top + 20);
  };
  root.AddView(glyphs);
  root.Layout();
}

// The sheet is built and laid out before the loop, so an iteration is one frame only.
void BM_PaintWidgetSheet(benchmark::State& state) {
  UI::SetColorScheme(0);
  uiRoot root;
  BuildSheet(root);
  Image image;
  image.Create(640, 480);
  Canvas canvas;
  canvas.BeginImage(image);
  for (auto _ : state) {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }
}
BENCHMARK(BM_PaintWidgetSheet)->Unit(benchmark::kMicrosecond);

// The manual clock is not advanced in the loop, so all steps run at the same clock time. It is
// declared before the root and so outlives it.
void BM_ToastRequestAndStep(benchmark::State& state) {
  ScopedManualClock clock;
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1920, 1080};
  int i = 0;
  for (auto _ : state) {
    // The counter gives each request a text of its own, so none repeats the one before.
    root.ShowToast("Route saved " + std::to_string(++i));
    root.toastHolder().Step(root);
  }
}
BENCHMARK(BM_ToastRequestAndStep)->Unit(benchmark::kMicrosecond);

}  // namespace
