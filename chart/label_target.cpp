/*
 * Turns the text settings of an S-52 instruction into a label style, box width and de-clutter key,
 * and places labels so that they do not cover each other. The style lives in the painter, so
 * SetStyle must come before measuring and drawing; DrawLabelDecluttered relies on its caller for
 * that.
 */
#include "chart/label_target.h"

#include <algorithm>

#include <xxhash.h>

#include "core/label_declutter.h"
#include "core/rect_list.h"
#include "core/rounding.h"
#include "s52/inst.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"

namespace Velmar {

namespace {

// Texts up to this many UTF-16 units stay on one line even when wrapping is
// asked for.
constexpr size_t kLongestUnwrappedText = 8;

Color TableColor(const ColorTable* colours, int32_t index) {
  const Color* c = colours ? colours->At(index) : nullptr;
  return c ? *c : Color();
}

RectI RoundRect(const RectF& r) {
  return RectI{RoundHalfAwayI32(r.left), RoundHalfAwayI32(r.top), RoundHalfAwayI32(r.right),
               RoundHalfAwayI32(r.bottom)};
}

}  // namespace

void LabelPainterTarget::SetStyle(const LabelStyle& style) {
  painter_.SetFont(u"", style.sizePt, style.italic, style.bold);
  painter_.textColor = style.textColor;
  painter_.halo = style.halo;
  painter_.haloColor = style.haloColor;
}

RectF LabelPainterTarget::Measure(float x, float y, float boxWidthPx, std::u16string_view text, int hAlign, int vAlign,
                                  int8_t xOffset, int8_t yOffset) {
  // Draw chooses between box and single line by the same test, so the measured rectangle belongs
  // to the layout that is drawn.
  if (boxWidthPx > 0) return painter_.MeasureTextBox(x, y, boxWidthPx, text, hAlign, vAlign, xOffset, yOffset);
  return painter_.MeasureText(x, y, text, hAlign, vAlign, xOffset, yOffset);
}

void LabelPainterTarget::Draw(float x, float y, float boxWidthPx, std::u16string_view text, int hAlign, int vAlign,
                              int8_t xOffset, int8_t yOffset) {
  if (boxWidthPx > 0) {
    painter_.DrawTextBox(x, y, boxWidthPx, text, hAlign, vAlign, xOffset, yOffset);
  } else {
    painter_.DrawText(x, y, text, hAlign, vAlign, xOffset, yOffset);
  }
}

LabelStyle TextInstructionStyle(const InstTX& tx, float fontScale, const ColorTable* colours) {
  LabelStyle style;
  style.sizePt = std::max(1.0f, float(tx.bodySize) * fontScale);
  style.bold = tx.fontStyle == 1 || tx.fontStyle == 3;
  style.italic = tx.fontStyle == 2 || tx.fontStyle == 3;
  style.textColor = TableColor(colours, tx.colour);
  style.halo = tx.halo != 0;
  if (style.halo) style.haloColor = TableColor(colours, tx.haloColour);
  return style;
}

// A result of 0 tells Measure and Draw to use one line; a zero pixel size ends there too, before
// the division. 40 mm at 0.25 mm per pixel gives 160.
float LabelBoxWidthPx(const InstTX& tx, std::u16string_view text, float boxWidthMm, float pixelSizeMm) {
  if (tx.wrap == 0 || text.size() <= kLongestUnwrappedText || pixelSizeMm <= 0) return 0;
  return boxWidthMm / pixelSizeMm;
}

int32_t LabelKey(std::string_view utf8) {
  if (utf8.empty()) return 0;
  return static_cast<int32_t>(XXH32(utf8.data(), utf8.size(), 0));
}

bool DrawLabelDecluttered(LabelTarget& target, LabelDeclutter& declutter, const RectI& renderRect, float x, float y,
                          float boxWidthPx, std::u16string_view text, int32_t key, const InstTX& tx) {
  const RectI r = RoundRect(target.Measure(x, y, boxWidthPx, text, tx.hjust, tx.vjust, tx.xoffs, tx.yoffs));
  const int32_t h = r.bottom - r.top;
  // Only the same text is kept out of this wider zone. For a label from 100 to 112 h is 12, so the
  // zone reaches from 76 to 136.
  const RectI near{r.left - 2 * h, r.top - 2 * h, r.right + 2 * h, r.bottom + 2 * h};
  if (declutter.OverlapsSameKey(near, key)) return false;
  // With that label the tries cover 100 to 112, then 112 to 124, then 88 to 100.
  for (const int32_t k : {0, 1, -1}) {
    const RectI shifted{r.left, r.top + k * h, r.right, r.bottom + k * h};
    if (!RectsOverlap(shifted, renderRect) || !declutter.IsFree(shifted)) continue;
    declutter.Add(shifted, key);
    // Shifted by the same k * h as the registered rectangle, so the text lands where declutter has
    // it recorded.
    target.Draw(x, y + float(k * h), boxWidthPx, text, tx.hjust, tx.vjust, tx.xoffs, tx.yoffs);
    return true;
  }
  return false;
}

}  // namespace Velmar
