#pragma once

#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

// Conversions between the chart world and the web-map tile pyramid (spherical
// Web Mercator on the 6378137 m sphere), and the shift of positions into the
// Chinese map datum for servers whose tiles are drawn in it. Every result
// coordinate is clamped to the world's +/- half width. Pure functions, safe
// on any thread.

// True when the chart catalogue's ellipsoid kind gives a spherical chart
// world: the catalogue makes every non-zero kind a sphere.
inline bool ChartWorldIsSpherical(uint8_t ellipsoidKind) { return ellipsoidKind != 0; }

// Ellipsoidal chart Mercator (WGS-84) to spherical Web Mercator, and back.
PointD ChartToWebMercator(PointD chartM);
PointD WebToChartMercator(PointD webM);

// Spherical Web Mercator through the WGS-84 to GCJ-02 offset.
PointD ShiftWebMercatorGcj(PointD webM);

// The published WGS-84 to GCJ-02 offset (degrees in, degrees out). Applies
// only strictly inside 73.66 < lon < 135.05 and 3.86 < lat < 53.55 and outside
// the cloud configuration's exclusion rectangles (bounds included); otherwise
// the position comes back unchanged.
void WgsToGcj02(double latDeg, double lonDeg, double& outLatDeg, double& outLonDeg);

// The tile-pyramid zoom level for a view whose world is worldWidthPx pixels
// wide (the view's scale key): the smallest level from minZoom with
// 2^(z+8) / S >= zoomRatio, lowered while one tile would appear smaller than
// minTileMm at pixelSizeMm; maxZoom (at most 23) when none qualifies.
uint8_t PickWebMapZoom(uint32_t worldWidthPx, uint8_t minZoom, uint8_t maxZoom, float zoomRatio, float minTileMm,
                       float pixelSizeMm);

// Metres of one pyramid pixel at zoom z.
double PyramidPixelM(uint8_t zoom);

}  // namespace Velmar
