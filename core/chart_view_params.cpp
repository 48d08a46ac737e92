/*
 * Converts between world metres and screen pixels for one chart view, and zooms, pans, turns and
 * fits that view. A world point is first turned into the rotated frame, then scaled and offset,
 * with y negated because screen y runs down; the inverse undoes this in reverse. Zoom, pan, fit,
 * rotation and limit changes all finish in KeepLimitsInReach, which refreshes limitsOnScreen and
 * may move the offsets again. Visible-area, clipping and scale queries read that derived box, so
 * it must be current before they run.
 */
#include "core/chart_view_params.h"

#include <algorithm>
#include <cmath>

#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/rounding.h"

namespace Velmar {

namespace {

// Bounds the scale factor near the poles: on a sphere it stops shrinking at about 0.086, the
// cosine of this latitude, instead of running to zero.
constexpr double kMaxScaleLatDeg = 85.08405905;

double ClampWorld(double v) { return std::clamp(v, -kWorldHalfM, kWorldHalfM); }

// Rounds half away from zero within +/-2147483647; NaN gives 0.
int32_t ToPixel(double v) {
  // The negated comparison is also true for NaN, which is therefore sorted out before the integer
  // conversion.
  if (!(v > -2147483647.0)) return std::isnan(v) ? 0 : -2147483647;
  if (!(v < 2147483647.0)) return 2147483647;
  return RoundHalfAwayI32(v);
}

// Grows the box (minX, minY, maxX, maxY in left..bottom) to hold the point.
void Extend(RectD& box, PointD p, bool first) {
  // The first point replaces the box, so whatever it held before cannot stretch the result.
  if (first) {
    box = RectD(p.x, p.y, p.x, p.y);
    return;
  }
  box.left = std::min(box.left, p.x);
  box.top = std::min(box.top, p.y);
  box.right = std::max(box.right, p.x);
  box.bottom = std::max(box.bottom, p.y);
}

}  // namespace

// The world's right edge lands at 256 + 512 / 2 = 512 pixels, which matches the default
// limitsOnScreen, so no KeepLimitsInReach call is needed.
ChartViewParams::ChartViewParams() {
  scalePxPerM = 512 / kWorldWidthM;
  offsetXPx = 256;
  offsetYPx = 256;
}

IntPoint ChartViewParams::WorldToScreen(double xM, double yM) const {
  const PointD p = WorldToPixel(PointD(xM, yM));
  return IntPoint{ToPixel(p.x), ToPixel(p.y)};
}

PointD ChartViewParams::ScreenToWorld(double sx, double sy) const {
  const PointD r((sx - offsetXPx) / scalePxPerM, (sy - offsetYPx) / -scalePxPerM);
  return FromRotatedFrame(r);
}

RectD ChartViewParams::RotatedBounds(const RectD& w) const {
  // An unrotated rectangle comes back as it is, even when inverted; a turned one is rebuilt from
  // the minima and maxima of its corners.
  if (rotationCentiDeg == 0) return w;
  const PointD corners[4] = {PointD(w.left, w.top), PointD(w.right, w.top), PointD(w.right, w.bottom),
                             PointD(w.left, w.bottom)};
  RectD box;
  for (int i = 0; i < 4; ++i) Extend(box, ToRotatedFrame(corners[i]), i == 0);
  return box;
}

RectD ChartViewParams::WorldRectToScreen(const RectD& worldM) const {
  const RectD b = RotatedBounds(worldM);
  // The y edges swap: b.bottom holds the largest world y, which lies highest on screen and so
  // gives the smallest pixel y.
  return RectD(scalePxPerM * b.left + offsetXPx, offsetYPx - scalePxPerM * b.bottom, scalePxPerM * b.right + offsetXPx,
               offsetYPx - scalePxPerM * b.top);
}

RectD ChartViewParams::ScreenRectToWorld(const RectD& screen, bool clipToLimits) const {
  RectD s = screen;
  if (clipToLimits) {
    s.left = std::max(s.left, limitsOnScreen.left);
    s.top = std::max(s.top, limitsOnScreen.top);
    s.right = std::min(s.right, limitsOnScreen.right);
    s.bottom = std::min(s.bottom, limitsOnScreen.bottom);
  }
  RectD w;
  if (rotationCentiDeg == 0) {
    w = RectD((s.left - offsetXPx) / scalePxPerM, (s.bottom - offsetYPx) / -scalePxPerM,
              (s.right - offsetXPx) / scalePxPerM, (s.top - offsetYPx) / -scalePxPerM);
  } else {
    const PointD corners[4] = {PointD(s.left, s.top), PointD(s.right, s.top), PointD(s.right, s.bottom),
                               PointD(s.left, s.bottom)};
    for (int i = 0; i < 4; ++i) Extend(w, ScreenToWorld(corners[i].x, corners[i].y), i == 0);
  }
  return RectD(ClampWorld(w.left), ClampWorld(w.top), ClampWorld(w.right), ClampWorld(w.bottom));
}

RectI ChartViewParams::VisibleScreenRect() const {
  // Rounding outward keeps partly covered pixels: limits from 10.4 to 200.2 give 10 to 201.
  const double l = std::floor(std::max(limitsOnScreen.left, double(viewportX)));
  const double t = std::floor(std::max(limitsOnScreen.top, double(viewportY)));
  const double r = std::ceil(std::min(limitsOnScreen.right, double(viewportX) + viewportWidth));
  const double b = std::ceil(std::min(limitsOnScreen.bottom, double(viewportY) + viewportHeight));
  if (!(l < r) || !(t < b)) return RectI{};
  return RectI{ToPixel(l), ToPixel(t), ToPixel(r), ToPixel(b)};
}

PointD ChartViewParams::ViewportCenter() const {
  return PointD(viewportX + viewportWidth / 2, viewportY + viewportHeight / 2);
}

double ChartViewParams::ScaleDenominator(float pixelSizeMm, const Mercator& proj) const {
  RectD part(std::max(limitsOnScreen.left, double(viewportX)), std::max(limitsOnScreen.top, double(viewportY)),
             std::min(limitsOnScreen.right, double(viewportX) + viewportWidth),
             std::min(limitsOnScreen.bottom, double(viewportY) + viewportHeight));
  // With no part of the limits inside the viewport, the centre of the whole limits box serves as
  // the sample point.
  if (!(part.left < part.right) || !(part.top < part.bottom)) part = limitsOnScreen;
  const PointD c = part.Center();
  const PointD w = ScreenToWorld(c.x, c.y);
  return ScaleDenominatorAt(w.x, w.y, pixelSizeMm, proj);
}

// Divides display pixels per metre by pixels per world metre. With 0.25 mm pixels and a scale of
// 0.5, the equator gives 4000 / 0.5 = 8000; at 60 degrees on a sphere the factor 0.5 makes it
// 4000.
double ChartViewParams::ScaleDenominatorAt(double xM, double yM, float pixelSizeMm, const Mercator& proj,
                                           double* factorOut) const {
  double factor = 1;
  double n;
  if (std::fabs(yM) <= 1e-6) {
    const float perMetre = 1000.0f / pixelSizeMm;
    n = perMetre / scalePxPerM;
  } else {
    double lonDeg = 0, latDeg = 0;
    proj.Inverse(xM, yM, lonDeg, latDeg);
    if (std::fabs(latDeg) > 1e-10) {
      const double phi = std::clamp(latDeg, -kMaxScaleLatDeg, kMaxScaleLatDeg) * kDegToRad;
      const double s = std::sin(phi);
      factor = std::cos(phi) / std::sqrt(1 - proj.e2 * s * s);
    }
    n = factor * 1000 / pixelSizeMm / scalePxPerM;
  }
  if (factorOut) *factorOut = factor;
  return n;
}

bool ChartViewParams::SameView(const ChartViewParams& a, const ChartViewParams& b) {
  // Scale and offsets must match exactly. The snap flag is not compared, nor is limitsOnScreen,
  // which follows from the other fields.
  return a.scalePxPerM == b.scalePxPerM && a.offsetXPx == b.offsetXPx && a.offsetYPx == b.offsetYPx &&
         a.rotationCentiDeg == b.rotationCentiDeg && a.viewportX == b.viewportX && a.viewportY == b.viewportY &&
         a.viewportWidth == b.viewportWidth && a.viewportHeight == b.viewportHeight &&
         std::fabs(a.centerXM - b.centerXM) <= 1e-6 && std::fabs(a.centerYM - b.centerYM) <= 1e-6 &&
         !a.worldLimits.NotEqual(b.worldLimits);
}

void ChartViewParams::CopyView(const ChartViewParams& from) {
  if (&from == this) return;
  // The assignment brings limitsOnScreen and the matching sine and cosine along, so nothing has to
  // be recomputed.
  static_cast<ChartViewParams&>(*this) = from;
}

TileIndex ChartViewParams::TileIndexOfPoint(double xM, double yM, int32_t tileSize) const {
  double px = scalePxPerM * xM;
  double py = scalePxPerM * yM;
  // The turn is about the world origin, not centerXM and centerYM, so moving the rotation centre
  // leaves tile indices unchanged.
  if (rotationCentiDeg != 0) {
    px = scalePxPerM * (rotationCos * xM - rotationSin * yM);
    py = scalePxPerM * (rotationSin * xM + rotationCos * yM);
  }
  const double d = tileSize;
  TileIndex t;
  t.column = RoundHalfAwayI32(std::floor(px / d));  // whole already: clamps only
  t.row = RoundHalfAwayI32(std::ceil(py / d));
  int32_t dx = RoundHalfAwayI32(px - t.column * d);
  int32_t dy = RoundHalfAwayI32(t.row * d - py);
  // Rounding can reach the far edge, which belongs to the next tile. With 512-pixel tiles, px =
  // 511.7 gives column 0 and dx 512, which becomes column 1 and dx 0. Rows count upwards while dy
  // runs down, so the same carry lowers the row.
  if (dx >= tileSize) {
    dx = 0;
    ++t.column;
  }
  if (dy >= tileSize) {
    dy = 0;
    --t.row;
  }
  t.dx = int16_t(dx);
  t.dy = int16_t(dy);
  return t;
}

PointD ChartViewParams::PointOfTileIndex(const TileIndex& index, int32_t tileSize) const {
  const double px = double(index.column) * tileSize + index.dx;
  const double py = double(index.row) * tileSize - index.dy;
  if (rotationCentiDeg == 0) return PointD(px / scalePxPerM, py / scalePxPerM);
  // Applies the transpose of the rotation in TileIndexOfPoint, which is its inverse.
  return PointD((rotationCos * px + rotationSin * py) / scalePxPerM,
                (rotationCos * py - rotationSin * px) / scalePxPerM);
}

double ChartViewParams::ApplyScale(double s) const {
  if (!(s >= 1e-10)) s = 1e-10;  // also NaN
  if (s > 100) s = 100;
  if (!snapToWebMapZoom) return s;
  // The limit of 100 above must come first: it keeps the product near 4007501669, within uint32_t.
  // The final clamp then holds the snapped scale at or below 100.
  uint32_t w = uint32_t(s * kWorldWidthM + 0.5);
  w = std::clamp<uint32_t>(w, 16, 4007501668u);
  return w / kWorldWidthM;
}

// Records the point's screen position at the old scale, then solves the offsets for the scale
// ApplyScale actually granted. With snapping off, r.x = 100, scale 1 and offset 0, doubling gives
// offset 100 - 200 = -100. KeepLimitsInReach may still shift the point afterwards.
void ChartViewParams::ZoomAboutWorldPoint(double factor, double xM, double yM) {
  const PointD r = ToRotatedFrame(PointD(xM, yM));
  const double sx = scalePxPerM * r.x + offsetXPx;
  const double sy = offsetYPx - scalePxPerM * r.y;
  scalePxPerM = ApplyScale(scalePxPerM * factor);
  offsetXPx = sx - scalePxPerM * r.x;
  offsetYPx = sy + scalePxPerM * r.y;
  KeepLimitsInReach();
}

void ChartViewParams::ZoomAtCenter(double factor) {
  const PointD c = ViewportCenter();
  const PointD w = ScreenToWorld(c.x, c.y);
  ZoomAboutWorldPoint(factor, w.x, w.y);
}

void ChartViewParams::CenterOnWorldPoint(double xM, double yM) {
  const PointD r = ToRotatedFrame(PointD(xM, yM));
  const PointD c = ViewportCenter();
  offsetXPx = c.x - scalePxPerM * r.x;
  offsetYPx = c.y + scalePxPerM * r.y;
  KeepLimitsInReach();
}

void ChartViewParams::FitRect(const RectD& worldM, double factor) {
  if (!(worldM.right - worldM.left > 0) || !(worldM.bottom - worldM.top > 0)) return;
  const RectD b = RotatedBounds(worldM);
  const double bw = b.right - b.left;
  const double bh = b.bottom - b.top;
  if (!(bw > 0) || !(bh > 0)) return;
  // The tighter axis decides: a 512 by 512 viewport and bounds of 1024 by 2048 metres give
  // min(0.5, 0.25) = 0.25 before snapping.
  scalePxPerM = ApplyScale(std::min(viewportWidth / bw, viewportHeight / bh) * factor);
  const PointD mid = b.Center();
  const PointD c = ViewportCenter();
  offsetXPx = c.x - scalePxPerM * mid.x;
  offsetYPx = c.y + scalePxPerM * mid.y;
  KeepLimitsInReach();
}

void ChartViewParams::SetRotation(int32_t centiDeg) {
  SetRotationCentiDeg(NormalizeRotationCentiDeg(centiDeg));
  KeepLimitsInReach();
}

void ChartViewParams::SetRotationCenter(PointD worldM) {
  // Must be read before the centre changes. The new centre maps to itself, so the two frames
  // differ by inOld - worldM at every point, and the offsets absorb that. After a half turn about
  // (0, 0), point (10, 0) sits at (-10, 0); at 2 pixels per metre offsetXPx drops by 40.
  const PointD inOld = ToRotatedFrame(worldM);
  centerXM = worldM.x;
  centerYM = worldM.y;
  offsetXPx += scalePxPerM * (inOld.x - worldM.x);
  offsetYPx -= scalePxPerM * (inOld.y - worldM.y);
  KeepLimitsInReach();
}

void ChartViewParams::SetWorldLimits(const RectD& worldM) {
  worldLimits =
      RectD(ClampWorld(worldM.left), ClampWorld(worldM.top), ClampWorld(worldM.right), ClampWorld(worldM.bottom));
  KeepLimitsInReach();
}

void ChartViewParams::Pan(double dxPx, double dyPx) {
  offsetXPx += dxPx;
  offsetYPx += dyPx;
  KeepLimitsInReach();
}

// Acts only when the limits lie wholly beyond a viewport edge, and then moves them just far enough
// to touch it: with a viewport of 0 to 512 and limits starting at 600, dx is -88.
void ChartViewParams::KeepLimitsInReach() {
  limitsOnScreen = WorldRectToScreen(worldLimits);
  const double right = double(viewportX) + viewportWidth;
  const double bottom = double(viewportY) + viewportHeight;
  double dx = 0, dy = 0;
  if (limitsOnScreen.left > right) {
    dx = right - limitsOnScreen.left;
  } else if (limitsOnScreen.right < viewportX) {
    dx = viewportX - limitsOnScreen.right;
  }
  if (limitsOnScreen.top > bottom) {
    dy = bottom - limitsOnScreen.top;
  } else if (limitsOnScreen.bottom < viewportY) {
    dy = viewportY - limitsOnScreen.bottom;
  }
  // A shift moves every screen coordinate equally, so the box is adjusted by the same amounts
  // instead of being projected again.
  offsetXPx += dx;
  limitsOnScreen.left += dx;
  limitsOnScreen.right += dx;
  offsetYPx += dy;
  limitsOnScreen.top += dy;
  limitsOnScreen.bottom += dy;
}

}  // namespace Velmar
