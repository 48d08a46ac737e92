#pragma once

#include <cstdint>
#include <functional>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class Canvas;

// What the editing, selection and range-ring layers need of the UI toolkit,
// kept here because the toolkit is built after the layers: the last pointer
// position over the chart, the UI colour scheme and the toolkit's cross
// glyph. The toolkit and the shell fill them at start-up and on every change;
// until then they hold plain defaults (pointer at the origin, day scheme, a
// black X).

// Records the pointer position over the chart, window pixels. Any thread.
void SetChartPointer(PointF pointerPx);
// Returns the last recorded pointer position over the chart.
PointF ChartPointer();

// Records the UI colour scheme (0 day, 1 dusk, 2 night). Any thread.
void SetLayerColourScheme(int32_t scheme);
int32_t LayerColourScheme();
// Returns the range-ring colour of a scheme: red 0, green 128, blue 0 with
// alpha 255 by day, 128 at dusk and 80 at night (and for any other scheme).
Color RangeRingColour(int32_t scheme);

// Draws the toolkit's X glyph centred on (x, y).
using CrossGlyph = std::function<void(Canvas* canvas, float x, float y)>;
// Installs the toolkit's glyph; empty puts the default back. UI thread,
// before the layers draw.
void SetCrossGlyph(CrossGlyph glyph);
// Draws the installed glyph, or the default: two black 1-pixel strokes
// corner to corner of a square of half-size 5 pixels.
void DrawCrossGlyph(Canvas* canvas, float x, float y);

}  // namespace Velmar
