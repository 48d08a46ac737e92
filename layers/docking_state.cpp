/*
 * Measures how far a ship's hull lies from the berths around it and draws these distances as lines
 * with boxed labels. Berth segments near the ship are copied from the shared berth cache into the
 * state; the measuring step then works on that copy and fills the results that the drawing step
 * reads. Candidates are compared by planar distance in the projected world plane, while the
 * distances reported are rhumb-line metres on the layer ellipsoid. Segments hold integer world
 * centimetres and points hold world metres. The caller must write speed, course and corners before
 * measuring, since selection does not set them.
 */
#include "layers/docking_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/feature_geometry.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "core/rect_list.h"
#include "core/rounding.h"
#include "layers/berth_cache.h"
#include "layers/layer_conventions.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"

namespace Velmar {

DockingState g_ownDocking;
DockingState g_targetDocking;

namespace {

constexpr double kReselectM = 500;
// Must exceed kReselectM plus the one nautical mile measured. After a move of 500 m a kept
// selection still reaches 2500 m, which leaves 648 m beyond 1852 m for the hull's own extent.
constexpr double kSelectRadiusM = 3000;
constexpr double kMaxCornerM = kMetresPerNm;
constexpr double kAheadRayM = kMetresPerNm;
constexpr double kMaxLabelTimeS = 1800;
constexpr int kMaxLabelShifts = 1000;

double RhumbDistance(PointD aGeo, PointD bGeo) {
  double course = 0, distance = 0;
  LayerEllipsoid().RhumbInverse(aGeo.y, aGeo.x, bGeo.y, bGeo.x, course, distance);
  return distance;
}

// Moves a position (x longitude, y latitude) along a rhumb line; a leg of 0 m
// or less leaves it where it is.
PointD Leg(PointD geo, double courseDeg, double distanceM) {
  // Written as a negation so that a NaN distance also leaves the position unchanged.
  if (!(distanceM > 0)) return geo;
  PointD out = geo;
  LayerEllipsoid().RhumbDirect(geo.y, geo.x, NormalizeDegrees(courseDeg), distanceM, out.y, out.x);
  return out;
}

// Mercator northing grows without bound towards the poles, so the latitude is limited before
// projecting.
PointD ClampedWorld(PointD geo) {
  return GeoToWorld(std::clamp(geo.x, -180.0, 180.0), std::clamp(geo.y, -kMercatorMaxLatDeg, kMercatorMaxLatDeg));
}

PointD SegmentEnd(const std::vector<int32_t>& s, size_t i, int end) {
  return PointD(s[i + 2 * end] / 100.0, s[i + 2 * end + 1] / 100.0);
}

// The corner result of the nearer of two corners (the second on a tie).
std::optional<DockingDistance> NearerCorner(const DockingState& state, int first, int second) {
  // NearestBerthPoint is empty only when no segment is selected, so both corners have a result or
  // neither has.
  const auto a = state.NearestBerthPoint(state.corners[first]);
  const auto b = state.NearestBerthPoint(state.corners[second]);
  if (!a || !b) return std::nullopt;
  const bool useFirst = a->distanceM < b->distanceM;
  const BerthPoint& p = useFirst ? *a : *b;
  const int corner = useFirst ? first : second;
  return DockingDistance{0, state.corners[corner], p.pointM, p.distanceM, corner};
}

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

RectI RoundRect(const RectF& r) {
  return RectI{RoundHalfAwayI32(r.left), RoundHalfAwayI32(r.top), RoundHalfAwayI32(r.right),
               RoundHalfAwayI32(r.bottom)};
}

}  // namespace

// With heading 0, length 100, beam 20, toPortM 5 and toSternM 30, the stern lies 30 m south of the
// antenna and the bow 70 m north, with the port side 5 m west and the starboard side 15 m east.
std::array<PointD, 4> ShipOutlineToMap(double lonDeg, double latDeg, double lengthM, double beamM, double toPortM,
                                       double toSternM, double headingDeg) {
  const PointD antenna(lonDeg, latDeg);
  const PointD stern = Leg(antenna, headingDeg - 180, toSternM);
  const PointD bow = Leg(antenna, headingDeg, lengthM - toSternM);
  const double toStarboardM = beamM - toPortM;
  return {ClampedWorld(Leg(stern, headingDeg - 90, toPortM)), ClampedWorld(Leg(stern, headingDeg + 90, toStarboardM)),
          ClampedWorld(Leg(bow, headingDeg + 90, toStarboardM)), ClampedWorld(Leg(bow, headingDeg - 90, toPortM))};
}

// The null cell never matches the non-null one SelectBerths compares it with, so the next valid
// position selects afresh. Old results stay until Measure clears them.
void DockingState::Forget() {
  segments.clear();
  owner = kNoOwner;
  cachedLonDeg = kUnsetValue;
  cachedLatDeg = kUnsetValue;
  cell = nullptr;
}

bool DockingState::CachedPositionValid() const {
  return cachedLatDeg >= -90 && cachedLatDeg <= 90 && cachedLonDeg >= -180 && cachedLonDeg <= 180;
}

void DockingState::SelectBerths(double lonDeg, double latDeg, double xM, double yM, int32_t newOwner) {
  const bool validPosition = latDeg >= -90 && latDeg <= 90 && lonDeg >= -180 && lonDeg <= 180;
  const CellEntry* here = validPosition ? FindChartCellAt(xM, yM) : nullptr;
  if (!here) {
    Forget();
    return;
  }
  // The distance is taken from where the selection was made, not from the last pass, so slow drift
  // adds up: two moves of 300 m the same way make 600 m and force a new selection.
  if (here == cell && CachedPositionValid() && owner == newOwner &&
      RhumbDistance(PointD(cachedLonDeg, cachedLatDeg), PointD(lonDeg, latDeg)) <= kReselectM) {
    return;
  }
  Forget();
  // The state is already forgotten here, so a failed Acquire leaves no cell recorded and the next
  // pass tries again. After a success, control must reach the Release below; do not return in
  // between.
  BerthData* set = g_berthCache.Acquire(here);
  if (!set) return;  // built on a later pass
  owner = newOwner;
  cachedLonDeg = lonDeg;
  cachedLatDeg = latDeg;
  cell = here;

  const Mercator& proj = LayerMercator();
  // Mercator stretches lengths away from the equator, and this factor turns them back into ground
  // metres. At latitude 60 it is about 0.5, so a segment 5000 world metres away counts as about
  // 2500 m and is kept.
  const double k = proj.ParallelRadius(latDeg) / proj.a;
  const PointD p(xM, yM);
  size_t start = 0;
  for (const int32_t size : set->partSizes) {
    const size_t begin = start;
    // Advances before the checks, so a skipped part still moves the start of the next one. A
    // negative size counts as zero.
    start += size_t(std::max(size, 0));
    if (size < 2 || start > set->points.size()) continue;
    // Joins neighbouring points within one part, so four points give three segments and no segment
    // links two parts.
    for (size_t i = begin; i + 1 < start; ++i) {
      const IntPoint a = set->points[i], b = set->points[i + 1];
      if (k * PointSegmentDistanceD(p, PointD(a.x / 100.0, a.y / 100.0), PointD(b.x / 100.0, b.y / 100.0)) >=
          kSelectRadiusM) {
        continue;
      }
      segments.insert(segments.end(), {a.x, a.y, b.x, b.y});
    }
  }
  g_berthCache.Release(set);
}

std::optional<BerthPoint> DockingState::NearestBerthPoint(PointD worldM) const {
  if (segments.size() < 4) return std::nullopt;
  PointD best;
  double bestPlanar = 0;
  for (size_t i = 0; i + 3 < segments.size(); i += 4) {
    const PointD a = SegmentEnd(segments, i, 0), b = SegmentEnd(segments, i, 1);
    double signedDistance = 0;
    PointD foot;
    // A negative code means the nearest point is the start, a positive one the end, and zero the
    // foot of the perpendicular.
    const int code = DistanceToSegment(worldM, a, b, signedDistance, foot);
    const PointD nearest = code < 0 ? a : code > 0 ? b : foot;
    const double d = code == 0 ? std::fabs(signedDistance) : std::hypot(worldM.x - nearest.x, worldM.y - nearest.y);
    if (i == 0 || d < bestPlanar) {
      bestPlanar = d;
      best = nearest;
    }
  }
  return BerthPoint{best, RhumbDistance(WorldToGeo(worldM), WorldToGeo(best))};
}

std::optional<BerthPoint> DockingState::DistanceAhead(PointD startM, double course) const {
  const PointD startGeo = WorldToGeo(startM);
  PointD endGeo = startGeo;
  LayerEllipsoid().RhumbDirect(startGeo.y, startGeo.x, NormalizeDegrees(course), kAheadRayM, endGeo.y, endGeo.x);
  // A rhumb line is straight in Mercator, so the whole ray can be tested as one planar segment.
  const PointD endM = GeoToWorld(endGeo.x, endGeo.y);
  IntPoint r0, r1;
  ToWorldInt(startM.x, startM.y, r0.x, r0.y);
  ToWorldInt(endM.x, endM.y, r1.x, r1.y);

  std::optional<PointD> nearest;
  double nearestPlanar = 0;
  for (size_t i = 0; i + 3 < segments.size(); i += 4) {
    const IntPoint s0{segments[i], segments[i + 1]}, s1{segments[i + 2], segments[i + 3]};
    if (SegmentIntersection(r0, r1, s0, s1) != 1) continue;
    const PointD q = SegmentEnd(segments, i, 0), qEnd = SegmentEnd(segments, i, 1);
    const double rx = endM.x - startM.x, ry = endM.y - startM.y;
    const double sx = qEnd.x - q.x, sy = qEnd.y - q.y;
    // Solves start + t * r on the segment's line. For a ray (0,0) to (100,0) and a segment
    // (40,-10) to (40,10), det is 2000 and t is 800 / 2000 = 0.4, giving the crossing (40,0). A
    // det near zero means parallel lines and would make the division meaningless.
    const double det = rx * sy - ry * sx;
    if (std::fabs(det) <= 1e-6) continue;
    const double t = ((q.x - startM.x) * sy - (q.y - startM.y) * sx) / det;
    const PointD crossing(startM.x + t * rx, startM.y + t * ry);
    const double planar = std::hypot(crossing.x - startM.x, crossing.y - startM.y);
    if (!nearest || planar < nearestPlanar) {
      nearest = crossing;
      nearestPlanar = planar;
    }
  }
  if (!nearest) return std::nullopt;
  return BerthPoint{*nearest, RhumbDistance(startGeo, WorldToGeo(*nearest))};
}

void DockingState::Measure() {
  results.clear();
  if (segments.empty()) return;
  if (!hullTurned) {
    const auto p = NearestBerthPoint(antennaM);
    if (p && p->distanceM <= kMaxCornerM) {
      results.push_back(DockingDistance{0, antennaM, p->pointM, p->distanceM, DockingDistance::kAntenna});
    }
    return;
  }
  const auto stern = NearerCorner(*this, 0, 1);
  const auto bow = NearerCorner(*this, 2, 3);
  if (!stern || !bow) return;
  // One end within range keeps both: with the stern at 2000 m and the bow at 1800 m, both are
  // reported.
  if (std::min(stern->distanceM, bow->distanceM) > kMaxCornerM) return;
  if (speedMmPerS != 0 && courseSent) {
    const PointD bowMid((corners[2].x + corners[3].x) / 2, (corners[2].y + corners[3].y) / 2);
    if (const auto ahead = DistanceAhead(bowMid, courseDeg)) {
      // The order of results matters to Draw, where earlier labels keep their place and later ones
      // move down.
      results.push_back(DockingDistance{1, bowMid, ahead->pointM, ahead->distanceM, 0});
    }
  }
  results.push_back(*stern);
  results.push_back(*bow);
}

RectI StackedLabelBox(const RectList& placed, const RectF& box, float stepPx, float& shiftPx) {
  shiftPx = 0;
  RectI rounded = RoundRect(box);
  // Each shift is counted from the original box, so rounding does not build up. The limit ends the
  // search, and the box returned then may still overlap.
  for (int k = 1; k <= kMaxLabelShifts && !placed.IsFree(rounded); ++k) {
    shiftPx = float(k) * stepPx;
    rounded = RoundRect(RectF{box.left, box.top + shiftPx, box.right, box.bottom + shiftPx});
  }
  return rounded;
}

std::string DockingLabelText(const DockingDistance& result, uint16_t speedMmPerS) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1fm", result.distanceM);
  std::string label = text;
  if (!result.ahead || speedMmPerS == 0) return label;
  // Speed is in millimetres per second, hence the factor 1000: 90 m at 1000 mm/s takes 90 s and
  // reads "90.0m,1.5min".
  const double t = result.distanceM * 1000 / speedMmPerS;
  if (!(t <= kMaxLabelTimeS)) return label;
  const int64_t n = RoundHalfAwayI64(t);
  // Tests the rounded value, so 59.6 s becomes "1.0min" and never "60s".
  if (n < 60) {
    std::snprintf(text, sizeof text, ",%llds", static_cast<long long>(n));
  } else {
    std::snprintf(text, sizeof text, ",%.1fmin", t / 60);
  }
  return label + text;
}

void DockingState::Draw(const ChartViewParams& view, S52Painter& painter, LabelPainter& labels) const {
  const ColorTable* table = painter.colorTable;
  if (!table) return;
  const LayerMetrics m = CurrentLayerMetrics();
  const bool day = table->paletteId == 0;
  const Color bowColour = TokenColour(table, "DNGHL");
  const Color sternColour = TokenColour(table, "CHCOR");
  const Color aheadColour = TokenColour(table, day ? "CHMGD" : "CHMGF");
  const Color textColour = TokenColour(table, "CHWHT");

  if (!labels.canvas) labels.Bind(painter.canvas);
  labels.halo = false;
  labels.textColor = textColour;
  labels.SetScale(m.pixelSizeMm);
  labels.SetFont(u"", m.LabelPoints(10), false, false);
  const float w = std::max(1.0f, float(m.Px(0.2)));

  RectList placed;
  for (const DockingDistance& r : results) {
    const IntPoint p0 = view.WorldToScreen(r.from.x, r.from.y);
    const IntPoint p1 = view.WorldToScreen(r.to.x, r.to.y);
    // The antenna's corner value of -1 also passes the stern test and takes the stern colour.
    const Color& c = r.ahead ? aheadColour : r.corner <= 1 ? sternColour : bowColour;
    const IntPoint line[2] = {p0, p1};
    painter.DrawPolyline(line, 2, 0, w, c);

    const std::u16string text = Ascii16(DockingLabelText(r, speedMmPerS));
    const int hAlign = p1.x >= p0.x ? 0 : 2;
    const int vAlign = p1.y >= p0.y ? 0 : 1;
    const RectF textRect = labels.MeasureText(float(p1.x), float(p1.y), text, hAlign, vAlign, 0, 0);
    const float grow = 1.5f * w;
    const RectF box{textRect.left - grow, textRect.top - grow, textRect.right + grow, textRect.bottom + grow};
    float shift = 0;
    const RectI boxI = StackedLabelBox(placed, box, 3 * w, shift);
    placed.Add(boxI);
    const IntPoint ring[5] = {{boxI.left, boxI.top},
                              {boxI.right, boxI.top},
                              {boxI.right, boxI.bottom},
                              {boxI.left, boxI.bottom},
                              {boxI.left, boxI.top}};
    painter.FillPolygon(ring, 5, c);
    // Draws from the measured corner plus the shift, not from p1, so the text follows its box. It
    // must come after the fill, which would cover it.
    labels.DrawText(textRect.left, textRect.top + shift, text, 0, 0, 0, 0);
  }
}

}  // namespace Velmar
