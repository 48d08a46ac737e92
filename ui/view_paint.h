#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "s52/color.h"

namespace Velmar {

class Canvas;
class uiView;

// Small painters that view callbacks share.

// Fills and/or borders the view's frame; an all-zero colour means none. The
// border width is in units. Nothing for a null canvas or view, an empty frame
// or two absent colours.
void DrawViewFrame(Canvas* canvas, const uiView* view, Color fill, Color border, float borderWidthMm);

// Draws one text aligned in the rectangle: horizontal 0 left, 1 centre,
// 2 right; vertical 0 top, 1 bottom, 2 centre. Boxed text wraps in the box
// and ends with an ellipsis when it does not fit; other text is one line
// placed by its measured extent.
void DrawAlignedText(Canvas* canvas, std::u16string_view text, const RectF& rect, int32_t hAlign, int32_t vAlign,
                     bool boxed);

// One line of text made to fit a width: at sizePx when it fits, else at the
// largest size down to minSizePx that fits, else at minSizePx cut short with
// a trailing ellipsis (nothing at all when not even that fits). The canvas
// keeps its font family and style and is left at the returned size.
struct FittedLine {
  std::u16string text;  // what is shown
  float sizePx = 0;
  float widthPx = 0;  // the shown text's measured width
};
FittedLine FitLine(Canvas* canvas, std::u16string_view family, std::u16string_view text, float maxWidthPx, float sizePx,
                   float minSizePx);

}  // namespace Velmar
