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

constexpr uint16_t kMaxHeading = 35900;
constexpr double kMinOutlineMm = 3.0;
constexpr double kTrackDotsBelowScale = 50000;

// The settings one draw reads, each once.
struct OwnSettings {
  bool headLine, vecLine, pastTrack, beamLine, showRing, curve, dockMode;
  int32_t periodS, ringTenthsNm;
  uint8_t marks;
};

OwnSettings ReadSettings() {
  const ShipDisplaySettings& s = g_shipDisplaySettings;
  return OwnSettings{s.ownHeadLine.load() != 0, s.ownVecLine.load() != 0,    s.ownPastTrack.load() != 0,
                     s.beamLine.load() != 0,    s.showRangeRing.load() != 0, g_curveVector.load() != 0,
                     OwnDockMode.load() != 0,   s.ownVectorPeriodS.load(),   s.rangeRingTenthsNm.load(),
                     s.vectorMarks.load()};
}

bool Inside(const ChartViewParams& v, PointD p) {
  return p.x >= v.viewportX && p.x <= v.viewportX + v.viewportWidth && p.y >= v.viewportY &&
         p.y <= v.viewportY + v.viewportHeight;
}

bool Inside(const RectI& r, IntPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

PointD GeoStep(PointD geo, double courseDeg, double distanceM) {
  PointD out = geo;
  LayerEllipsoid().RhumbDirect(geo.y, geo.x, NormalizeDegrees(courseDeg), distanceM, out.y, out.x);
  return out;
}

void Segment(StrokeSink& sink, PointD a, PointD b, float widthPx, const Color& colour) {
  const IntPoint line[2] = {RoundPixel(a), RoundPixel(b)};
  sink.Polyline(line, 2, widthPx, colour);
}

}  // namespace

void OwnShipLayer::DrawTimeMarks(StrokeSink& sink, const ChartViewParams& view, const LayerMetrics& m,
                                 PointD fromGeo, double courseDeg, uint16_t speedMmPerS, int32_t periodS,
                                 uint8_t vectorMarks, IntPoint p0, IntPoint p1, const Color& colour) {
  if (periodS <= 0 || (vectorMarks != 1 && vectorMarks != 2)) return;
  const double mmPerMinute =
      std::hypot(double(p1.x) - p0.x, double(p1.y) - p0.y) * m.pixelSizeMm / periodS * 60;
  const bool minuteMarks = mmPerMinute > 1.0;
  const bool sixMinuteMarks = minuteMarks || 6 * mmPerMinute > 2.5;
  if (!sixMinuteMarks) return;
  const float w = std::max(1.0f, float(m.Px(0.2)));
  const double a = ScreenAngleRad(courseDeg, view.rotationCentiDeg);
  const int32_t stepS = vectorMarks == 1 ? 60 : 360;
  const double stepM = speedMmPerS * double(stepS) / 1000;
  int32_t i = 0;
  for (int32_t r = periodS; r > stepS;) {
    r -= stepS;
    ++i;
    float width = 5 * w;
    if (vectorMarks == 1 && i % 6 != 0) {
      if (!minuteMarks) continue;
      width = 2 * w;
    }
    const PointD geo = GeoStep(fromGeo, courseDeg, i * stepM);
    const PointD mark = view.WorldToPixel(GeoToWorld(geo.x, geo.y));
    const PointD start = ScreenStep(mark, a + kHalfPi, m.Px(1.5));
    Segment(sink, start, ScreenStep(start, a - kHalfPi, m.Px(3)), width, colour);
  }
}

void OwnShipLayer::Draw(Canvas* canvas, Chart* chart, Chart* viewChart) {
  if (!canvas || !viewChart) return;
  const ChartViewParams& view = *viewChart;
  S52Painter painter;
  if (!PrepareSymbolPainter(painter) || !painter.colorTable) return;
  const LayerMetrics m = CurrentLayerMetrics();
  clipper_.SetClipRect(view.viewportX, view.viewportY, view.viewportX + view.viewportWidth,
                       view.viewportY + view.viewportHeight);
  const RectI expanded = ExpandedViewport(view, m.pixelSizeMm);
  const double scale = view.ScaleDenominatorAt(0, 0, m.pixelSizeMm, LayerMercator());
  const OwnSettings s = ReadSettings();

  OwnShipView own;
  std::vector<IntPoint> track;
  if (!ReadOwnShipView(own)) return;
  if (s.pastTrack) {
    MutexLock lock(g_ownShip.mutex);
    if (const Track* t = g_ownShip.record.track.get()) {
      for (const TrackPoint& p : t->points()) track.push_back(view.WorldToScreen(p.x, p.y));
    }
  }
  painter.Begin(canvas);
  const Color ships = TokenColour(painter.colorTable, "SHIPS");
  const Color trackColour = TokenColour(painter.colorTable, "SYTRK");
  PainterStrokes sink(painter);
  const float w = std::max(1.0f, float(m.Px(0.2)));

  // Reference point and hull.
  const uint16_t heading = own.HeadingCentiDeg(kMaxHeading, true);
  const double headingDeg = heading / 100.0;
  const double angle = ScreenAngleRad(headingDeg, view.rotationCentiDeg);
  const PointD antenna = view.WorldToPixel(own.worldM);
  HullOnScreenResult hull;
  HullOnScreen(view, m.pixelSizeMm, heading, own.lengthDm, own.beamDm, own.toPortDm, own.toSternDm, own.latDeg,
               own.worldM, hull);
  const bool outline = own.HullDimensionsUsable() && hull.lengthPx * m.pixelSizeMm >= kMinOutlineMm;
  const PointD c = own.HullDimensionsUsable() ? hull.centre : antenna;
  if (outline) {
    std::array<IntPoint, 8> points;
    const RectI box = MakeShipOutline(c.x, c.y, angle, hull.lengthPx, hull.beamPx, points);
    if (!(box.left > expanded.right || box.right < expanded.left || box.top > expanded.bottom ||
          box.bottom < expanded.top)) {
      Color fill = ships;
      fill.a = 128;
      FillOutline(painter, clipper_, points, box, expanded, fill);
      painter.DrawPolylineCapJoin(2 * w, points.data(), int32_t(points.size()), ships, kPenCapRound, kPenJoinRound);
    }
  } else if (Inside(view, c)) {
    canvas->SetStrokeColor(ships);
    canvas->SetStrokeWidth(float(m.Px(0.5)));
    for (const double r : {m.Px(1.2), m.Px(2.5)}) {
      canvas->DrawEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)}, Canvas::kShapeStroke);
    }
  }
  canvas->SetFillColor(ships);
  if (Inside(view, antenna)) {
    const double r = 1.5 * w;
    canvas->DrawEllipse(RectF{float(antenna.x - r), float(antenna.y - r), float(antenna.x + r), float(antenna.y + r)},
                        Canvas::kShapeFill);
  }

  // Past track.
  if (s.pastTrack && !track.empty()) {
    painter.DrawPolylineCapJoin(w, track.data(), int32_t(track.size()), trackColour, kPenCapFlat, kPenJoinRound);
    if (scale < kTrackDotsBelowScale) {
      canvas->SetFillColor(ships);
      for (const IntPoint p : track) {
        if (Inside(expanded, p)) canvas->DrawEllipse(RectF{p.x - w, p.y - w, p.x + w, p.y + w}, Canvas::kShapeFill);
      }
    }
  }

  // Beam line and range ring.
  if (s.beamLine) {
    const double q = m.Px(5) + (outline ? hull.beamPx / 2 : 0);
    const IntPoint out = RoundPixel(ScreenStep(PointD(), angle + kHalfPi, q));
    const IntPoint across = RoundPixel(ScreenStep(PointD(), angle - kHalfPi, 2 * q));
    const PointD p0(c.x + out.x, c.y + out.y);
    Segment(sink, p0, PointD(p0.x + across.x, p0.y + across.y), w, ships);
  }
  const PointD cGeo = WorldToGeo(view.ScreenToWorld(c.x, c.y));
  if (s.showRing) {
    const PointD south = GeoStep(cGeo, 180, s.ringTenthsNm * 185.2);
    const PointD edge = view.WorldToPixel(GeoToWorld(south.x, south.y));
    const double r = std::hypot(edge.x - c.x, edge.y - c.y);
    canvas->SetStrokeColor(ships);
    canvas->SetStrokeWidth(w);
    canvas->DrawEllipse(RectF{float(c.x - r), float(c.y - r), float(c.x + r), float(c.y + r)}, Canvas::kShapeStroke);
  }

  if (own.speedMmPerS != 0) {
    const double courseDeg = own.courseCentiDeg / 100.0;
    if (s.headLine) {
      const IntPoint p0 = RoundPixel(c);
      const int32_t cx = (expanded.left + expanded.right) / 2, cy = (expanded.top + expanded.bottom) / 2;
      double l = 2.0 * std::max(expanded.right - expanded.left, expanded.bottom - expanded.top);
      const double away = std::hypot(double(p0.x) - cx, double(p0.y) - cy);
      if (away > l) l += away;
      Segment(sink, PointD(p0.x, p0.y), ScreenStep(PointD(p0.x, p0.y), angle, l), w, ships);
    }
    if (s.vecLine) {
      if (s.curve) {
        std::vector<GeoPoint> positions;
        const int32_t seconds = 60 * (s.periodS / 60);
        for (int32_t t = 1; t <= seconds; ++t) {
          GeoPoint p;
          double predictedHeading = 0;
          bool ok = false;
          {
            MutexLock lock(g_ownShip.mutex);
            ok =
                g_ownShip.filter.PredictPosition(t, GeoPoint{own.lonDeg, own.latDeg}, kUnsetValue, p, predictedHeading);
          }
          if (!ok || !(p.latDeg >= -90 && p.latDeg <= 90 && p.lonDeg >= -180 && p.lonDeg <= 180)) {
            const PointD d = GeoStep(cGeo, courseDeg, own.speedMmPerS * double(t) / 1000);
            p = GeoPoint{d.x, d.y};
          }
          positions.push_back(p);
        }
        DrawCurvedVector(positions, view, m, sink, ships, s.marks);
      } else {
        const double d = s.periodS * double(own.speedMmPerS) / 1000;
        const PointD endGeo = GeoStep(cGeo, courseDeg, d);
        const PointD e = view.WorldToPixel(GeoToWorld(endGeo.x, endGeo.y));
        const IntPoint p0 = RoundPixel(c), p1 = RoundPixel(e);
        Segment(sink, c, e, 2 * w, ships);
        std::vector<IntPoint> buffer;
        DrawCourseArrow(buffer, e.x, e.y, courseDeg, w, ships, sink, view, m);
        DrawTimeMarks(sink, view, m, cGeo, courseDeg, own.speedMmPerS, s.periodS, s.marks, p0, p1, ships);
      }
      Velocity e1, e4;
      bool both = false;
      {
        MutexLock lock(g_ownShip.mutex);
        both = g_ownShip.filter.GetEstimate(1, e1) && g_ownShip.filter.GetEstimate(4, e4);
      }
      if (both) {
        double diff = NormalizeDegrees(e1.courseDeg - e4.courseDeg);
        if (diff > 180) diff = 360 - diff;
        if (diff > 1.0) {
          const Color magenta = TokenColour(painter.colorTable, "CHMGD");
          const double lengthM = own.lengthDm / 10.0, beamM = own.beamDm / 10.0;
          DrawEstimateVector(sink, magenta, view, m,
                             HullPointPosition(view, c.x, c.y, lengthM, beamM, headingDeg, 0, 1), e1);
          DrawEstimateVector(sink, magenta, view, m,
                             HullPointPosition(view, c.x, c.y, lengthM, beamM, headingDeg, 0, 0), e4);
        }
      }
    }
  }

  // Docking distances.
  if (s.dockMode && own.state == OwnShip::kFromAis && own.lengthDm != 0 && own.beamDm != 0 &&
      own.toPortDm <= own.beamDm && own.toSternDm <= own.lengthDm) {
    DockingState& d = g_ownDocking;
    d.SelectBerths(own.lonDeg, own.latDeg, own.worldM.x, own.worldM.y, 0);
    d.speedMmPerS = own.speedMmPerS;
    d.courseDeg = own.courseCentiDeg / 100.0;
    d.corners = ShipOutlineToMap(own.lonDeg, own.latDeg, own.lengthDm / 10.0, own.beamDm / 10.0, own.toPortDm / 10.0,
                                 own.toSternDm / 10.0, headingDeg);
    d.Measure();
    if (!d.results.empty()) {
      LabelPainter labels;
      labels.fontFamily.clear();
      labels.fontSize = 12;
      labels.textColor = Color(0, 0, 0, 255);
      labels.halo = false;
      labels.scale = m.pixelSizeMm;
      labels.Bind(canvas);
      d.Draw(view, painter, labels);
    }
  }
  painter.End();
}

}  // namespace Velmar
