/*
 * Copies the live own ship under its mutex and turns the copy into a hull on screen. A painter
 * reads the view, checks that direction and motion were reported, measures the hull once, then
 * builds an outline of that pixel size at each position. FillOutline clips only outlines that
 * leave the expanded viewport, so the clipper's rectangle has to be set before it is called.
 */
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
#include "nav/target.h"
#include "s52/color.h"
#include "s52/s52_painter.h"

namespace Velmar {

namespace {

constexpr double kMinHullMm = 3.0;
constexpr double kMarginMm = 10;

}  // namespace

// With requireValidState false, a sent heading is taken whatever the state. The course fallback
// may be the 0 that replaces an unsent course; DirectionReported tells the two apart and has to
// test the same condition.
uint16_t OwnShipView::HeadingCentiDeg(bool requireValidState) const {
  const bool valid = !requireValidState || state == OwnShip::kFromAis;
  return valid && HeadingSent(rawHeading) ? rawHeading : courseCentiDeg;
}

bool OwnShipView::DirectionReported(bool requireValidState) const {
  const bool valid = !requireValidState || state == OwnShip::kFromAis;
  return (valid && HeadingSent(rawHeading)) || courseReported;
}

// A beam of 300 dm needs a length of 601 to 4999 dm, a beam of 100 dm one of 201 to 1999 dm.
bool OwnShipView::HullDimensionsUsable() const {
  const int32_t l = lengthDm, b = beamDm;
  return l != 0 && b != 0 && l > 2 * b && l < 5000 && l < 20 * b;
}

bool ReadOwnShipView(OwnShipView& v) {
  const uint8_t manual = g_ownShip.manualDimensions.load();
  MutexLock lock(g_ownShip.mutex);
  // The record is read by its full name: the thread-safety analysis loses
  // the mutex through a reference.
  const int32_t lat = g_ownShip.record.lat, lon = g_ownShip.record.lon;
  // Positions are in millionths of a degree, so a latitude of 91 degrees would be 91000000 and is
  // refused; the poles and the 180 degree meridian pass.
  if (lat < -90000000 || lat > 90000000 || lon < -180000000 || lon > 180000000) return false;
  v.state = g_ownShip.state.load();
  v.latDeg = lat / 1e6;
  v.lonDeg = lon / 1e6;
  v.speedReported = SpeedSent(g_ownShip.record.sog);
  v.speedMmPerS = SpeedOrZero(g_ownShip.record.sog);
  v.courseReported = CourseSent(g_ownShip.record.cog);
  v.courseCentiDeg = CourseOrZero(g_ownShip.record.cog);
  v.rawHeading = g_ownShip.record.heading;
  v.worldM = PointD(g_ownShip.record.x, g_ownShip.record.y);
  // One choice covers all four dimensions, so the antenna offsets come from the same source as the
  // length and beam.
  const bool useAis =
      v.state == OwnShip::kFromAis && manual == 0 && g_ownShip.record.length != 0 && g_ownShip.record.width != 0;
  v.lengthDm = useAis ? g_ownShip.record.length : g_ownShip.lengthDm;
  v.beamDm = useAis ? g_ownShip.record.width : g_ownShip.beamDm;
  v.toPortDm = useAis ? g_ownShip.record.left : g_ownShip.toPortDm;
  v.toSternDm = useAis ? g_ownShip.record.trail : g_ownShip.toSternDm;
  return true;
}

bool HullOnScreen(const ChartViewParams& view, float pixelSizeMm, uint16_t heading, uint16_t lengthDm, uint16_t beamDm,
                  uint16_t toPortDm, uint16_t toSternDm, double latDeg, PointD antennaM, HullOnScreenResult& out) {
  const PointD a = view.WorldToPixel(antennaM);
  out = HullOnScreenResult{a, 0, 0};
  OwnShipView dims;
  dims.lengthDm = lengthDm;
  dims.beamDm = beamDm;
  if (!dims.HullDimensionsUsable()) return false;
  const Mercator& proj = LayerMercator();
  // Mercator stretches ground lengths by the equatorial radius over the parallel's radius, about 2
  // at 60 degrees latitude.
  const double toPixels = proj.a / proj.ParallelRadius(latDeg) * view.scalePxPerM;
  out.lengthPx = lengthDm / 10.0 * toPixels;
  out.beamPx = beamDm / 10.0 * toPixels;
  // Offsets larger than the hull are ignored and the antenna stays the centre. With length 1000 dm
  // and 200 dm to the stern, the middle lies (500 - 200) / 1000 = 0.3 lengths ahead; a negative
  // result steps astern or to port.
  if (toPortDm <= beamDm && toSternDm <= lengthDm) {
    const double angle = ScreenAngleRad(heading / 100.0, view.rotationCentiDeg);
    const double ahead = (lengthDm / 2.0 - toSternDm) / lengthDm * out.lengthPx;
    const double starboard = (beamDm / 2.0 - toPortDm) / beamDm * out.beamPx;
    out.centre = ScreenStep(ScreenStep(a, angle, ahead), angle - kHalfPi, starboard);
  }
  return out.lengthPx * pixelSizeMm > kMinHullMm;
}

RectI MakePredictedOutline(const ChartViewParams& view, double lonDeg, double latDeg, uint16_t heading, double lengthPx,
                           double beamPx, std::array<IntPoint, 8>& out) {
  const PointD c = view.WorldToPixel(GeoToWorld(lonDeg, latDeg));
  return MakeShipOutline(c.x, c.y, ScreenAngleRad(heading / 100.0, view.rotationCentiDeg), lengthPx, beamPx, out);
}

void FillOutline(S52Painter& painter, PolygonClipper& clipper, const std::array<IntPoint, 8>& outline, const RectI& box,
                 const RectI& expanded, const Color& colour) {
  if (box.left >= expanded.left && box.right <= expanded.right && box.top >= expanded.top &&
      box.bottom <= expanded.bottom) {
    painter.FillPolygon(outline.data(), int32_t(outline.size()), colour);
    return;
  }
  // The clip may leave nothing, one ring or several, and each case is handled below.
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
  // At 0.25 mm per pixel the margin is 40 pixels.
  const int32_t m = RoundHalfAwayI32(kMarginMm / pixelSizeMm);
  return RectI{view.viewportX - m, view.viewportY - m, view.viewportX + view.viewportWidth + m,
               view.viewportY + view.viewportHeight + m};
}

}  // namespace Velmar
