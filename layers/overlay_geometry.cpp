/*
 * Prepares the mapping from world centimetres to screen pixels for one view, tests points and
 * bounds against the visible world box, and turns point lists into thinned screen polylines.
 */
#include "layers/overlay_geometry.h"

#include <algorithm>

#include "core/chart_view_params.h"
#include "core/rounding.h"

namespace Velmar {

RectI ViewportRect(const ChartViewParams& view) {
  return RectI{view.viewportX, view.viewportY, view.viewportX + view.viewportWidth,
               view.viewportY + view.viewportHeight};
}

ItemGeometry::ItemGeometry(const ChartViewParams& view, float pixelSizeMm) {
  // Half a millimetre in whole pixels: 0.25 mm pixels give a tolerance of 2. The pixel size must
  // not be zero.
  transform.Setup(view, RoundHalfAwayI32(0.5 / pixelSizeMm));
  transform.ScreenToWorldBox(ViewportRect(view), worldBox);
}

bool ItemGeometry::Contains(const IntPoint& p) const {
  return p.x >= worldBox.left && p.x <= worldBox.right && p.y >= worldBox.top && p.y <= worldBox.bottom;
}

bool ItemGeometry::Overlaps(const RectI& b) const {
  return b.left <= worldBox.right && b.right >= worldBox.left && b.top <= worldBox.bottom && b.bottom >= worldBox.top;
}

IntPoint ItemGeometry::Apply(const IntPoint& p) const {
  IntPoint s;
  transform.Apply(p.x, p.y, s.x, s.y);
  return s;
}

int32_t ItemGeometry::Transform(const std::vector<IntPoint>& points, std::vector<IntPoint>& out, bool close) const {
  if (points.empty()) return 0;
  // The spare slot holds the closing point, so a ring of 4 may yield 5. Read the returned count,
  // not out.size().
  out.resize(points.size() + 1);
  int32_t n = transform.TransformPolyline(points.data(), static_cast<int32_t>(points.size()), out.data());
  // The transform keeps both ends, so a line shorter than a pixel would still
  // count two points; one pixel is one point.
  if (std::all_of(out.begin() + 1, out.begin() + n, [&](const IntPoint& p) { return p == out[0]; })) return 1;
  // A ring whose ends already share a pixel gets no second copy.
  if (close && n >= 2 && !(out[n - 1] == out[0])) out[n++] = out[0];
  return n;
}

}  // namespace Velmar
