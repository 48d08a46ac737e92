/*
 * Draws the title bar with its clock and runs its four buttons. MakeAppTitle adds the bar to the
 * root and then calls Build, which gives each button a paint handler and a click handler that lead
 * back to the bar. Window actions go out through the replaceable functions set in the constructor,
 * while the information column is switched directly on the root. The column's state is read from
 * its view whenever it is needed, whereas full screen is remembered in the bar's own flag.
 */
#include "screens/routes/app_title.h"
#include "screens/routes/frame_parts.h"

#include "app/frame_screens.h"
#include "app/main_chart_window.h"
#include "app/main_dialog.h"
#include "core/clock.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiRoot;
using Velmar::uiView;

constexpr uint32_t kQuitId = 113;
constexpr uint32_t kWindowModeId = 147;
constexpr uint32_t kMinimiseId = 114;
constexpr uint32_t kInfoToggleId = 122;
constexpr float kBarWidthMm = 50;
constexpr float kBarHeightMm = 8;
constexpr float kButtonMm = 5;
constexpr float kEdgeGapMm = 1.5f;
constexpr float kButtonGapMm = 1;
constexpr float kClockLeftMm = 8.5f;
constexpr float kDashLengthMm = 2.4f;
constexpr float kDashWidthMm = 0.38f;
const Color kBarFill(48, 32, 56, 208);
const Color kQuitFill(255, 0, 0, 128);
const Color kButtonFill(0, 162, 232, 200);
const Color kQuitOutline(255, 255, 255, 255);
const Color kButtonOutline(255, 255, 255, 232);

// Where each button's right (or, for 122, left) edge goes.
uiAnchor HorizontalAnchor(uint32_t id) {
  // Three buttons chain leftwards from the bar's right edge, each hanging on the one before. With
  // the 50 mm bar, quit spans 43.5 to 48.5 mm, window mode 37.5 to 42.5 and minimise 31.5 to 36.5.
  // The toggle sits at 1.5 to 6.5 mm, 2 mm before the clock text.
  switch (id) {
    case kQuitId: return MmAt(1, uiEdgeRef::Of(Velmar::kAppTitleId, 1), -kEdgeGapMm);
    case kWindowModeId: return MmAt(1, uiEdgeRef::Of(kQuitId, 0), -kButtonGapMm);
    case kMinimiseId: return MmAt(1, uiEdgeRef::Of(kWindowModeId, 0), -kButtonGapMm);
    default: return MmAt(0, uiEdgeRef::Of(Velmar::kAppTitleId, 0), kEdgeGapMm);
  }
}

bool Hovered(const uiView* view) {
  const uiRoot* root = view->root();
  return root && root->target == view && (root->targetState == 1 || root->targetState == 2);
}

// A missing root or column reads as not visible, and so does any visibility other than 0.
bool InfoColumnVisible(const uiView* view) {
  uiRoot* root = view->root();
  const uiView* column = root ? root->FindView(Velmar::kInfoShelfId) : nullptr;
  return column && column->visibility == 0;
}

}  // namespace

AppTitle::AppTitle() {
  id = Velmar::kAppTitleId;
  layoutMode = 0;
  // The window controls are looked up at each call, so they may be set after the bar is made, and
  // an empty one is skipped. The click handlers call these three members unchecked, so a
  // replacement must not be empty.
  setWindowMode = [](bool windowed) {
    if (Velmar::TheWindowControls().setWindowMode) Velmar::TheWindowControls().setWindowMode(windowed);
  };
  minimise = [] {
    if (Velmar::TheWindowControls().minimise) Velmar::TheWindowControls().minimise();
  };
  quit = [] { Velmar::RequestQuit(); };
  OnDraw = [](uiView* self, Canvas* c) {
    Velmar::DrawViewFrame(c, self, kBarFill, Color(), 0);
    const Velmar::RectF& f = self->frame;
    // The font size comes from the height, so an empty frame has to stop here. In the 8 mm bar the
    // text is 3.04 mm high.
    if (f.right <= f.left || f.bottom <= f.top) return;
    c->SetFont(u"Consolas", 0.38f * (f.bottom - f.top), false, false);
    c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
    const Velmar::RectF text{f.left + kClockLeftMm / self->RootScale(), f.top, f.right, f.bottom};
    Velmar::DrawAlignedText(c, ClockText(), text, 0, 2, false);
  };
}

std::u16string AppTitle::ClockText() {
  return Velmar::ToWide(Velmar::FormatTime(Velmar::GetClock().CalendarSeconds(), "%m-%d %H:%M", true));
}

void AppTitle::Build() {
  for (const uint32_t buttonId : {kQuitId, kWindowModeId, kMinimiseId, kInfoToggleId}) {
    auto* button = new uiView();
    button->id = buttonId;
    button->SetAnchor(0, HorizontalAnchor(buttonId));
    button->SetAnchor(1, MmSize(kButtonMm));
    button->SetAnchor(2, MmAt(0, uiEdgeRef::Of(Velmar::kAppTitleId, 0), kEdgeGapMm));
    button->SetAnchor(3, MmAt(1, uiEdgeRef::Of(Velmar::kAppTitleId, 1), -kEdgeGapMm));
    button->OnDraw = [this](uiView* v, Canvas* c) {
      // The hover fill goes first, or it would cover the glyph.
      DrawButton(v, c);
      DrawGlyph(v, c);
    };
    switch (buttonId) {
      case kQuitId: button->OnClick = [this](uiView*, float, float) { quit(); }; break;
      case kWindowModeId:
        button->OnClick = [this](uiView* v, float, float) {
          // The flag flips before the call, which takes the opposite sense: from the initial true,
          // the first click makes it false and asks for windowed mode with true.
          fullScreen = !fullScreen;
          setWindowMode(!fullScreen);
          if (uiRoot* root = v->root()) root->redraw = true;
        };
        break;
      case kMinimiseId: button->OnClick = [this](uiView*, float, float) { minimise(); }; break;
      // The toggle is the default case here, in HorizontalAnchor and in DrawGlyph, so a new button
      // id needs its own case in all three.
      default: button->OnClick = [this](uiView* v, float, float) { ToggleInfoColumn(v); }; break;
    }
    button->OnDoubleClick = Velmar::NoOperation<float, float>;
    if (!AddChild(button)) delete button;
  }
}

void AppTitle::ToggleInfoColumn(uiView* clicked) {
  uiRoot* root = clicked->root();
  if (!root) return;
  // Hiding uses 2 and showing 0, the value InfoColumnVisible tests. Layout runs before the repaint
  // is requested, so that the next paint finds the frames already updated.
  const bool visible = InfoColumnVisible(clicked);
  root->SetVisibility(Velmar::kInfoShelfId, visible ? 2 : 0);
  root->Layout();
  root->redraw = true;
}

void AppTitle::DrawButton(uiView* view, Canvas* canvas) {
  if (!Hovered(view)) return;
  Velmar::DrawViewFrame(canvas, view, view->id == kQuitId ? kQuitFill : kButtonFill, Color(), 0);
}

void AppTitle::DrawGlyph(uiView* view, Canvas* canvas) const {
  const Velmar::RectF& f = view->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  const Velmar::PointF centre = f.Center();
  const float scale = view->RootScale();
  Color outline = kButtonOutline;
  switch (view->id) {
    case kQuitId:
      Velmar::DrawCrossAt(canvas, centre.x, centre.y);
      outline = kQuitOutline;
      break;
    case kWindowModeId: Velmar::DrawFrameGlyph(canvas, fullScreen, f.left, f.top, f.right, f.bottom); break;
    case kMinimiseId:
      canvas->SetStrokeColor(SchemeColorOf(SchemeColor::kForeground));
      // Millimetres are divided by the scale to get pixels: at 0.25 the dash is 9.6 pixels long,
      // 4.8 to each side of the centre.
      canvas->SetStrokeWidth(kDashWidthMm / scale);
      canvas->DrawLine(centre.x - kDashLengthMm / scale / 2, centre.y, centre.x + kDashLengthMm / scale / 2, centre.y);
      break;
    default:
      canvas->SetFont(u"Consolas", 1.2f * (f.bottom - f.top), false, false);
      canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
      Velmar::DrawAlignedText(canvas, InfoColumnVisible(view) ? u"△" : u"▽", f, 1, 2, false);
      outline = SchemeColorOf(SchemeColor::kForeground);
      break;
  }
  // A one-pixel outline.
  canvas->SetStrokeColor(outline);
  // Set again because the minimise case leaves the dash's width on the canvas.
  canvas->SetStrokeWidth(1);
  canvas->DrawRect(f, 1);
}

uiView* MakeAppTitle(uiRoot& root) {
  return AddFrameView(root, new AppTitle(), MmAt(1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1)), MmSize(kBarWidthMm),
                      MmAt(0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0)), MmSize(kBarHeightMm));
}

}  // namespace UI
