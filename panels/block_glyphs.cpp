/*
 * Draws the pin, the plus or minus box and the direction triangle straight onto a canvas, keeping
 * no state between calls. The two line glyphs share one pen setup and derive their proportions
 * from the rectangle's width; the triangle takes its colour and corners from a table and scales
 * them by the requested size.
 */
#include "panels/block_glyphs.h"

#include "panels/info_block.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace UI {
namespace {

using Velmar::Canvas;

constexpr float kGlyphLineMm = 0.2f;

// Returns the stroke width so that the pin can lay a second line right beside the first.
float PrepareGlyph(Canvas* canvas) {
  const float w = MmToPx(kGlyphLineMm);
  canvas->SetStrokeWidth(w);
  canvas->SetStrokeColor(SchemeColorOf(SchemeColor::kForeground));
  return w;
}

struct ArrowShape {
  SchemeColor color;
  float points[6];  // three vertices as multiples of the size, from (x, y)
};

// Kinds count from 1 and the table from 0; any other kind gives null, which the caller must test.
const ArrowShape* ArrowOf(int kind) {
  static const ArrowShape kShapes[] = {
      {SchemeColor::kForeground, {-0.2f, 0.4f, 0, 0, 0.2f, 0.4f}},
      {SchemeColor::kGreen, {0, 0.3f, 0.4f, 0.5f, 0, 0.7f}},
      {SchemeColor::kRed, {0, 0.3f, -0.4f, 0.5f, 0, 0.7f}},
      {SchemeColor::kForeground, {-0.2f, 0, 0, 0.3f, 0.2f, 0}},
  };
  return kind >= 1 && kind <= 4 ? &kShapes[kind - 1] : nullptr;
}

}  // namespace

void DrawPinGlyph(Canvas* canvas, bool pinned, float left, float top, float right, float bottom) {
  if (!canvas) return;
  const float w = PrepareGlyph(canvas);
  // The margin comes from the width alone but is used vertically too, so the shape suits a roughly
  // square rectangle.
  const float d = (right - left) / 5;
  if (!pinned) {
    // In a 30 by 30 box at the origin the plate stands at x = 10, the body spans x 10 to 24 and y
    // 12 to 18, and the needle runs from x = 0 to 10 at y = 15.
    const float x1 = left + (right - left) / 3;
    const float midY = (top + bottom) / 2;
    canvas->DrawLine(x1, top + d, x1, bottom - d);
    canvas->DrawLine(x1, top + 2 * d, right - d, top + 2 * d);
    canvas->DrawLine(right - d, top + 2 * d, right - d, bottom - 2 * d);
    canvas->DrawLine(x1, bottom - 2 * d, right - d, bottom - 2 * d);
    canvas->DrawLine(x1, bottom - 2 * d - w, right - d, bottom - 2 * d - w);
    canvas->DrawLine(left, midY, x1, midY);
    return;
  }
  const float y1 = top + 2 * (bottom - top) / 3;
  const float midX = (left + right) / 2;
  canvas->DrawLine(left + d, y1, right - d, y1);
  canvas->DrawLine(left + 2 * d, top + d, left + 2 * d, y1);
  canvas->DrawLine(left + 2 * d, top + d, right - 2 * d, top + d);
  canvas->DrawLine(right - 2 * d, top + d, right - 2 * d, y1);
  // Doubles the body's right side one stroke width inwards, as the lying pin does with its lower
  // side.
  canvas->DrawLine(right - 2 * d - w, top + d, right - 2 * d - w, y1);
  canvas->DrawLine(midX, y1, midX, bottom);
}

void DrawExpandGlyph(Canvas* canvas, bool expanded, float left, float top, float right, float bottom) {
  if (!canvas) return;
  PrepareGlyph(canvas);
  const float d = (right - left) / 5;
  const float midX = (left + right) / 2;
  const float midY = (top + bottom) / 2;
  canvas->DrawRect(Velmar::RectF{left + d, top + d, right - d, bottom - d}, 1);
  // The upright bar alone turns the minus into a plus.
  if (expanded) canvas->DrawLine(midX, top + d, midX, bottom - d);
  canvas->DrawLine(left + d, midY, right - d, midY);
}

void DrawDirectionArrow(Canvas* canvas, int kind, float x, float y, float size) {
  const ArrowShape* shape = ArrowOf(kind);
  if (!canvas || !shape) return;
  const Velmar::Color color = SchemeColorOf(shape->color);
  canvas->SetStrokeWidth(1);
  canvas->SetStrokeColor(color);
  canvas->SetFillColor(color);
  canvas->MoveTo(x + shape->points[0] * size, y + shape->points[1] * size);
  canvas->LineTo(x + shape->points[2] * size, y + shape->points[3] * size);
  canvas->LineTo(x + shape->points[4] * size, y + shape->points[5] * size);
  canvas->CloseFigure();
  canvas->DrawPath(2);
}

}  // namespace UI
