/*
 * Places, measures and draws text labels on a bound canvas. The canvas measures a text at its
 * anchor, Place shifts that rectangle by the justification codes and offsets, and drawing starts
 * from the shifted top-left corner, so measured and drawn positions agree. The font reaches the
 * canvas on Bind and on a changed scale or font; fields written directly do not push it.
 */
#include "s52/label_painter.h"

#include <cmath>

#include "s52/canvas.h"

namespace Velmar {
namespace {

// Moves a measured rectangle from the anchor by the justification codes and
// the character offsets.
RectF Place(const RectF& r, int hAlign, int vAlign, int8_t xOffset, int8_t yOffset) {
  // A 40 x 10 text measured at (100, 100) with hAlign 1, vAlign 1 and xOffset 1 gets left 100 - 20
  // + 5 = 85 and top 100 - 10 = 90.
  const float w = r.right - r.left, h = r.bottom - r.top;
  const float dx = hAlign == 1 ? -w / 2 : hAlign == 2 ? -w : 0.0f;
  const float dy = vAlign == 1 ? -h : vAlign == 2 ? -h / 2 : 0.0f;
  const float left = r.left + dx + xOffset * h * 0.5f;
  const float top = r.top + dy + yOffset * h;
  return RectF{left, top, left + w, top + h};
}

}  // namespace

void LabelPainter::Bind(Canvas* target) {
  canvas = target;
  if (canvas) canvas->SetFont(fontFamily, CanvasFontSize(), italic, bold);
}

void LabelPainter::SetScale(float newScale) {
  // The scale is a divisor in CanvasFontSize and in the halo width, so values near 0 are ignored.
  if (std::fabs(newScale - scale) < 1e-6f || std::fabs(newScale) < 1e-6f) return;
  scale = newScale;
  if (canvas) canvas->SetFont(fontFamily, CanvasFontSize(), italic, bold);
}

void LabelPainter::SetFont(std::u16string_view family, float size, bool newItalic, bool newBold) {
  if (family == fontFamily && std::fabs(size - fontSize) < 1e-6f && newItalic == italic && newBold == bold) return;
  fontFamily.assign(family);
  fontSize = size;
  italic = newItalic;
  bold = newBold;
  // Without a canvas the font is only stored, and Bind applies it later.
  if (canvas) canvas->SetFont(fontFamily, CanvasFontSize(), italic, bold);
}

RectF LabelPainter::MeasureText(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                                int8_t yOffset) const {
  if (!canvas || text.empty()) return RectF{};
  return Place(canvas->MeasureText(x, y, text), hAlign, vAlign, xOffset, yOffset);
}

void LabelPainter::DrawText(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                            int8_t yOffset) const {
  if (!canvas || text.empty()) return;
  const RectF r = MeasureText(x, y, text, hAlign, vAlign, xOffset, yOffset);
  if (halo) {
    // The halo is four shifted copies, 1 pixel away at scale 0.2, drawn first so that the text
    // lies on top.
    const float d = 0.2f / scale;  // 0.2 mm in pixels
    canvas->SetTextColor(haloColor);
    canvas->DrawText(r.left - d, r.top, text);
    canvas->DrawText(r.left + d, r.top, text);
    canvas->DrawText(r.left, r.top - d, text);
    canvas->DrawText(r.left, r.top + d, text);
  }
  canvas->SetTextColor(textColor);
  canvas->DrawText(r.left, r.top, text);
}

RectF LabelPainter::MeasureTextBox(float x, float y, float width, std::u16string_view text, int hAlign, int vAlign,
                                   int8_t xOffset, int8_t yOffset) const {
  if (!canvas || text.empty()) return RectF{};
  // hAlign acts twice: here on the lines inside the box, and in Place on the whole box. vAlign is
  // left to Place.
  canvas->SetTextAlign(hAlign);
  canvas->SetTextVAlign(Canvas::kAlignTop);
  canvas->SetTextEllipsis(false);
  return Place(canvas->MeasureTextInRect(x, y, width, 0, text, false), hAlign, vAlign, xOffset, yOffset);
}

void LabelPainter::DrawTextBox(float x, float y, float width, std::u16string_view text, int hAlign, int vAlign,
                               int8_t xOffset, int8_t yOffset) const {
  if (!canvas || text.empty()) return;
  // Must precede the drawing: it also sets the canvas alignment used by DrawTextInRect.
  const RectF r = MeasureTextBox(x, y, width, text, hAlign, vAlign, xOffset, yOffset);
  if (halo) {
    const float d = 0.2f / scale;
    canvas->SetTextColor(haloColor);
    canvas->DrawTextInRect(r.left - d, r.top, width, 0, text);
    canvas->DrawTextInRect(r.left + d, r.top, width, 0, text);
    canvas->DrawTextInRect(r.left, r.top - d, width, 0, text);
    canvas->DrawTextInRect(r.left, r.top + d, width, 0, text);
  }
  canvas->SetTextColor(textColor);
  canvas->DrawTextInRect(r.left, r.top, width, 0, text);
}

}  // namespace Velmar
