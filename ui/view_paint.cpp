#include "ui/view_paint.h"

#include "s52/canvas.h"
#include "ui/view.h"

namespace Velmar {
namespace {

bool IsNoColor(const Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

}  // namespace

void DrawViewFrame(Canvas* canvas, const uiView* view, Color fill, Color border, float borderWidthMm) {
  if (!canvas || !view) return;
  const RectF& f = view->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  const bool hasFill = !IsNoColor(fill);
  const bool hasBorder = !IsNoColor(border);
  if (!hasFill && !hasBorder) return;
  if (hasFill) canvas->SetFillColor(fill);
  if (hasBorder) {
    canvas->SetStrokeColor(border);
    canvas->SetStrokeWidth(borderWidthMm / view->RootScale());
  }
  canvas->DrawRect(
      f, hasFill && hasBorder ? Canvas::kShapeFillStroke : (hasFill ? Canvas::kShapeFill : Canvas::kShapeStroke));
}

void DrawAlignedText(Canvas* canvas, std::u16string_view text, const RectF& rect, int32_t hAlign, int32_t vAlign,
                     bool boxed) {
  if (!canvas) return;
  const float width = rect.right - rect.left;
  const float height = rect.bottom - rect.top;
  if (boxed) {
    // The canvas numbers its alignments as this function does.
    canvas->SetTextAlign(hAlign);
    canvas->SetTextVAlign(vAlign);
    canvas->SetTextEllipsis(true);
    canvas->DrawTextInRect(rect.left, rect.top, width, height, text);
    return;
  }
  const RectF m = canvas->MeasureText(0, 0, text);
  const float textWidth = m.right - m.left;
  const float textHeight = m.bottom - m.top;
  float x = rect.left - m.left;
  float y = rect.top - m.top;
  if (hAlign == 1) x += (width - textWidth) / 2;
  if (hAlign == 2) x += width - textWidth;
  if (vAlign == 2) y += (height - textHeight) / 2;
  if (vAlign == 1) y += height - textHeight;
  canvas->DrawText(x, y, text);
}

}  // namespace Velmar
