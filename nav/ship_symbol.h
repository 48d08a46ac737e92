#pragma once

#include <array>

#include "core/geo_types.h"

namespace Velmar {

// The two outlines by which targets are drawn and hit: the target triangle and
// the true-scale hull. Screen pixels, y down; angles in radians anticlockwise
// from the screen's x axis. Points are rounded half away from zero.

// Writes the target triangle of a symbol `sizeMm` millimetres tall centred on
// (cx, cy): the apex 1.5 sizes ahead, the base 0.927 sizes either side, the
// apex again as the fourth point. Returns the points' bounding box.
// REQUIRES: pixelSizeMm > 0 (the display's millimetres per pixel).
RectI MakeTargetTriangle(double angleRad, double sizeMm, double cx, double cy, double pixelSizeMm,
                         std::array<IntPoint, 4>& out);

// Writes the hull of a ship lengthPx long and widthPx wide centred on
// (cx, cy): a blunt stern, sides narrowing over the last 1.5 widths to a bow
// of half the width, closed by the bow point again. Returns the bounding box.
RectI MakeShipOutline(double cx, double cy, double angleRad, double lengthPx, double widthPx,
                      std::array<IntPoint, 8>& out);

}  // namespace Velmar
