#include "layers/cpa_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/own_ship_view.h"
#include "layers/ship_drawing.h"
#include "nav/cpa.h"
#include "nav/motion_filter.h"
#include "nav/route_kinematics.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "view/chart.h"

namespace Velmar {

namespace {

constexpr Color kBlack{0, 0, 0, 255};
// Courses this close to the heading line (a sine below it, as 180 degrees
// folds to -180 and leaves a rounding remainder) count as parallel.
constexpr double kParallelSine = 1e-12;

// Folds an angle in degrees into [-180, 180).
double FoldHalfTurn(double d) {
  double r = std::fmod(d, 360.0);
  if (r >= 360) r -= 360;
  if (r < 0) r += 360;
  if (r >= 180) r -= 360;
  return r;
}

float LineWidth(const LayerMetrics& m) { return std::max(1.0f, float(m.Px(0.2))); }

PointD GeoToPixel(const ChartViewParams& view, const GeoPoint& g) {
  return view.WorldToPixel(GeoToWorld(g.lonDeg, g.latDeg));
}

void Line(OverlaySink& sink, PointD a, PointD b, uint8_t style, float w, const Color& colour) {
  const IntPoint points[2] = {RoundPixel(a), RoundPixel(b)};
  sink.Polyline(points, 2, style, w, colour);
}

// A ship's reference point: the hull centre found from the antenna's place on
// the hull when both dimensions are known, else the antenna.
void PlaceReference(const ChartViewParams& view, PointD antennaM, uint16_t lengthDm, uint16_t beamDm, uint16_t toPortDm,
                    uint16_t toSternDm, CpaShip& ship) {
  if (lengthDm == 0 || beamDm == 0) {
    ship.screen = view.WorldToPixel(antennaM);
    return;
  }
  const double l = lengthDm / 10.0, w = beamDm / 10.0;
  const GeoPoint c = OffsetPosition(GeoPoint{ship.lonDeg, ship.latDeg}, (toPortDm / 10.0 - w / 2) / w,
                                    (toSternDm / 10.0) / l, 0, 0.5, l, w, ship.headingCentiDeg / 100.0);
  ship.lonDeg = c.lonDeg;
  ship.latDeg = c.latDeg;
  ship.screen = GeoToPixel(view, c);
}

// The target of a request, copied under the registry mutex: as reported
// (antenna) and at its reference point (ship); false when the registry has
// no target of that MMSI or the target no position yet.
bool ReadTarget(TargetRegistry& registry, const ChartViewParams& view, uint32_t mmsi, CpaShip& antenna, CpaShip& ship) {
  PointD antennaM;
  uint16_t length = 0, width = 0, left = 0, trail = 0;
  {
    MutexLock lock(registry.mutex);
    auto it = registry.byMmsi.find(mmsi);
    if (it == registry.byMmsi.end() || it->second == nullptr) return false;
    const Target& t = *it->second;
    if (!IsValidPosition(t.lat, t.lon)) return false;
    ship.latDeg = t.lat / 1e6;
    ship.lonDeg = t.lon / 1e6;
    ship.motionSent = MotionSent(t.sog, t.cog);
    ship.directionSent = HeadingSent(t.heading) || CourseSent(t.cog);
    ship.speedMmPerS = SpeedOrZero(t.sog);
    ship.courseCentiDeg = CourseOrZero(t.cog);
    ship.headingCentiDeg = HeadingSent(t.heading) ? t.heading : ship.courseCentiDeg;
    antennaM = PointD(t.x, t.y);
    length = t.length;
    width = t.width;
    left = t.left;
    trail = t.trail;
  }
  antenna = ship;
  PlaceReference(view, antennaM, length, width, left, trail, ship);
  return true;
}

bool ReadOwn(const ChartViewParams& view, CpaShip& antenna, CpaShip& ship) {
  OwnShipView own;
  if (!ReadOwnShipView(own)) return false;
  ship.latDeg = own.latDeg;
  ship.lonDeg = own.lonDeg;
  ship.motionSent = own.MotionReported();
  ship.directionSent = own.DirectionReported(false);
  ship.speedMmPerS = own.speedMmPerS;
  ship.courseCentiDeg = own.courseCentiDeg;
  ship.headingCentiDeg = own.HeadingCentiDeg(false);
  antenna = ship;
  PlaceReference(view, own.worldM, own.lengthDm, own.beamDm, own.toPortDm, own.toSternDm, ship);
  return true;
}

// ComputeCpa of the target against the own ship, each at the point given.
// Without both ships' motion there is no relative track and nothing is
// worked out; without an own bow direction there is no bow line to cross.
CpaEntry Cpa(const CpaShip& target, const CpaShip& own) {
  CpaEntry e;
  if (!target.motionSent || !own.motionSent) return e;
  ComputeCpa(own.lonDeg, own.latDeg, own.speedMmPerS, own.courseCentiDeg / 100.0, own.headingCentiDeg / 100.0,
             target.lonDeg, target.latDeg, target.speedMmPerS, target.courseCentiDeg / 100.0, e.cpa, e.tcpa, e.bcr,
             e.bct);
  if (!own.directionSent) e.bcr = e.bct = kUnsetValue;
  return e;
}

// The CPA geometry and the bow crossing of one request, as its displays ask,
// between the ships' reference points.
void DrawRequest(OverlaySink& sink, const ChartViewParams& view, const LayerMetrics& m, const CpaShip& target,
                 const CpaShip& own, const CpaRequest& request) {
  CpaEntry e = Cpa(target, own);
  if (IsUnsetValue(e.tcpa)) return;
  if (request.showBcr != 0 && !IsUnsetValue(e.bct)) {
    DrawBowCrossing(sink, view, m, target, own, e.bct, request.bcrColour, true);
  }
  if (request.showCpa != 0) DrawCpaGeometry(sink, view, m, target, own, e.tcpa, request.cpaColour);
}

}  // namespace

bool BearingWithin(double courseDeg, double bearing1Deg, double bearing2Deg) {
  const double d1 = FoldHalfTurn(bearing1Deg - courseDeg);
  const double d2 = FoldHalfTurn(bearing2Deg - courseDeg);
  if (d1 * d2 < 0) return false;
  return !(std::fabs(d1) > std::fabs(d2));
}

void DrawCpaMark(PointD p, OverlaySink& sink, const LayerMetrics& m, float widthPx, const Color& colour) {
  const IntPoint c = RoundPixel(p);
  const float r1 = float(m.Px(1)), r2 = float(m.Px(2));
  sink.FillEllipse(RectF{c.x - r1, c.y - r1, c.x + r1, c.y + r1}, colour);
  sink.StrokeEllipse(RectF{c.x - r2, c.y - r2, c.x + r2, c.y + r2}, widthPx, colour);
}

void DrawCpaGeometry(OverlaySink& sink, const ChartViewParams& view, const LayerMetrics& m, const CpaShip& target,
                     const CpaShip& own, double tcpaS, const Color& colour) {
  const float w = LineWidth(m);
  const PointD tc =
      GeoToPixel(view, DeadReckon(target.speedMmPerS, target.courseCentiDeg, tcpaS, target.latDeg, target.lonDeg));
  Line(sink, target.screen, tc, 1, w, colour);
  DrawCpaMark(tc, sink, m, w, colour);
  const PointD oc =
      GeoToPixel(view, DeadReckon(own.speedMmPerS, own.courseCentiDeg, std::fabs(tcpaS), own.latDeg, own.lonDeg));
  Line(sink, own.screen, oc, 2, w, kBlack);
  DrawCpaMark(oc, sink, m, w, colour);
  Line(sink, tc, oc, 1, w, colour);
}

BowCrossing DrawBowCrossing(OverlaySink& sink, const ChartViewParams& view, const LayerMetrics& m,
                            const CpaShip& target, const CpaShip& own, double& bctS, const Color& colour, bool show) {
  const Ellipsoid& e = LayerEllipsoid();
  double b = 0, r = 0;
  if (!e.RhumbInverse(own.latDeg, own.lonDeg, target.latDeg, target.lonDeg, b, r)) return BowCrossing::kNone;
  const double h = own.headingCentiDeg / 100.0, c = target.courseCentiDeg / 100.0;
  const double a1 = AngleDiff(b, h) * kDegToRad, a2 = AngleDiff(h, c) * kDegToRad;
  // A target at rest or on a course along the heading line never reaches
  // it, and a crossing behind the target is not ahead of it: the program
  // would otherwise show an infinite or meaningless time.
  if (target.speedMmPerS == 0 || std::fabs(std::sin(a2)) < kParallelSine) return BowCrossing::kNone;
  const double d = std::sin(a1) / std::sin(a2) * r;
  if (!std::isfinite(d) || d < 0) return BowCrossing::kNone;
  GeoPoint x{target.lonDeg, target.latDeg};
  if (!e.RhumbDirect(target.latDeg, target.lonDeg, NormalizeDegrees(c), d, x.latDeg, x.lonDeg)) {
    return BowCrossing::kNone;
  }
  const GeoPoint po = DeadReckon(own.speedMmPerS, own.courseCentiDeg, std::fabs(bctS), own.latDeg, own.lonDeg);
  bctS = d / (target.speedMmPerS / 1000.0);
  if (show) {
    const float w = LineWidth(m);
    const PointD xs = GeoToPixel(view, x), ps = GeoToPixel(view, po);
    Line(sink, target.screen, xs, 1, w, colour);
    DrawCpaMark(xs, sink, m, w, colour);
    Line(sink, own.screen, ps, 2, w, kBlack);
    DrawCpaMark(ps, sink, m, w, colour);
    Line(sink, xs, ps, 1, w, colour);
  }
  double p = 0, rp = 0;
  if (!e.RhumbInverse(target.latDeg, target.lonDeg, po.latDeg, po.lonDeg, p, rp)) return BowCrossing::kOutside;
  return BearingWithin(c, b + 180, p) ? BowCrossing::kWithin : BowCrossing::kOutside;
}

bool CPALyr::GetCpa(uint32_t mmsi, double* cpa, double* tcpa, double* bcr, double* bct) const {
  CpaEntry e;
  bool found = false;
  {
    MutexLock lock(mutex_);
    auto it = results_.find(mmsi);
    found = it != results_.end();
    if (found) e = it->second;
  }
  if (cpa) *cpa = e.cpa;
  if (tcpa) *tcpa = e.tcpa;
  if (bcr) *bcr = e.bcr;
  if (bct) *bct = e.bct;
  return found;
}

void CPALyr::SetRequest(uint32_t mmsi, const CpaRequest& request) {
  MutexLock lock(mutex_);
  // Values left from an earlier request of the MMSI would read as current.
  if (requests_.count(mmsi) == 0) results_.erase(mmsi);
  requests_[mmsi] = request;
}

void CPALyr::SetRequestFlags(uint32_t mmsi, uint8_t showCpa, uint8_t showBcr) {
  MutexLock lock(mutex_);
  auto it = requests_.find(mmsi);
  if (it == requests_.end()) return;
  it->second.showCpa = showCpa;
  it->second.showBcr = showBcr;
}

void CPALyr::RemoveRequest(uint32_t mmsi) {
  MutexLock lock(mutex_);
  requests_.erase(mmsi);
  results_.erase(mmsi);
}

bool CPALyr::GetRequest(uint32_t mmsi, CpaRequest& out) const {
  MutexLock lock(mutex_);
  const auto it = requests_.find(mmsi);
  if (it == requests_.end()) return false;
  out = it->second;
  return true;
}

void CPALyr::DrawRequests(TargetRegistry& registry, OverlaySink& sink, const ChartViewParams& view,
                          const LayerMetrics& m) {
  std::vector<CpaRequest> requests;
  {
    MutexLock lock(mutex_);
    for (const auto& [mmsi, request] : requests_) requests.push_back(request);
  }
  if (requests.empty()) return;
  CpaShip ownAntenna, own;
  const bool ownKnown = ReadOwn(view, ownAntenna, own);
  for (const CpaRequest& request : requests) {
    CpaShip antenna, target;
    // Without an own position or the target, the card shows no values
    // rather than old ones as current.
    if (!ownKnown || !ReadTarget(registry, view, request.mmsi, antenna, target)) {
      MutexLock lock(mutex_);
      results_.erase(request.mmsi);
      continue;
    }
    // The values between the reported positions, as the card's range is
    // measured, so the CPA of ships not closing is that range; the picture
    // between the hull centres.
    const CpaEntry e = Cpa(antenna, ownAntenna);
    if (request.showCpa != 0 || request.showBcr != 0) DrawRequest(sink, view, m, target, own, request);
    MutexLock lock(mutex_);
    // A request removed during the pass takes no values back; values from a
    // speed or course nobody sent are none, not old ones kept as current.
    if (requests_.count(request.mmsi) == 0) continue;
    if (IsUnsetValue(e.tcpa)) {
      results_.erase(request.mmsi);
    } else {
      results_[request.mmsi] = e;
    }
  }
}

void CPALyr::Draw(Canvas* canvas, Chart* chart, Chart* viewChart) {
  (void)chart;
  if (viewChart == nullptr) return;
  S52Painter painter;
  if (!PrepareSymbolPainter(painter) || painter.colorTable == nullptr) return;
  {
    MutexLock lock(mutex_);
    if (requests_.empty()) return;
  }
  const ChartViewParams& view = *viewChart;
  const RectI viewport = ViewportRect(view);
  painter.Begin(canvas);
  clipper_.SetClipRect(viewport.left, viewport.top, viewport.right, viewport.bottom);
  PainterOverlay sink(painter, nullptr, canvas);
  DrawRequests(g_targetRegistry, sink, view, CurrentLayerMetrics());
  painter.End();
}

}  // namespace Velmar
