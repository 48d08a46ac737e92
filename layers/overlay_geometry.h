#pragma once

#include <cstdint>
#include <vector>

#include "core/draw_transform.h"
#include "core/geo_types.h"

namespace Velmar {

struct ChartViewParams;

// The screen side of a pass over world-centimetre items (marks, notices,
// corrections): the integer transform with a decimation tolerance of half a
// millimetre and the world box of the viewport.
struct ItemGeometry {
  DrawTransform transform;
  RectI worldBox;  // centimetres

  // Sets both up for the view at a pixel size in millimetres.
  ItemGeometry(const ChartViewParams& view, float pixelSizeMm);

  // True when the world point lies in the box, edges included.
  bool Contains(const IntPoint& p) const;
  // True when the world bounds and the box overlap, edges included.
  bool Overlaps(const RectI& bounds) const;
  // Returns the screen pixel of a world point.
  IntPoint Apply(const IntPoint& p) const;
  // Transforms the points with decimation into out (grown as needed) and
  // returns how many were written (1 when they all fall on one pixel); with close, appends the first point when
  // the last differs from it.
  int32_t Transform(const std::vector<IntPoint>& points, std::vector<IntPoint>& out, bool close) const;
};

// The viewport rectangle of a view: left = x, top = y, right = x + width,
// bottom = y + height.
RectI ViewportRect(const ChartViewParams& view);

}  // namespace Velmar
