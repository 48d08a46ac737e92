#pragma once

#include <cmath>
#include <cstdint>

namespace Velmar {

// A point of integer world centimetres or of screen pixels, depending on the
// caller. Plain value; freshly sized point arrays hold (0, 0).
struct IntPoint {
  int32_t x = 0;
  int32_t y = 0;

  void Clear() {
    x = 0;
    y = 0;
  }
  friend constexpr bool operator==(const IntPoint&, const IntPoint&) = default;
};

// A point of doubles, usually Mercator metres (x east, y north).
struct PointD {
  double x = 0;
  double y = 0;

  constexpr PointD() = default;
  constexpr PointD(double px, double py) : x(px), y(py) {}
  void Clear() {
    x = 0;
    y = 0;
  }
  friend constexpr bool operator==(const PointD&, const PointD&) = default;
};

// Four signed 32-bit edges: left, top, right, bottom. Whether top is the low
// or the high y depends on the space (screen pixels or world centimetres).
struct RectI {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  friend constexpr bool operator==(const RectI&, const RectI&) = default;
};

// Four double edges in the same order as RectI.
struct RectD {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  constexpr RectD() = default;
  constexpr RectD(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}

  // Returns the rectangle with each integer edge converted to double.
  static constexpr RectD FromRectI(const RectI& r) {
    return RectD(static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
                 static_cast<double>(r.bottom));
  }
  constexpr PointD Center() const { return PointD((left + right) * 0.5, (top + bottom) * 0.5); }
  // True when any edge differs from the other's by more than 1e-6.
  bool NotEqual(const RectD& o) const {
    return std::fabs(left - o.left) > 1e-6 || std::fabs(top - o.top) > 1e-6 || std::fabs(right - o.right) > 1e-6 ||
           std::fabs(bottom - o.bottom) > 1e-6;
  }
};

}  // namespace Velmar
