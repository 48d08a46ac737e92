/*
 * Converts points between the chart's ellipsoidal Mercator and the tile pyramid's spherical one by
 * way of longitude and latitude, and computes the GCJ-02 offset and the zoom level for a view.
 * Projected results are clamped to the world's square. The two projections are built on first use
 * and then shared.
 */
#include "view/web_mercator.h"

#include <algorithm>
#include <cmath>

#include "core/chart_view_params.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "net/cloud_config.h"

namespace Velmar {
namespace {

constexpr double kPyramidWorldM = 40075016.685578;
// Krasovsky 1940, the ellipsoid of the offset formula.
constexpr double kKrasovskyA = 6378245.0;
constexpr double kKrasovskyEe = 0.006693421622965943;
constexpr double kKrasovskyMeridianA = 6335552.717000426;  // a (1 - ee)

double ClampWorld(double v) { return std::clamp(v, -kWorldHalfM, kWorldHalfM); }

PointD Clamped(double x, double y) { return PointD(ClampWorld(x), ClampWorld(y)); }

const Mercator& Sphere() {
  static const Mercator m = Mercator::Spherical();
  return m;
}

const Mercator& Ellipsoid() {
  static const Mercator m = Mercator::Wgs84();
  return m;
}

PointD Reproject(PointD p, const Mercator& from, const Mercator& to) {
  double lon = 0;
  double lat = 0;
  from.Inverse(p.x, p.y, lon, lat);
  double x = 0;
  double y = 0;
  to.Forward(lon, lat, x, y);
  return Clamped(x, y);
}

double Wave(double a, double b) { return (20 * std::sin(6 * kPi * a) + 20 * std::sin(2 * kPi * a)) * 2 / 3 + b; }

// Metres north, for x degrees east of longitude 105 and y degrees north of latitude 35. West of
// 105 x is negative, hence the absolute value under the root.
double LatOffset(double x, double y) {
  double t = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
  t = Wave(x, t);
  t += (20 * std::sin(kPi * y) + 40 * std::sin(kPi * y / 3)) * 2 / 3;
  t += (160 * std::sin(kPi * y / 12) + 320 * std::sin(kPi * y / 30)) * 2 / 3;
  return t;
}

double LonOffset(double x, double y) {
  double t = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
  t = Wave(x, t);
  t += (20 * std::sin(kPi * x) + 40 * std::sin(kPi * x / 3)) * 2 / 3;
  t += (150 * std::sin(kPi * x / 12) + 300 * std::sin(kPi * x / 30)) * 2 / 3;
  return t;
}

// The negated form also rejects NaN, for which each comparison is false.
bool InShiftedRegion(double latDeg, double lonDeg) {
  if (!(lonDeg > 73.66 && lonDeg < 135.05 && latDeg > 3.86 && latDeg < 53.55)) return false;
  return !InOffsetExclusion(lonDeg, latDeg);
}

}  // namespace

PointD ChartToWebMercator(PointD chartM) { return Reproject(chartM, Ellipsoid(), Sphere()); }

PointD WebToChartMercator(PointD webM) { return Reproject(webM, Sphere(), Ellipsoid()); }

PointD ShiftWebMercatorGcj(PointD webM) {
  double lon = 0;
  double lat = 0;
  Sphere().Inverse(webM.x, webM.y, lon, lat);
  double shiftedLat = 0;
  double shiftedLon = 0;
  WgsToGcj02(lat, lon, shiftedLat, shiftedLon);
  double x = 0;
  double y = 0;
  Sphere().Forward(shiftedLon, shiftedLat, x, y);
  return Clamped(x, y);
}

void WgsToGcj02(double latDeg, double lonDeg, double& outLatDeg, double& outLonDeg) {
  outLatDeg = latDeg;
  outLonDeg = lonDeg;
  if (!InShiftedRegion(latDeg, lonDeg)) return;
  const double x = lonDeg - 105;
  const double y = latDeg - 35;
  const double phi = DegToRad(latDeg);
  const double s = std::sin(phi);
  const double m = 1 - kKrasovskyEe * s * s;
  const double r = std::sqrt(m);
  // Metres become an angle by dividing by a radius of curvature: along the meridian for latitude,
  // and that of the parallel, shrunk by cos(phi), for longitude. The region check keeps phi well
  // away from the poles, where the cosine would reach zero.
  outLatDeg = latDeg + RadToDeg(LatOffset(x, y) / (kKrasovskyMeridianA / (m * r)));
  outLonDeg = lonDeg + RadToDeg(LonOffset(x, y) / (kKrasovskyA / r * std::cos(phi)));
}

double PyramidPixelM(uint8_t zoom) { return kPyramidWorldM / std::ldexp(1.0, zoom + 8); }

uint8_t PickWebMapZoom(uint32_t worldWidthPx, uint8_t minZoom, uint8_t maxZoom, float zoomRatio, float minTileMm,
                       float pixelSizeMm) {
  const uint8_t maxZ = std::min<uint8_t>(maxZoom, 23);
  if (minZoom >= maxZ) return maxZ;
  const double s = double(worldWidthPx);
  for (uint8_t z = minZoom; z < maxZ; ++z) {
    // With a width of 1000, a ratio of 1 and minZoom 0, levels 0 and 1 give 0.256 and 0.512, and
    // level 2 qualifies with 1.024. A tile then covers 250 pixels, or 62.5 mm at 0.25 mm each; a
    // minimum of 70 mm lowers the level to 1.
    if (float(std::ldexp(1.0, z + 8) / s) < zoomRatio) continue;
    while (z > minZoom && pixelSizeMm * 256.0 * s / std::ldexp(1.0, z + 8) < minTileMm) --z;
    return z;
  }
  return maxZ;
}

}  // namespace Velmar
