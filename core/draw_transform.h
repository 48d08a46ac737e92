#pragma once

#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

struct ViewMapping;

// The integer drawing transform: world centimetres to screen pixels with the
// view's rotation folded into one affine matrix, plus the decimation tolerance
// of the polyline transforms. A plain value, set up again whenever its view
// changes. g_drawTransform belongs to the chart-cell drawing passes.
struct DrawTransform {
  bool rotated = false;
  double cmPerPixel = 0;
  int32_t tolerance = 1;  // world centimetres; at least 1 once set
  // px = fwd[0] X + fwd[1] Y + fwd[2], py = fwd[3] X + fwd[4] Y + fwd[5]
  double fwd[6] = {};
  // The exact inverse of fwd, screen pixels to world centimetres.
  double inv[6] = {};

  // Fills the transform from the view; a pixel count above 0 sets the
  // tolerance to that many pixels in world centimetres (at least 1).
  void Setup(const ViewMapping& view, int32_t tolerancePx);

  // Writes the screen pixels of world centimetres X, Y, rounded half away from
  // zero.
  void Apply(int32_t xCm, int32_t yCm, int32_t& px, int32_t& py) const;

  // Returns the number of points written to out: the first and last points
  // always, interior points only when they move at least the tolerance away
  // from the last kept point in x or y.
  // REQUIRES: out has room for count points.
  int32_t TransformPolyline(const IntPoint* in, int32_t count, IntPoint* out) const;

  // As TransformPolyline on g_drawTransform, also writing the pixel bounds of
  // the written points.
  static int32_t TransformPolylineBounded(const IntPoint* in, int32_t count, IntPoint* out, RectI& boundsPx);

  // Writes the world box (low X, low Y, high X, high Y, centimetres) covering a
  // screen rectangle, clamped to the world's extent.
  void ScreenToWorldBox(const RectI& screenPx, RectI& worldCm) const;
};

// The transform of the chart-cell drawing passes. No lock: one pass at a time.
extern DrawTransform g_drawTransform;

}  // namespace Velmar
