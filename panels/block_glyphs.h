#pragma once

namespace Velmar {
class Canvas;
}

namespace UI {

// Small line glyphs of the blocks and the map-tip cards, in canvas pixels;
// line widths follow the display scale. Nothing without a canvas.

// A pin lying with its needle to the left, or standing with it down when
// pinned, inside the rectangle; 0.2 mm lines in the foreground colour.
void DrawPinGlyph(Velmar::Canvas* canvas, bool pinned, float left, float top, float right, float bottom);
// A framed plus (expanded set) or minus inside the rectangle; 0.2 mm lines
// in the foreground colour.
void DrawExpandGlyph(Velmar::Canvas* canvas, bool expanded, float left, float top, float right, float bottom);
// A small filled triangle of size s: kind 1 up with its apex at (x, y)
// (foreground), 2 right (green), 3 left (red), 4 down (foreground); any other
// kind draws nothing.
void DrawDirectionArrow(Velmar::Canvas* canvas, int kind, float x, float y, float size);

}  // namespace UI
