#pragma once

namespace Velmar {

// Plain values handed to the drawing backend. The canvas converts its own
// colour, point, rectangle and matrix types into these at the call.

// Straight (not premultiplied) colour, each channel 0..1.
struct GfxColor {
  float r = 0, g = 0, b = 0, a = 0;
};

struct GfxPoint {
  float x = 0, y = 0;
};

// Edges left, top, right, bottom.
struct GfxRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// Affine map (x, y) -> (a*x + b*y + c, d*x + e*y + f).
struct GfxMatrix {
  float a = 1, b = 0, c = 0;
  float d = 0, e = 1, f = 0;
};

// Line caps: 0 flat, 1 square, 2 round, 3 triangle. Joins: 0 miter, 1 bevel,
// 2 round, 3 miter-or-bevel. Solid lines only.
struct StrokeStyle {
  int cap = 2;
  int join = 2;
  float miterLimit = 10;
};

}  // namespace Velmar
