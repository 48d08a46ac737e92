#pragma once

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

// The set-up every glyph starts with: solid lines of 0.38 units in the
// foreground colour.
void PrepareGlyphStroke(Canvas* canvas);

}  // namespace Velmar
