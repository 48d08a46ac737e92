/*
 * Paints view frames, aligns text in rectangles and fits a line to a width. FitLine draws nothing:
 * it sets fonts on the canvas, measures, and returns the text, size and width for the caller to
 * draw. DrawAlignedText sets no font, so its result depends on the one the canvas holds when it is
 * called.
 */
#include "ui/view_paint.h"

#include <algorithm>

#include "s52/canvas.h"
#include "ui/view.h"

namespace Velmar {
namespace {

// Black with a non-zero alpha still counts as a colour.
bool IsNoColor(const Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

float LineWidth(Canvas* canvas, std::u16string_view text) {
  const RectF m = canvas->MeasureText(0, 0, text);
  return m.right - m.left;
}

// The first count units of the text and an ellipsis; a cut never splits a
// surrogate pair.
std::u16string Shortened(std::u16string_view text, size_t count) {
  // With a letter followed by a surrogate pair, a count of 2 would keep half the pair, so it drops
  // to 1.
  if (count > 0 && count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
  return std::u16string(text.substr(0, count)) + u"\u2026";
}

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
  // The measured box need not start at the origin, so its own offset is taken off. For a rectangle
  // from 10 to 110 and a box from 2 to 42, x is 8; centring adds 30, and the text covers 40 to 80.
  float x = rect.left - m.left;
  float y = rect.top - m.top;
  if (hAlign == 1) x += (width - textWidth) / 2;
  if (hAlign == 2) x += width - textWidth;
  if (vAlign == 2) y += (height - textHeight) / 2;
  if (vAlign == 1) y += height - textHeight;
  canvas->DrawText(x, y, text);
}

FittedLine FitLine(Canvas* canvas, std::u16string_view family, std::u16string_view text, float maxWidthPx, float sizePx,
                   float minSizePx) {
  FittedLine out;
  out.sizePx = sizePx;
  if (!canvas || text.empty()) return out;
  const bool italic = canvas->CurrentState().italic;
  const bool bold = canvas->CurrentState().bold;
  // A minimum above the requested size must not enlarge the text.
  const float floor = std::min(minSizePx, sizePx);
  canvas->SetFont(family, out.sizePx, italic, bold);
  float width = LineWidth(canvas, text);
  // A line's width follows its size closely, so a step or two settles it.
  for (int step = 0; step < 4 && width > maxWidthPx && out.sizePx > floor; ++step) {
    // Scales by the overshoot, less 2% so that rounding does not leave it just too wide: 200 wide
    // at size 20 for a limit of 150 gives 14.7.
    out.sizePx = std::max(floor, out.sizePx * std::max(maxWidthPx, 0.0f) / width * 0.98f);
    canvas->SetFont(family, out.sizePx, italic, bold);
    width = LineWidth(canvas, text);
  }
  if (width <= maxWidthPx) {
    out.text = std::u16string(text);
    out.widthPx = width;
    return out;
  }
  // The longest start that fits with its ellipsis; none may fit at all.
  size_t fits = 0;
  // The whole text has already failed, so the search starts one unit short of it. It relies on
  // longer starts being wider.
  size_t lo = 0, hi = text.size() - 1;
  bool any = false;
  while (lo <= hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (LineWidth(canvas, Shortened(text, mid)) <= maxWidthPx) {
      fits = mid;
      any = true;
      lo = mid + 1;
    } else {
      // hi is unsigned and would wrap below zero.
      if (mid == 0) break;
      hi = mid - 1;
    }
  }
  // Tells a lone ellipsis, where fits is also 0, from nothing fitting; the size reached is still
  // returned.
  if (!any) return out;
  out.text = Shortened(text, fits);
  out.widthPx = LineWidth(canvas, out.text);
  return out;
}

}  // namespace Velmar
