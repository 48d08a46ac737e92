#pragma once

#include <cstdint>
#include <string_view>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class ColorTable;
struct Ellipsoid;
struct Mercator;

// What every overlay layer shares: sizes in millimetres, label sizes in
// points, course angles on a turned screen, S-52 colour tokens and the
// literal colours chosen by palette, and the geodetic records of the chart
// catalogue. A layer takes LayerMetrics once at the start of each Draw and
// converts only through the helpers here and the view it was handed.

// The display values a layer reads at the start of a pass.
struct LayerMetrics {
  float pixelSizeMm = 0.2f;  // millimetres per screen pixel
  float textScale = 1.0f;    // the display settings' text scale

  // Returns the pixels of a length in millimetres.
  double Px(double mm) const { return mm / pixelSizeMm; }
  // Returns a label size in points: max(1, basePoints x text scale).
  float LabelPoints(float basePoints) const;
};

// Returns the display's pixel size and the text scale as they are now.
LayerMetrics CurrentLayerMetrics();

// Returns the screen angle in radians (anticlockwise from the screen's x axis,
// y up) at which a course or heading in degrees is drawn on a view turned by
// rotationCentiDeg: (90 - (d - rotation / 100)) x pi / 180.
double ScreenAngleRad(double courseDeg, int32_t rotationCentiDeg);

// Returns the point at `lengthPx` from (x, y) in the screen direction of an
// angle from ScreenAngleRad (y grows downwards on the screen).
PointD ScreenStep(PointD from, double angleRad, double lengthPx);

// Returns the colour of an S-52 colour token in the table; transparent (0)
// for a token the table lacks or no table.
Color TokenColour(const ColorTable* table, std::string_view token);

// The three literal values of a colour that is not a token, by palette number
// (0 day, 1 dusk, 2 night).
struct PaletteColours {
  Color day, dusk, night;
  // Returns the value of the palette; any other number counts as night.
  Color For(uint8_t palette) const { return palette == 0 ? day : palette == 1 ? dusk : night; }
};

// The catalogue's projection record and ellipsoid, or the built-in WGS-84
// records while no catalogue is loaded.
const Mercator& LayerMercator();
const Ellipsoid& LayerEllipsoid();

// Returns the world metres of a position in degrees (LayerMercator).
PointD GeoToWorld(double lonDeg, double latDeg);
// Returns the position in degrees (x longitude, y latitude) of world metres.
PointD WorldToGeo(PointD worldM);

// Returns a screen point of doubles rounded half away from zero, clamped to
// the 32-bit range (NaN gives 0). Whole-pixel world points come from the
// view's own WorldToScreen.
IntPoint RoundPixel(PointD px);

}  // namespace Velmar
