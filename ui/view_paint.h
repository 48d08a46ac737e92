#pragma once

#include <cstdint>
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

}  // namespace Velmar
