/*
 * Strokes small symbols straight onto a canvas. Each drawing function goes through
 * PrepareGlyphStroke and leaves its stroke width and colour set for whatever is drawn next.
 * Lengths in units become pixels by division by DisplayScale(). ChevronBox only computes a
 * rectangle, which DrawChevronIn then fills, so a caller can limit the height before drawing.
 */
#include "ui/glyphs.h"

#include <algorithm>

#include "core/engine_state.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace Velmar {
namespace {

constexpr float kGlyphLineMm = 0.38f;
constexpr float kFrameInsetMm = 1.2f;
constexpr float kFrameBarMm = 0.6f;
constexpr float kCrossHalfMm = 1.2f;
constexpr float kChevronMm = 0.6f;
constexpr float kChevronHeightFactor = 2.2f;

}  // namespace

void PrepareGlyphStroke(Canvas* canvas) {
  canvas->SetStrokeWidth(kGlyphLineMm / DisplayScale());
  canvas->SetStrokeColor(UI::SchemeColorOf(UI::SchemeColor::kForeground));
}

void DrawFrameGlyph(Canvas* canvas, bool filled, float left, float top, float right, float bottom) {
  PrepareGlyphStroke(canvas);
  const float g = DisplayScale();
  const float m = kFrameInsetMm / g;
  canvas->DrawRect(RectF{left + m, top + m, right - m, bottom - m}, Canvas::kShapeStroke);
  if (!filled) return;
  canvas->SetFillColor(UI::SchemeColorOf(UI::SchemeColor::kForeground));
  // The bar shares the frame's inset and grows down from its top edge: at a scale of 0.2 the inset
  // is 6 px and the bar 3 px high.
  canvas->DrawRect(RectF{left + m, top + m, right - m, top + m + kFrameBarMm / g}, Canvas::kShapeFill);
}

void DrawCrossAt(Canvas* canvas, float x, float y) {
  PrepareGlyphStroke(canvas);
  const float h = kCrossHalfMm / DisplayScale();
  canvas->DrawLine(x - h, y - h, x + h, y + h);
  canvas->DrawLine(x - h, y + h, x + h, y - h);
}

void DrawCrossInRect(Canvas* canvas, float left, float top, float right, float bottom) {
  PrepareGlyphStroke(canvas);
  const float w = right - left;
  const float e = w / 5 * 2;
  // As e is 0.4 of the width, the first test holds only for a negative width. A 100 by 60
  // rectangle gives e = 40 and h = (60 - 40) / 2 = 10, an X 20 px across.
  if (w < e || e > bottom - top) return;
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  const float h = (std::min(w, bottom - top) - e) / 2;
  canvas->DrawLine(cx - h, cy - h, cx + h, cy + h);
  canvas->DrawLine(cx - h, cy + h, cx + h, cy - h);
}

void DrawChevron(Canvas* canvas, float x, float y) {
  const float f = kChevronMm / DisplayScale();
  DrawChevronIn(canvas, RectF{x - f, y - kChevronHeightFactor * f, x + f, y + kChevronHeightFactor * f});
}

RectF ChevronBox(float x, float y, float maxHeightPx) {
  // The box is 2 * 2.2 * f high, so the second operand is the largest f that fits: a limit of 22
  // px allows 5.
  const float f = std::min(kChevronMm / DisplayScale(), maxHeightPx / (2 * kChevronHeightFactor));
  return RectF{x - f, y - kChevronHeightFactor * f, x + f, y + kChevronHeightFactor * f};
}

void DrawChevronIn(Canvas* canvas, const RectF& box) {
  PrepareGlyphStroke(canvas);
  // A chevron made smaller keeps its proportions, its stroke included.
  const float natural = kChevronMm / DisplayScale();
  const float half = (box.right - box.left) / 2;
  // Half the natural size gives half the line width; a box of natural size or larger keeps the
  // full width.
  if (half < natural) canvas->SetStrokeWidth(kGlyphLineMm / DisplayScale() * half / natural);
  canvas->MoveTo(box.left, box.top);
  canvas->LineTo(box.right, (box.top + box.bottom) / 2);
  canvas->LineTo(box.left, box.bottom);
  canvas->DrawPath(Canvas::kShapeStroke);
}

}  // namespace Velmar
