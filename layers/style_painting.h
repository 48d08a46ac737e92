#pragma once

#include <cstdint>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class ColorTable;
class InstList;
class OverlaySink;

// What the instruction painters of the user-mark and correction layers need
// of their painter: the colour table of the current palette (null: nothing is
// painted), the symbol scale and the pixel size in millimetres.
struct StylePaint {
  const ColorTable* colours = nullptr;
  float symbolScale = 1.0f;
  float pixelSizeMm = 0.2f;
  OverlaySink* sink = nullptr;  // not owned

  // The colour of a colour index; 0 for an index outside the table.
  Color ColourAt(int32_t index) const;
  // The pixels of an LS or SL width (quarter millimetres), at least 0.5.
  float WidthPx(uint8_t width) const;
};

// Draws a style's LS, LC and SL instructions, in list order, along a screen
// polyline. Nothing without a colour table or a sink.
void PaintLineInstructions(const StylePaint& paint, const IntPoint* points, int32_t count, const InstList& style);

// Draws a style's LS, LC, SL, AC and AP instructions, in list order, over a
// closed screen ring (AC fills with its own alpha, AP fills with the pattern).
void PaintAreaInstructions(const StylePaint& paint, const IntPoint* ring, int32_t count, const InstList& style);

// Draws a point style's SY (unturned) and SYD (at its fixed bearing) symbols
// at a screen point.
void PaintPointSymbols(OverlaySink& sink, int32_t x, int32_t y, const InstList& style);

}  // namespace Velmar
