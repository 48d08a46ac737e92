/*
 * Gives the overlay layers one shared way to turn millimetres, courses, colour tokens and
 * geographic positions into what they draw. The geographic helpers all go through LayerMercator,
 * so forward and inverse conversions use the same projection record.
 */
#include "layers/layer_conventions.h"

#include <algorithm>
#include <cmath>

#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "nav/nav_projection.h"
#include "s52/display_settings.h"
#include "s52/pres_lib.h"

namespace Velmar {

float LayerMetrics::LabelPoints(float basePoints) const { return std::max(1.0f, basePoints * textScale); }

LayerMetrics CurrentLayerMetrics() {
  LayerMetrics m;
  const float pixelSize = DisplayScale();
  // A pixel size of zero or less keeps the default of 0.2 mm, so Px does not divide by zero.
  if (pixelSize > 0) m.pixelSizeMm = pixelSize;
  m.textScale = GlobalDisplaySettings().fontScale;
  return m;
}

double ScreenAngleRad(double courseDeg, int32_t rotationCentiDeg) {
  // A course of 120 on a view turned by 3000 gives 90 - (120 - 30) = 0, which points right along
  // the x axis.
  return (90.0 - (courseDeg - rotationCentiDeg / 100.0)) * kDegToRad;
}

PointD ScreenStep(PointD from, double angleRad, double lengthPx) {
  return PointD(from.x + lengthPx * std::cos(angleRad), from.y - lengthPx * std::sin(angleRad));
}

Color TokenColour(const ColorTable* table, std::string_view token) {
  if (!table) return Color();
  const Color* c = table->Find(token);
  return c ? *c : Color();
}

// The navigation state already keeps the one choice between the catalogue's
// records and the built-in ones; layers measure with the same records.
const Mercator& LayerMercator() { return NavMercator(); }
const Ellipsoid& LayerEllipsoid() { return NavEllipsoid(); }

PointD GeoToWorld(double lonDeg, double latDeg) {
  PointD w;
  LayerMercator().Forward(lonDeg, latDeg, w.x, w.y);
  return w;
}

PointD WorldToGeo(PointD worldM) {
  PointD g;
  LayerMercator().Inverse(worldM.x, worldM.y, g.x, g.y);
  return g;
}

IntPoint RoundPixel(PointD px) { return IntPoint{RoundHalfAwayI32(px.x), RoundHalfAwayI32(px.y)}; }

}  // namespace Velmar
