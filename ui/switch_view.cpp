/*
 * Paints an on/off pill from the view's frame and its `on` flag, changing neither; the knob's
 * place is worked out anew at each call, so nothing has to be refreshed when the flag flips.
 */
#include "ui/switch_view.h"

#include "s52/canvas.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr float kWidthMm = 8;
constexpr float kHeightMm = 5;
constexpr float kKnobInsetMm = 0.3f;
const Color kHoverShade(160, 160, 160, 128);

}  // namespace

uiSwitch::uiSwitch() {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, kWidthMm});
  SetWidth(a);
  uiAnchor::MakeSize(a, uiLength{1, kHeightMm});
  SetHeight(a);
  OnDraw = &uiSwitch::Paint;
}

// In an 80 by 50 pixel frame at scale 0.1, r is 25 and the inset 3, so the knob's radius is 22 and
// its centre moves 30 pixels between off and on.
RectF uiSwitch::KnobRect() const {
  const float r = (frame.bottom - frame.top) / 2;
  const float knob = r - kKnobInsetMm / RootScale();
  const float cx = on ? frame.right - r : frame.left + r;
  const float cy = (frame.top + frame.bottom) / 2;
  return RectF{cx - knob, cy - knob, cx + knob, cy + knob};
}

void uiSwitch::Paint(uiView* view, Canvas* canvas) {
  auto* sw = static_cast<uiSwitch*>(view);
  const RectF& f = sw->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  const float r = (f.bottom - f.top) / 2;
  canvas->SetFillColor(sw->on ? sw->onColor : sw->offColor);
  canvas->DrawRoundRect(f, r, r, Canvas::kShapeFill);
  const uiRoot* root = sw->root();
  if (root && root->target == sw &&
      (root->targetState == uiRoot::kTargetHover || root->targetState == uiRoot::kTargetPressed)) {
    // Drawn before the knob so that the shade tints only the pill.
    canvas->SetFillColor(kHoverShade);
    canvas->DrawRoundRect(f, r, r, Canvas::kShapeFill);
  }
  canvas->SetFillColor(sw->knobColor);
  canvas->DrawEllipse(sw->KnobRect(), Canvas::kShapeFill);
}

}  // namespace Velmar
