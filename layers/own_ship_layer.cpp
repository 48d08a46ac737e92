/*
 * Draws the own ship over the chart: hull or circle symbol, antenna dot, past track, beam line,
 * range ring, heading line, motion vectors and docking distances. Draw reads settings and ship
 * data into one OwnShipPass, which the step functions then share. The steps depend on their order:
 * the hull step sets the reference point and screen heading, and the beam line step sets the
 * geographic centre used by the vectors. Own-ship track and filter data are read under
 * g_ownShip.mutex, in short sections that end before anything is painted.
 */
#include "layers/own_ship_layer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "layers/docking_state.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_view.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_drawing.h"
#include "nav/motion_filter.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/track.h"
#include "nav/ship_symbol.h"
#include "s52/canvas.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {

namespace {

// The shortest hull, in millimetres on screen, that is drawn as an outline; smaller ones become
// two circles.
constexpr double kMinOutlineMm = 3.0;
// A scale denominator: track dots appear at 1:25000 but not at 1:50000.
constexpr double kTrackDotsBelowScale = 50000;

// The settings one draw reads, each once.
struct OwnSettings {
  bool headLine, vecLine, pastTrack, beamLine, showRing, curve, dockMode;
  int32_t periodS, ringTenthsNm;
  uint8_t marks;
};

// Loads the values once so that a setting changed during the draw cannot affect half of it. The
// loads are separate, so they are not one joint snapshot. The initialiser order must follow the
// member order of OwnSettings.
OwnSettings ReadSettings() {
  const ShipDisplaySettings& s = g_shipDisplaySettings;
  return OwnSettings{s.ownHeadLine.load() != 0, s.ownVecLine.load() != 0,    s.ownPastTrack.load() != 0,
                     s.beamLine.load() != 0,    s.showRangeRing.load() != 0, g_curveVector.load() != 0,
                     OwnDockMode.load() != 0,   s.ownVectorPeriodS.load(),   s.rangeRingTenthsNm.load(),
                     s.vectorMarks.load()};
}

// Viewport edges count as inside. A NaN coordinate fails the comparisons and counts as outside.
bool Inside(const ChartViewParams& v, PointD p) {
  return p.x >= v.viewportX && p.x <= v.viewportX + v.viewportWidth && p.y >= v.viewportY &&
         p.y <= v.viewportY + v.viewportHeight;
}

bool Inside(const RectI& r, IntPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

// Moves a position along a line of constant course. Positions carry longitude in x and latitude in
// y, while RhumbDirect takes latitude first, hence the swapped arguments.
PointD GeoStep(PointD geo, double courseDeg, double distanceM) {
  PointD out = geo;
  LayerEllipsoid().RhumbDirect(geo.y, geo.x, NormalizeDegrees(courseDeg), distanceM, out.y, out.x);
  return out;
}

void Segment(StrokeSink& sink, PointD a, PointD b, float widthPx, const Color& colour) {
  // Ends are rounded to whole pixels separately, so a very short segment can collapse to a single
  // pixel.
  const IntPoint line[2] = {RoundPixel(a), RoundPixel(b)};
  sink.Polyline(line, 2, widthPx, colour);
}

}  // namespace

// Places cross marks along the straight vector at one-minute (vectorMarks 1) or six-minute (2)
// steps. The pixel ends p0 and p1 serve to judge the spacing; the marks themselves are computed
// from fromGeo, course and speed.
void OwnShipLayer::DrawTimeMarks(StrokeSink& sink, const ChartViewParams& view, const LayerMetrics& m, PointD fromGeo,
                                 double courseDeg, uint16_t speedMmPerS, int32_t periodS, uint8_t vectorMarks,
                                 IntPoint p0, IntPoint p1, const Color& colour) {
  if (periodS <= 0 || (vectorMarks != 1 && vectorMarks != 2)) return;
  // Vector length in millimetres, divided by its period and scaled to a minute: 300 pixels of 0.25
  // mm over 360 s give 12.5 mm. The check above keeps the period from being zero.
  const double mmPerMinute = std::hypot(double(p1.x) - p0.x, double(p1.y) - p0.y) * m.pixelSizeMm / periodS * 60;
  const bool minuteMarks = mmPerMinute > 1.0;
  // Marks that would crowd are dropped. At 0.5 mm a minute the minute marks go, but the six-minute
  // marks stand 3 mm apart and stay.
  const bool sixMinuteMarks = minuteMarks || 6 * mmPerMinute > 2.5;
  if (!sixMinuteMarks) return;
  const float w = std::max(1.0f, float(m.Px(0.2)));
  const double a = ScreenAngleRad(courseDeg, view.rotationCentiDeg);
  const int32_t stepS = vectorMarks == 1 ? 60 : 360;
  // Millimetres per second times seconds, over 1000, gives metres: 5000 mm/s for 60 s is 300 m.
  const double stepM = speedMmPerS * double(stepS) / 1000;
  int32_t i = 0;
  // The strict test leaves out a mark at the vector's very end, where the arrow is: 360 s in 60 s
  // steps gives marks 1 to 5. The remaining time is reduced before the continue below, so the loop
  // ends.
  for (int32_t r = periodS; r > stepS;) {
    r -= stepS;
    ++i;
    float width = 5 * w;
    // In minute mode each sixth mark is wide and the others narrow. In six-minute mode this branch
    // is skipped and the marks stay wide.
    if (vectorMarks == 1 && i % 6 != 0) {
      if (!minuteMarks) continue;
      width = 2 * w;
    }
    // Each mark is stepped from the start, not from the mark before, so rounding does not build
    // up.
    const PointD geo = GeoStep(fromGeo, courseDeg, i * stepM);
    const PointD mark = view.WorldToPixel(GeoToWorld(geo.x, geo.y));
    // Goes 1.5 mm to one side and then 3 mm back across, which centres the mark on the vector.
    const PointD start = ScreenStep(mark, a + kHalfPi, m.Px(1.5));
    Segment(sink, start, ScreenStep(start, a - kHalfPi, m.Px(3)), width, colour);
  }
}

namespace {

// What one draw of the own ship works from, read once, and the places the
// steps share: the reference point, the hull centre and its position.
struct OwnShipPass {
  // The pointers are not owned; they refer to objects that Draw keeps for the length of the call,
  // and Draw sets them before the first step runs.
  Canvas* canvas = nullptr;
  const ChartViewParams* view = nullptr;
  S52Painter* painter = nullptr;
  StrokeSink* sink = nullptr;
  PolygonClipper* clipper = nullptr;
  LayerMetrics m;
  RectI expanded;
  double scale = 0;
  OwnSettings s{};
  OwnShipView own;
  std::vector<IntPoint> track;  // the past track on screen, when shown
  Color ships, trackColour;
  float w = 1;  // the 0.2 mm line width in pixels
  double headingDeg = 0;
  double angle = 0;       // the heading on screen, radians
  bool directed = false;  // a heading or a course was reported
  // Antenna and c are pixels; cGeo is longitude and latitude, filled in by DrawBeamLineAndRing. c
  // is the antenna itself when there is no direction or no usable hull size.
  PointD antenna, c, cGeo;
  HullOnScreenResult hull;
  bool outline = false;  // the true-scale hull, else the two-circle symbol
};

// Reference point and hull.
void DrawHullAndAntenna(OwnShipPass& p) {
  // Fills directed, headingDeg, angle, antenna, hull, outline and c for the later steps, so it
  // must run first even when the ship is off screen.
  const ChartViewParams& view = *p.view;
  const LayerMetrics& m = p.m;
  const OwnShipView& own = p.own;
  Canvas* canvas = p.canvas;
  const uint16_t heading = own.HeadingCentiDeg(true);
  p.directed = own.DirectionReported(true);
  p.headingDeg = heading / 100.0;
  p.angle = ScreenAngleRad(p.headingDeg, view.rotationCentiDeg);
  p.antenna = view.WorldToPixel(own.worldM);
  HullOnScreen(view, m.pixelSizeMm, heading, own.lengthDm, own.beamDm, own.toPortDm, own.toSternDm, own.latDeg,
               own.worldM, p.hull);
  // Without a direction the hull is not turned to one: the two circles stand.
  p.outline = p.directed && own.HullDimensionsUsable() && p.hull.lengthPx * m.pixelSizeMm >= kMinOutlineMm;
  // The hull centre is used even when the hull is too small to outline, so the circles may be
  // centred away from the antenna dot.
  p.c = p.directed && own.HullDimensionsUsable() ? p.hull.centre : p.antenna;
  const PointD c = p.c;
  const RectI& expanded = p.expanded;
  if (p.outline) {
    std::array<IntPoint, 8> points;
    const RectI box = MakeShipOutline(c.x, c.y, p.angle, p.hull.lengthPx, p.hull.beamPx, points);
    // Skips the hull when its box lies wholly outside the expanded viewport; a box that touches
    // the edge is still drawn.
    if (!(box.left > expanded.right || box.right < expanded.left || box.top > expanded.bottom ||
          box.bottom < expanded.top)) {
      Color fill = p.ships;
      // About half opaque, so the chart shows through the hull; the outline drawn after it keeps
      // the full colour.
      fill.a = 128;
      FillOutline(*p.painter, *p.clipper, points, box, expanded, fill);
      p.painter->DrawPolylineCapJoin(2 * p.w, points.data(), int32_t(points.size()), p.ships, kPenCapRound,
                                     kPenJoinRound);
    }
  } else if (Inside(view, c)) {
    canvas->SetStrokeColor(p.ships);
    canvas->SetStrokeWidth(float(m.Px(0.5)));
    for (const double r : {m.Px(1.2), m.Px(2.5)}) {
      canvas->DrawEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)}, Canvas::kShapeStroke);
    }
  }
  canvas->SetFillColor(p.ships);
  // Tested apart from the hull, as the antenna can be in view while the hull centre is not, and
  // the other way round.
  if (Inside(view, p.antenna)) {
    const double r = 1.5 * p.w;
    const PointD a = p.antenna;
    canvas->DrawEllipse(RectF{float(a.x - r), float(a.y - r), float(a.x + r), float(a.y + r)}, Canvas::kShapeFill);
  }
}

// Past track.
void DrawPastTrack(const OwnShipPass& p) {
  if (!p.s.pastTrack || p.track.empty()) return;
  const float w = p.w;
  p.painter->DrawPolylineCapJoin(w, p.track.data(), int32_t(p.track.size()), p.trackColour, kPenCapFlat, kPenJoinRound);
  // The connecting line is already drawn; at small scales the dots would run together along it.
  if (p.scale >= kTrackDotsBelowScale) return;
  p.canvas->SetFillColor(p.ships);
  for (const IntPoint t : p.track) {
    if (Inside(p.expanded, t)) p.canvas->DrawEllipse(RectF{t.x - w, t.y - w, t.x + w, t.y + w}, Canvas::kShapeFill);
  }
}

// Beam line and range ring.
void DrawBeamLineAndRing(OwnShipPass& p) {
  const PointD c = p.c;
  // Without a reported direction there is no heading to set the line across.
  if (p.s.beamLine && p.directed) {
    // The line reaches 5 mm beyond the hull's side, or 5 mm from the centre when no outline is
    // drawn. With a 40 pixel beam and 20 pixels for 5 mm, q is 40 and the line is 80 long.
    const double q = p.m.Px(5) + (p.outline ? p.hull.beamPx / 2 : 0);
    // Both steps start from the origin, so they are offsets; they are rounded before being added
    // to the centre.
    const IntPoint out = RoundPixel(ScreenStep(PointD(), p.angle + kHalfPi, q));
    const IntPoint across = RoundPixel(ScreenStep(PointD(), p.angle - kHalfPi, 2 * q));
    const PointD p0(c.x + out.x, c.y + out.y);
    Segment(*p.sink, p0, PointD(p0.x + across.x, p0.y + across.y), p.w, p.ships);
  }
  // Set outside the ring condition because the course vectors start from it whether or not the
  // ring is shown.
  p.cGeo = WorldToGeo(p.view->ScreenToWorld(c.x, c.y));
  if (p.s.showRing) {
    // The radius is found by stepping due south on the ellipsoid and measuring the pixels covered,
    // so it follows the chart scale at the ship. A setting of 5 tenths is 926 m.
    const PointD south = GeoStep(p.cGeo, 180, p.s.ringTenthsNm * (kMetresPerNm / 10));
    const PointD edge = p.view->WorldToPixel(GeoToWorld(south.x, south.y));
    const double r = std::hypot(edge.x - c.x, edge.y - c.y);
    p.canvas->SetStrokeColor(p.ships);
    p.canvas->SetStrokeWidth(p.w);
    p.canvas->DrawEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)}, Canvas::kShapeStroke);
  }
}

// The heading line runs on past the screen's edge, however far off the ship is.
void DrawHeadingLine(const OwnShipPass& p) {
  const RectI& expanded = p.expanded;
  const IntPoint p0 = RoundPixel(p.c);
  const int32_t cx = (expanded.left + expanded.right) / 2, cy = (expanded.top + expanded.bottom) / 2;
  // Twice the longer side of the expanded viewport, in pixels.
  double l = 2.0 * std::max(expanded.right - expanded.left, expanded.bottom - expanded.top);
  const double away = std::hypot(double(p0.x) - cx, double(p0.y) - cy);
  // A ship farther from the centre than that length gets the distance added: 2000 with the ship
  // 3000 away becomes 5000, enough to cross the screen if it heads that way.
  if (away > l) l += away;
  Segment(*p.sink, PointD(p0.x, p0.y), ScreenStep(PointD(p0.x, p0.y), p.angle, l), p.w, p.ships);
}

// The curved vector through the motion filter's predicted positions, one a
// second; a second the filter cannot predict goes straight along the course.
void DrawCurvedOwnVector(const OwnShipPass& p, double courseDeg) {
  std::vector<GeoPoint> positions;
  // Cut to whole minutes: a period of 150 s predicts 120 positions, and one below 60 s predicts
  // none.
  const int32_t seconds = 60 * (p.s.periodS / 60);
  for (int32_t t = 1; t <= seconds; ++t) {
    GeoPoint g;
    double predictedHeading = 0;
    bool ok = false;
    {
      // Held for one prediction at a time so that others can use the filter in between; its state
      // may therefore change from one second to the next.
      MutexLock lock(g_ownShip.mutex);
      ok = g_ownShip.filter.PredictPosition(t, GeoPoint{p.own.lonDeg, p.own.latDeg}, kUnsetValue, g, predictedHeading);
    }
    // Written as a negated range test so that a NaN position is rejected too, along with one
    // outside the geographic limits.
    if (!ok || !(g.latDeg >= -90 && g.latDeg <= 90 && g.lonDeg >= -180 && g.lonDeg <= 180)) {
      const PointD d = GeoStep(p.cGeo, courseDeg, p.own.speedMmPerS * double(t) / 1000);
      // GeoStep returns longitude in x and latitude in y, the order GeoPoint is built with.
      g = GeoPoint{d.x, d.y};
    }
    positions.push_back(g);
  }
  DrawCurvedVector(positions, *p.view, p.m, *p.sink, p.ships, p.s.marks);
}

// The straight vector with its arrow and time marks.
void DrawStraightOwnVector(const OwnShipPass& p, double courseDeg) {
  const ChartViewParams& view = *p.view;
  // Distance covered in the period, in metres: 6000 mm/s for 360 s is 2160 m.
  const double d = p.s.periodS * double(p.own.speedMmPerS) / 1000;
  const PointD endGeo = GeoStep(p.cGeo, courseDeg, d);
  const PointD e = view.WorldToPixel(GeoToWorld(endGeo.x, endGeo.y));
  // Rounded ends for the mark spacing; the line and the arrow take the unrounded points.
  const IntPoint p0 = RoundPixel(p.c), p1 = RoundPixel(e);
  Segment(*p.sink, p.c, e, 2 * p.w, p.ships);
  std::vector<IntPoint> buffer;
  DrawCourseArrow(buffer, e.x, e.y, courseDeg, p.w, p.ships, *p.sink, view, p.m);
  OwnShipLayer::DrawTimeMarks(*p.sink, view, p.m, p.cGeo, courseDeg, p.own.speedMmPerS, p.s.periodS, p.s.marks, p0, p1,
                              p.ships);
}

// The motion filter's estimate vectors from the bow's corners, while the
// hull turns (the two estimates differ by more than a degree).
void DrawEstimateVectors(const OwnShipPass& p) {
  Velocity e1, e4;
  bool both = false;
  {
    // Both estimates are read under one lock so that they belong to the same filter state; the
    // copies are drawn after it is released.
    MutexLock lock(g_ownShip.mutex);
    both = g_ownShip.filter.GetEstimate(1, e1) && g_ownShip.filter.GetEstimate(4, e4);
  }
  if (!both) return;
  double diff = NormalizeDegrees(e1.courseDeg - e4.courseDeg);
  // Takes the shorter way round the circle: courses of 359 and 1 degrees differ by 2, not 358.
  if (diff > 180) diff = 360 - diff;
  // The negated test also stops on a NaN difference.
  if (!(diff > 1.0)) return;
  const ChartViewParams& view = *p.view;
  const Color magenta = TokenColour(p.painter->colorTable, "CHMGD");
  const double lengthM = p.own.lengthDm / 10.0, beamM = p.own.beamDm / 10.0;
  const PointD c = p.c;
  DrawEstimateVector(*p.sink, magenta, view, p.m, HullPointPosition(view, c.x, c.y, lengthM, beamM, p.headingDeg, 0, 1),
                     e1);
  DrawEstimateVector(*p.sink, magenta, view, p.m, HullPointPosition(view, c.x, c.y, lengthM, beamM, p.headingDeg, 0, 0),
                     e4);
}

// Heading line, course vector and estimates, only under way.
void DrawUnderWay(const OwnShipPass& p) {
  // A stationary ship gets no heading line, vector or estimates.
  if (p.own.speedMmPerS == 0) return;
  const double courseDeg = p.own.courseCentiDeg / 100.0;
  if (p.s.headLine && p.directed) DrawHeadingLine(p);
  // The vector runs along the course: none without one.
  if (!p.s.vecLine || !p.own.courseReported) return;
  if (p.s.curve) {
    DrawCurvedOwnVector(p, courseDeg);
  } else {
    DrawStraightOwnVector(p, courseDeg);
  }
  DrawEstimateVectors(p);
}

// Docking distances.
void DrawDockingDistances(const OwnShipPass& p) {
  const OwnShipView& own = p.own;
  // Needs a hull with both dimensions and an antenna that lies within them, since distances are
  // measured from the hull's corners.
  if (!(p.s.dockMode && own.state == OwnShip::kFromAis && own.lengthDm != 0 && own.beamDm != 0 &&
        own.toPortDm <= own.beamDm && own.toSternDm <= own.lengthDm)) {
    return;
  }
  // Shared state, refilled on each draw that gets this far: select the berths, set motion and
  // corners, then Measure, then Draw.
  DockingState& d = g_ownDocking;
  d.SelectBerths(own.lonDeg, own.latDeg, own.worldM.x, own.worldM.y, 0);
  d.speedMmPerS = own.speedMmPerS;
  d.courseDeg = own.courseCentiDeg / 100.0;
  d.courseSent = own.courseReported;
  d.hullTurned = p.directed;
  d.antennaM = own.worldM;
  // Dimensions and antenna offsets are converted from decimetres to metres.
  d.corners = ShipOutlineToMap(own.lonDeg, own.latDeg, own.lengthDm / 10.0, own.beamDm / 10.0, own.toPortDm / 10.0,
                               own.toSternDm / 10.0, p.headingDeg);
  d.Measure();
  // With nothing measured, no label painter is set up.
  if (d.results.empty()) return;
  LabelPainter labels;
  labels.fontFamily.clear();
  labels.fontSize = 12;
  labels.textColor = Color(0, 0, 0, 255);
  labels.halo = false;
  labels.scale = p.m.pixelSizeMm;
  labels.Bind(p.canvas);
  d.Draw(*p.view, *p.painter, labels);
}

}  // namespace

void OwnShipLayer::Draw(Canvas* canvas, Chart* chart, Chart* viewChart) {
  if (!canvas || !viewChart) return;
  const ChartViewParams& view = *viewChart;
  S52Painter painter;
  // The colours are looked up in the painter's table, so nothing can be drawn without one.
  if (!PrepareSymbolPainter(painter) || !painter.colorTable) return;
  OwnShipPass p;
  p.m = CurrentLayerMetrics();
  clipper_.SetClipRect(view.viewportX, view.viewportY, view.viewportX + view.viewportWidth,
                       view.viewportY + view.viewportHeight);
  p.expanded = ExpandedViewport(view, p.m.pixelSizeMm);
  p.scale = view.ScaleDenominatorAt(0, 0, p.m.pixelSizeMm, LayerMercator());
  p.s = ReadSettings();
  // The early returns come before painter.Begin, so none of them leaves a Begin without its End.
  if (!ReadOwnShipView(p.own)) return;
  if (p.s.pastTrack) {
    // Track points are converted to pixels under the lock and painted later from the pass's own
    // list, so painting does not hold up the code that extends the track.
    MutexLock lock(g_ownShip.mutex);
    if (const Track* t = g_ownShip.record.track.get()) {
      for (const TrackPoint& tp : t->points()) p.track.push_back(view.WorldToScreen(tp.x, tp.y));
    }
  }
  painter.Begin(canvas);
  p.ships = TokenColour(painter.colorTable, "SHIPS");
  p.trackColour = TokenColour(painter.colorTable, "SYTRK");
  PainterStrokes sink(painter);
  p.canvas = canvas;
  p.view = &view;
  p.painter = &painter;
  p.sink = &sink;
  p.clipper = &clipper_;
  // At least one pixel: with 0.25 mm pixels, 0.2 mm would be 0.8 and is raised to 1.
  p.w = std::max(1.0f, float(p.m.Px(0.2)));

  // Besides passing on shared values, this order decides what covers what: later steps paint over
  // earlier ones.
  DrawHullAndAntenna(p);
  DrawPastTrack(p);
  DrawBeamLineAndRing(p);
  DrawUnderWay(p);
  DrawDockingDistances(p);
  painter.End();
}

}  // namespace Velmar
