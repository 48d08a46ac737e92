#pragma once

#include <cstdint>

namespace Velmar {

// An RGBA colour of four 8-bit channels (alpha 255 is opaque). S-52 colour
// names become colours through the presentation library's colour tables before
// they reach the canvas.
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  constexpr Color() = default;
  constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
      : r(red), g(green), b(blue), a(alpha) {}

  // Returns the colour with its HSV value multiplied by factor (clamped to
  // 0..1); hue, saturation and alpha are kept.
  Color AdjustBrightness(double factor) const;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Two 32-bit floats in canvas units.
struct PointF {
  float x = 0;
  float y = 0;
};

// Four 32-bit float edges in canvas units.
struct RectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  PointF Center() const { return PointF{(left + right) * 0.5f, (top + bottom) * 0.5f}; }
  // True when any edge differs from the other's by more than 1e-6.
  bool NotEqual(const RectF& o) const;
};

// Affine 2x3 matrix in row order: (x, y) -> (a*x + b*y + c, d*x + e*y + f).
struct Matrix2F {
  float a = 1, b = 0, c = 0;
  float d = 0, e = 1, f = 0;

  static constexpr Matrix2F Identity() { return Matrix2F{}; }
  PointF Map(PointF p) const { return PointF{a * p.x + b * p.y + c, d * p.x + e * p.y + f}; }
  friend constexpr bool operator==(const Matrix2F&, const Matrix2F&) = default;
};

}  // namespace Velmar
