/*
 * Draws a horizontal value slider and turns drags and button clicks into value changes. Paint does
 * more than draw: it works out the track ends and button rectangles in pack coordinates and stores
 * them, and the pointer handlers map against those stored numbers. A click or drag is therefore
 * judged by the last paint, after the pack's origin is subtracted from the pointer. Sizes are kept
 * in units and divided by the display scale when drawn.
 */
#include "ui/slider_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/engine_state.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr float kDefaultHeightMm = 16;
// Ranges no wider than this count as having no width, which keeps FillFraction from dividing by
// zero.
constexpr float kRangeEpsilon = 1e-6f;

bool Holds(const RectF& r, float x, float y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

bool IsNoColor(const Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

}  // namespace

uiSliderView::uiSliderView() {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, kDefaultHeightMm});
  uiView::SetHeight(a);
  OnDraw = &uiSliderView::Paint;
  OnClick = [](uiView* v, float x, float y) { static_cast<uiSliderView*>(v)->OnStepClick(x, y); };
  OnDrag = [](uiView* v, unsigned phase, const uiDragData& data) {
    static_cast<uiSliderView*>(v)->OnDragPhase(phase, data);
  };
  OnMouseMove = [](uiView* v, float x, float) {
    auto* slider = static_cast<uiSliderView*>(v);
    if (!slider->interactive || !slider->dragging) return;
    slider->SetValueFromPointer(x);
    if (slider->OnChanging) slider->OnChanging(slider->value);
  };
  // The slider takes these gestures itself.
  OnDoubleClick = &NoOperation<float, float>;
  OnLongPress = &NoOperation<float, float>;
}

// The factor k is the height over the default 16: at 24 it is 1.5 and the thumb radius becomes
// 2.7. A disabled slider takes the new height but keeps k at 1. The proportions come from fixed
// defaults, so repeated calls do not add up and sizes set by hand are overwritten.
void uiSliderView::SetHeight(float heightMm) {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, heightMm});
  uiView::SetHeight(a);
  const float k = enabled ? heightMm / kDefaultHeightMm : 1;
  buttonSize = 5 * k;
  margin = 0.5f * k;
  trackHalfHeight = 0.8f * k;
  fillHalfHeight = 1.0f * k;
  bubbleRadius = 1.5f * k;
  thumbRadius = 1.8f * k;
  buttonStrokeWidth = 0.5f * k;
  thumbStrokeWidth = 0.2f * k;
  labelSize = 5 * k;
  sideInset = 4.5f * k;
  bubbleGap = 1.0f * k;
  if (uiRoot* r = root()) r->Layout();
}

// A range of no width, or turned round, fills nothing.
float uiSliderView::FillFraction() const { return max - min > kRangeEpsilon ? (value - min) / (max - min) : 0; }

float uiSliderView::Rounded(float v) const { return integral ? float(RoundHalfAway(v)) : v; }

// Maps the pointer onto the drawn track, so the value follows the thumb
// wherever the slider stands in its pack.
void uiSliderView::SetValueFromPointer(float hostX) {
  // Tests the size of the difference, not its sign, so a turned range such as 100 to 0 still
  // follows the pointer.
  if (std::fabs(max - min) <= kRangeEpsilon || !pack()) return;
  const float x = hostX - pack()->originX;
  if (x <= trackStart) {
    value = min;
  } else if (x >= trackEnd || trackEnd <= trackStart) {
    value = max;
  } else {
    // With the track from 20 to 120 and a range of 0 to 100, x = 45 gives 25. The tests above
    // leave only a track of positive width here, so the divisor is never zero.
    value = min + (max - min) * (x - trackStart) / (trackEnd - trackStart);
  }
  value = Rounded(value);
}

// Phase 0 starts a drag without touching the value, phase 1 moves it and phase 2 ends it. The end
// reports the value as it stands; its own position is not read.
void uiSliderView::OnDragPhase(unsigned phase, const uiDragData& data) {
  if (!interactive) return;
  if (phase == 0) {
    dragging = true;
  } else if (phase == 1) {
    SetValueFromPointer(data.current.x);
    if (OnChanging) OnChanging(value);
    if (uiRoot* r = root()) r->redraw = true;
  } else if (phase == 2) {
    dragging = false;
    if (OnDragEnd) OnDragEnd(value);
  }
}

void uiSliderView::OnStepClick(float x, float y) {
  if (!interactive || !pack()) return;
  x -= pack()->originX;
  y -= pack()->originY;
  const bool minus = Holds(minusRect, x, y);
  const bool plus = Holds(plusRect, x, y);
  if (!minus && !plus) return;
  if (minus) value -= step;
  if (plus) value += step;
  // With max 100 and a step of 0.5, 99.8 becomes 100.3 and is cut back to 100. When min exceeds
  // max the clamp gives min. OnStep is called even if the value ends where it was.
  value = Rounded(std::max(min, std::min(value, max)));  // never UB for a turned range
  if (OnStep) OnStep(value);
  if (uiRoot* r = root()) r->redraw = true;
}

bool uiSliderView::PointerOver(const RectF& r) const {
  const uiRoot* rt = root();
  if (!rt || rt->target != this ||
      (rt->targetState != uiRoot::kTargetHover && rt->targetState != uiRoot::kTargetPressed))
    return false;
  return Holds(r, rt->mouse.x - pack()->originX, rt->mouse.y - pack()->originY);
}

// ---- Painting ------------------------------------------------------------------------

void uiSliderView::PaintButtons(Canvas* canvas, float yc, float g) {
  const RectF& f = frame;
  const float side = buttonSize / g;
  // Stored before drawing because PointerOver picks the fill from them, and kept for OnStepClick.
  minusRect = RectF{f.left + margin / g, yc - side / 2, f.left + margin / g + side, yc + side / 2};
  plusRect = RectF{f.right - margin / g - side, yc - side / 2, f.right - margin / g, yc + side / 2};
  canvas->SetStrokeColor(buttonColor);
  canvas->SetStrokeWidth(buttonStrokeWidth * 0.5f / g);
  canvas->SetFillColor(buttonActiveColor);
  for (const RectF* r : {&minusRect, &plusRect}) {
    canvas->DrawEllipse(*r, PointerOver(*r) ? Canvas::kShapeFillStroke : Canvas::kShapeStroke);
    const PointF c = r->Center();
    canvas->DrawLine(r->left + margin / g, c.y, r->right - margin / g, c.y);
  }
  const PointF c = plusRect.Center();
  canvas->DrawLine(c.x, plusRect.top + margin / g, c.x, plusRect.bottom - margin / g);
  // Leaves room for the thumb at either end: with the default proportions the track starts 0.5 + 5
  // + 1.8 + 0.5 = 7.8 units from the frame's left edge.
  trackStart = minusRect.right + (thumbRadius + margin) / g;
  trackEnd = plusRect.left - (thumbRadius + margin) / g;
}

void uiSliderView::PaintLabels(Canvas* canvas, float yc, float g) {
  const float yl = yc + (fillHalfHeight + margin) / g;
  canvas->SetTextColor(labelColor);
  canvas->SetFont(u"", labelSize / g * 0.9f, false, false);
  char buffer[32];
  // A positive range is widened outwards in the text only: 0.4 to 9.2 is labelled 0 and 10.
  std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(double(min)));
  const std::u16string low = ToWide(buffer);
  std::snprintf(buffer, sizeof buffer, "%.0f", std::ceil(double(max)));
  const std::u16string high = ToWide(buffer);
  RectF m = canvas->MeasureText(0, 0, low);
  canvas->DrawText(trackStart - m.left, yl - m.top, low);
  m = canvas->MeasureText(0, 0, high);
  canvas->DrawText(trackEnd - m.right, yl - m.top, high);
  if (title.empty()) return;
  // The title gets the strip from the label line to the frame's bottom, 4.3 units by default.
  // Being drawn here, it disappears with the labels when showLabels is off.
  const float band = frame.bottom - yl;
  canvas->SetFont(u"", band, false, false);
  m = canvas->MeasureText(0, 0, title);
  const float x = trackStart - m.left + ((trackEnd - trackStart) - (m.right - m.left)) / 2;
  const float y = yl - m.top + (band - (m.bottom - m.top)) / 2;
  canvas->DrawText(x, y, title);
}

// Outlines the bubble clockwise from its tip at the thumb's top. The body lies between r and 4r
// above the tip, by default 9 units wide and 4.5 tall. No stroke width is set here: the outline
// relies on the one Paint set for the thumb.
void uiSliderView::PaintBubble(Canvas* canvas, float thumbX, float yc, float g) {
  const PointF t{thumbX, yc - thumbRadius / g};
  const float r = bubbleRadius / g, gap = bubbleGap / g, w = sideInset / g;
  canvas->SetStrokeColor(buttonColor);
  canvas->MoveTo(t.x, t.y);
  canvas->LineTo(t.x - r, t.y - r);
  canvas->LineTo(t.x - w + gap, t.y - r);
  canvas->ArcTo(PointF{t.x - w, t.y - r - gap}, gap, gap, false, false, 0);
  canvas->LineTo(t.x - w, t.y - 4 * r + gap);
  canvas->ArcTo(PointF{t.x - w + gap, t.y - 4 * r}, gap, gap, false, false, 0);
  canvas->LineTo(t.x + w - gap, t.y - 4 * r);
  canvas->ArcTo(PointF{t.x + w, t.y - 4 * r + gap}, gap, gap, false, false, 0);
  canvas->LineTo(t.x + w, t.y - r - gap);
  canvas->ArcTo(PointF{t.x + w - gap, t.y - r}, gap, gap, false, false, 0);
  canvas->LineTo(t.x + r, t.y - r);
  canvas->CloseFigure();
  canvas->DrawPath(Canvas::kShapeStroke);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", double(value));
  const std::u16string text = ToWide(buffer) + unit;
  canvas->SetTextColor(bubbleTextColor);
  canvas->SetFont(u"", 3 * r * 0.7f, false, false);
  const RectF m = canvas->MeasureText(0, 0, text);
  const float x = t.x - w - m.left + (2 * w - (m.right - m.left)) / 2;
  const float y = t.y - 4 * r - m.top + (3 * r - (m.bottom - m.top)) / 2;
  canvas->DrawText(x, y, text);
}

void uiSliderView::Paint(uiView* view, Canvas* canvas) {
  auto* sl = static_cast<uiSliderView*>(view);
  const RectF f = sl->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  const float g = DisplayScale();
  // Rescales when the width has changed, as on the first paint, when layoutWidth is still 0; a
  // change of height alone does not trigger it. Storing the width keeps later paints from laying
  // the root out again.
  if (f.right - f.left != sl->layoutWidth) {
    sl->SetHeight((f.bottom - f.top) * g);
    sl->layoutWidth = f.right - f.left;
  }
  if (!IsNoColor(sl->backgroundColor)) {
    canvas->SetFillColor(sl->backgroundColor);
    canvas->DrawRect(f, Canvas::kShapeFill);
  }
  // By default the centre line is 5.8 units above the bottom. The labels fit below it, and the
  // bubble, whose top is 7.8 units higher, stays within the 16.
  const float yc = f.bottom - (sl->labelSize + sl->trackHalfHeight) / g;
  if (sl->showButtons) {
    sl->PaintButtons(canvas, yc, g);
  } else {
    sl->minusRect = sl->plusRect = RectF{};
    sl->trackStart = f.left + (sl->sideInset + sl->margin) / g;
    sl->trackEnd = f.right - (sl->sideInset + sl->margin) / g;
  }
  const float span = sl->trackEnd - sl->trackStart;
  canvas->SetFillColor(sl->trackColor);
  canvas->DrawRect(RectF{sl->trackStart, yc - sl->trackHalfHeight / g, sl->trackEnd, yc + sl->trackHalfHeight / g},
                   Canvas::kShapeFill);
  const float fraction = sl->FillFraction();
  canvas->SetFillColor(sl->fillColor);
  canvas->DrawRect(
      RectF{sl->trackStart, yc - sl->fillHalfHeight / g, sl->trackStart + span * fraction, yc + sl->fillHalfHeight / g},
      Canvas::kShapeFill);
  const float thumbX = sl->trackStart + span * fraction;
  const float tr = sl->thumbRadius / g;
  sl->thumbRect = RectF{thumbX - tr, yc - tr, thumbX + tr, yc + tr};
  canvas->SetFillColor(sl->buttonColor);
  canvas->SetStrokeColor(sl->thumbBorderColor);
  canvas->SetStrokeWidth(sl->thumbStrokeWidth * 0.5f / g);
  canvas->DrawEllipse(sl->thumbRect, Canvas::kShapeFillStroke);
  if (sl->showLabels) sl->PaintLabels(canvas, yc, g);
  if (sl->showBubble) sl->PaintBubble(canvas, thumbX, yc, g);
}

}  // namespace Velmar
