#include "layers/own_ship_view.h"

#include <cmath>

#include "core/chart_view_params.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/mercator.h"
#include "core/rect_clip.h"
#include "core/rounding.h"
#include "layers/layer_conventions.h"
#include "nav/own_ship.h"
#include "nav/ship_symbol.h"
#include "s52/color.h"
#include "s52/s52_painter.h"

namespace Velmar {

namespace {

constexpr uint16_t kMaxSpeedMmPerS = 52576;
constexpr uint16_t kMaxCourse = 35990;
constexpr double kMinHullMm = 3.0;
constexpr double kMarginMm = 10;

}  // namespace

uint16_t OwnShipView::HeadingCentiDeg(uint16_t maxValid, bool requireValidState) const {
  const bool valid = !requireValidState || state == OwnShip::kFromAis;
  return valid && rawHeading <= maxValid ? rawHeading : courseCentiDeg;
}

bool OwnShipView::HullDimensionsUsable() const {
  const int32_t l = lengthDm, b = beamDm;
  return l != 0 && b != 0 && l > 2 * b && l < 5000 && l < 20 * b;
}

bool ReadOwnShipView(OwnShipView& v) {
  OwnShip& own = g_ownShip;
  const uint8_t manual = own.manualDimensions.load();
  MutexLock lock(own.mutex);
  const Target& t = own.record;
  if (t.lat < -90000000 || t.lat > 90000000 || t.lon < -180000000 || t.lon > 180000000) return false;
  v.state = own.state.load();
  v.latDeg = t.lat / 1e6;
  v.lonDeg = t.lon / 1e6;
  v.speedMmPerS = t.sog > kMaxSpeedMmPerS ? 0 : t.sog;
  v.courseCentiDeg = t.cog > kMaxCourse ? 0 : t.cog;
  v.rawHeading = t.heading;
  v.worldM = PointD(t.x, t.y);
  const bool useAis = v.state == OwnShip::kFromAis && manual == 0 && t.length != 0 && t.width != 0;
  v.lengthDm = useAis ? t.length : own.lengthDm;
  v.beamDm = useAis ? t.width : own.beamDm;
  v.toPortDm = useAis ? t.left : own.toPortDm;
  v.toSternDm = useAis ? t.trail : own.toSternDm;
  return true;
}

bool HullOnScreen(const ChartViewParams& view, float pixelSizeMm, uint16_t heading, uint16_t lengthDm,
                  uint16_t beamDm, uint16_t toPortDm, uint16_t toSternDm, double latDeg, PointD antennaM,
                  HullOnScreenResult& out) {
  const PointD a = view.WorldToPixel(antennaM);
  out = HullOnScreenResult{a, 0, 0};
  OwnShipView dims;
  dims.lengthDm = lengthDm;
  dims.beamDm = beamDm;
  if (!dims.HullDimensionsUsable()) return false;
  const Mercator& proj = LayerMercator();
  const double toPixels = proj.a / proj.ParallelRadius(latDeg) * view.scalePxPerM;
  out.lengthPx = lengthDm / 10.0 * toPixels;
  out.beamPx = beamDm / 10.0 * toPixels;
  if (toPortDm <= beamDm && toSternDm <= lengthDm) {
    const double angle = ScreenAngleRad(heading / 100.0, view.rotationCentiDeg);
    const double ahead = (lengthDm / 2.0 - toSternDm) / lengthDm * out.lengthPx;
    const double starboard = (beamDm / 2.0 - toPortDm) / beamDm * out.beamPx;
    out.centre = ScreenStep(ScreenStep(a, angle, ahead), angle - kHalfPi, starboard);
  }
  return out.lengthPx * pixelSizeMm > kMinHullMm;
}

RectI MakePredictedOutline(const ChartViewParams& view, double lonDeg, double latDeg, uint16_t heading,
                           double lengthPx, double beamPx, std::array<IntPoint, 8>& out) {
  const PointD c = view.WorldToPixel(GeoToWorld(lonDeg, latDeg));
  return MakeShipOutline(c.x, c.y, ScreenAngleRad(heading / 100.0, view.rotationCentiDeg), lengthPx, beamPx, out);
}

void FillOutline(S52Painter& painter, PolygonClipper& clipper, const std::array<IntPoint, 8>& outline,
                 const RectI& box, const RectI& expanded, const Color& colour) {
  if (box.left >= expanded.left && box.right <= expanded.right && box.top >= expanded.top &&
      box.bottom <= expanded.bottom) {
    painter.FillPolygon(outline.data(), int32_t(outline.size()), colour);
    return;
  }
  clipper.ClipRing(outline.data(), int32_t(outline.size()));
  const GeometryI& g = clipper.output();
  if (g.pointCount <= 0) return;
  if (g.partCount <= 1) {
    painter.FillPolygon(g.points, g.pointCount, colour);
  } else {
    painter.FillPolygons(g.points, g.partSizes, g.partCount, colour);
  }
}

RectI ExpandedViewport(const ChartViewParams& view, float pixelSizeMm) {
  const int32_t m = RoundHalfAwayI32(kMarginMm / pixelSizeMm);
  return RectI{view.viewportX - m, view.viewportY - m, view.viewportX + view.viewportWidth + m,
               view.viewportY + view.viewportHeight + m};
}

}  // namespace Velmar
