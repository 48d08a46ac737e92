/*
 * Computes the corner points of the two target outlines, a triangle sized in millimetres and a
 * hull sized in pixels. Both functions turn ship-fixed corners by the angle, shift them to the
 * centre, round them and return their bounds.
 */
#include "nav/ship_symbol.h"

#include <cmath>

#include "core/planar.h"
#include "core/rounding.h"

namespace Velmar {

namespace {

// Half the triangle's length and its half base, in symbol sizes.
constexpr double kApexFactor = 1.5;
constexpr double kHalfBaseFactor = 0.927;

IntPoint Rounded(double x, double y) { return IntPoint{RoundHalfAwayI32(x), RoundHalfAwayI32(y)}; }

}  // namespace

RectI MakeTargetTriangle(double angleRad, double sizeMm, double cx, double cy, double pixelSizeMm,
                         std::array<IntPoint, 4>& out) {
  // A 4 mm symbol at 0.25 mm per pixel gives f = 24 and w = 14.832. At angle 0 around (100, 100)
  // the apex is (124, 100) and the base corners are (76, 115) and (76, 85).
  const double f = kApexFactor * sizeMm / pixelSizeMm;
  const double w = kHalfBaseFactor * sizeMm / pixelSizeMm;
  const double c = std::cos(angleRad);
  const double s = std::sin(angleRad);
  out[0] = Rounded(cx + f * c, cy - f * s);
  out[1] = Rounded(cx - f * c + w * s, cy + f * s + w * c);
  out[2] = Rounded(cx - f * c - w * s, cy + f * s - w * c);
  out[3] = out[0];
  return PointsBounds(out);
}

RectI MakeShipOutline(double cx, double cy, double angleRad, double lengthPx, double widthPx,
                      std::array<IntPoint, 8>& out) {
  const double l = lengthPx / 2;
  const double r = widthPx / 2;
  // Ship coordinates: x toward the bow, y toward starboard.
  const double hull[8][2] = {{l, 0},   {l, r / 2},        {l - 1.5 * r, r}, {-l, r},
                             {-l, -r}, {l - 1.5 * r, -r}, {l, -r / 2},      {l, 0}};
  const double c = std::cos(angleRad);
  const double s = std::sin(angleRad);
  for (int i = 0; i < 8; ++i) {
    const double hx = hull[i][0];
    const double hy = hull[i][1];
    // The sine terms carry these signs because screen y grows downward: at angle 0 the bow points
    // right and starboard lies below.
    out[i] = Rounded(cx + hx * c + hy * s, cy - hx * s + hy * c);
  }
  return PointsBounds(out);
}

}  // namespace Velmar
