#pragma once

#include <cstdint>
#include <functional>

#include "core/geo_types.h"

namespace Velmar {

// The render context of the chart drawing passes: what the chart renderer
// sets up before it runs the passes over a view or a tile, and what the
// passes, the coverage mask and the label drawing read. Process-wide and not
// locked: only the thread that renders charts writes and reads it (tests set
// it directly).

// The rectangle being drawn, in pixels.
extern RectI RenderRect;
// The same rectangle for the view pass; widened by 2 pixels on each side for
// the tile pass.
extern RectI RenderRectWide;
// The rotation of the view being drawn, hundredths of a degree.
extern int32_t RenderRotation;
// The world box of RenderRect, integer centimetres (low x, low y, high x,
// high y).
extern RectI RenderWorldBox;
// The true scale denominator at the centre of the cell being drawn, and the
// latitude factor that came with it.
extern double CellScaleDenominator;
extern double CellScaleFactor;

// The abort test the passes poll between features: true when the render
// must stop. The renderer hands in its render-abort check; empty: never.
using AbortTest = std::function<bool()>;

}  // namespace Velmar
