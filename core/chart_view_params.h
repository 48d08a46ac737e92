#pragma once

#include <cstdint>

#include "core/geo_types.h"
#include "core/view_mapping.h"

namespace Velmar {

struct Mercator;

// The chart world's extent: Mercator metres from -kWorldHalfM to kWorldHalfM
// on both axes.
inline constexpr double kWorldWidthM = 40075016.6855784;
inline constexpr double kWorldHalfM = 20037508.3427892;

// A render tile and a pixel inside it. Rows count upwards: tile (column, row)
// covers grid pixels column*d .. (column+1)*d across and (row-1)*d .. row*d
// up, and (dx, dy) is the offset from its top-left corner.
struct TileIndex {
  int32_t column = 0;
  int32_t row = 0;
  int16_t dx = 0;
  int16_t dy = 0;
  friend constexpr bool operator==(const TileIndex&, const TileIndex&) = default;
};

// The view transform of one chart: a copyable value that readers take as a
// snapshot under the chart lock. It extends the mapping values that
// DrawTransform::Setup reads (scale, offsets, rotation about a world point)
// with the viewport, the world limits and the derived limits on screen.
//
// World rectangles (RectD) hold minX, minY, maxX, maxY in left, top, right,
// bottom; screen rectangles hold left, top, right, bottom pixels, y down.
//
// No locking: the caller holds the chart lock or owns the copy. Every view
// operation keeps rotationSin/rotationCos matching rotationCentiDeg and
// limitsOnScreen matching worldLimits and the transform.
struct ChartViewParams : ViewMapping {
  int32_t viewportX = 0;
  int32_t viewportY = 0;
  int32_t viewportWidth = 512;
  int32_t viewportHeight = 512;
  // Scales are snapped so that the world is a whole number of pixels wide,
  // which keeps web-map tiles on whole pixels.
  bool snapToWebMapZoom = true;
  RectD worldLimits{-kWorldHalfM, -kWorldHalfM, kWorldHalfM, kWorldHalfM};
  RectD limitsOnScreen{0, 0, 512, 512};

  // The whole world 512 pixels wide, its origin at pixel (256, 256).
  ChartViewParams();

  // Transforms -------------------------------------------------------------

  // Returns the screen pixel of a world point, each coordinate clamped to
  // +/-2147483647 and rounded half away from zero.
  IntPoint WorldToScreen(double xM, double yM) const;
  // Returns the world point of a screen point (doubles, inverse-turned).
  PointD ScreenToWorld(double sx, double sy) const;
  // Returns the screen box of a world rectangle (of its rotated bounds when
  // rotated).
  RectD WorldRectToScreen(const RectD& worldM) const;
  // Returns the bounding box of the rectangle's corners in the rotated frame.
  RectD RotatedBounds(const RectD& worldM) const;
  // Returns the world box of a screen rectangle, first clipped to
  // limitsOnScreen when asked; every edge clamped to the world extent.
  RectD ScreenRectToWorld(const RectD& screen, bool clipToLimits) const;
  // Returns limitsOnScreen within the viewport, widened to whole pixels;
  // all zero when empty.
  RectI VisibleScreenRect() const;
  // Returns the viewport centre in whole pixels (integer halves).
  PointD ViewportCenter() const;

  // Returns the true scale denominator at the centre of the visible part.
  double ScaleDenominator(float pixelSizeMm, const Mercator& proj) const;
  // Returns the scale denominator at a world point: 1000 / pixelSizeMm /
  // scale at the equator, times the projection's scale factor at the point's
  // latitude (clamped to +/-85.08405905 degrees) elsewhere. factorOut, when
  // given, receives that factor.
  double ScaleDenominatorAt(double xM, double yM, float pixelSizeMm, const Mercator& proj,
                            double* factorOut = nullptr) const;

  // True when scale, offsets, rotation and viewport are equal and the
  // rotation centre and world limits agree within 1e-6.
  static bool SameView(const ChartViewParams& a, const ChartViewParams& b);
  // Copies every view field.
  void CopyView(const ChartViewParams& from);

  // The render-tile grid of size d pixels, anchored at the world origin in
  // the frame turned about the origin.
  // REQUIRES: tileSize > 0.
  TileIndex TileIndexOfPoint(double xM, double yM, int32_t tileSize) const;
  PointD PointOfTileIndex(const TileIndex& index, int32_t tileSize) const;

  // View operations (each keeps the limits in reach) --------------------------

  // Returns the scale clamped to 1e-10 .. 100 and, when snapping, moved to
  // the nearest whole world width of 16 .. 4007501668 pixels.
  double ApplyScale(double s) const;
  void ZoomAtCenter(double factor);
  // The world point keeps its screen position.
  void ZoomAboutWorldPoint(double factor, double xM, double yM);
  void CenterOnWorldPoint(double xM, double yM);
  // Fits the rectangle's rotated bounds times factor into the viewport;
  // nothing for an empty or inverted rectangle.
  void FitRect(const RectD& worldM, double factor);
  // Takes the angle modulo 36000 into 0 .. 35999; the rotation centre keeps
  // its screen position.
  void SetRotation(int32_t centiDeg);
  // Moves the rotation centre without moving the picture.
  void SetRotationCenter(PointD worldM);
  // Clamps each edge to the world extent and stores the limits.
  void SetWorldLimits(const RectD& worldM);
  void Pan(double dxPx, double dyPx);

  // Recomputes limitsOnScreen, then shifts the view so that the limits never
  // leave the viewport entirely.
  void KeepLimitsInReach();
};

}  // namespace Velmar
