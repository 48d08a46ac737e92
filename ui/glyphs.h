#pragma once

#include "s52/color.h"

namespace Velmar {

class Canvas;

// Line glyphs of the panels, stroked 0.38 units wide in the scheme's
// foreground colour. Coordinates are canvas pixels; lengths follow the global
// display scale.

// A frame inset by 1.2 units; filled adds a 0.6-unit bar along its top.
void DrawFrameGlyph(Canvas* canvas, bool filled, float left, float top, float right, float bottom);
// An X of half-size 1.2 units centred on (x, y).
void DrawCrossAt(Canvas* canvas, float x, float y);
// An X centred in the rectangle, leaving two fifths of its width as margin;
// nothing when that margin exceeds the width or the height.
void DrawCrossInRect(Canvas* canvas, float left, float top, float right, float bottom);
// A chevron pointing right with its tip 0.6 units right of (x, y).
void DrawChevron(Canvas* canvas, float x, float y);
// The box of that chevron (its stroke aside), made smaller where it would
// be taller than maxHeightPx: on a screen of small pixels the units outgrow
// a row measured in pixels.
RectF ChevronBox(float x, float y, float maxHeightPx);
// A chevron pointing right that fills the box.
void DrawChevronIn(Canvas* canvas, const RectF& box);

// The set-up every glyph starts with: solid lines of 0.38 units in the
// foreground colour.
void PrepareGlyphStroke(Canvas* canvas);

}  // namespace Velmar
