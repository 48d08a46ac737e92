/*
 * Draws the AIS targets of a chart view and marks the shallow soundings around the own ship and
 * the picked target. ShipLayer::Draw gathers settings, colours, plans and focused ships into a
 * ShipPass, then chooses by scale between plain dots and full symbols. The full pass copies one
 * target at a time under the registry mutex and draws it unlocked; labels wait until the symbols
 * are out. What is learnt about the picked target returns in ShipPassResult and feeds its shallow
 * check and the docking drawing. Label sizes, area sets and hazards stay in state_ between draws.
 */
#include "layers/ship_layer.h"

#include <algorithm>
#include <cmath>

#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "core/rect_list.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "layers/berth_cache.h"
#include "layers/docking_state.h"
#include "layers/overlay_geometry.h"
#include "layers/overlay_sink.h"
#include "layers/own_ship_view.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_drawing.h"
#include "nav/history_hooks.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/plan_store.h"
#include "nav/ship_symbol.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "nav/track.h"
#include "s52/canvas.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

// A function-local static is constructed on first use, so the source can be set or read whatever
// order other globals are initialised in.
std::function<FocusedShipMap()>& FocusedShipSource() {
  static std::function<FocusedShipMap()> source;
  return source;
}

}  // namespace

// Setting an empty function returns the layer to the FocusedShips store, because Draw tests the
// source before calling it.
void SetFocusedShipSource(std::function<FocusedShipMap()> source) { FocusedShipSource() = std::move(source); }

namespace {

// A rate of turn beyond this in either direction is copied as 0, which leaves out the turn tick.
constexpr int16_t kMaxRot = 1200;
// In mm/s, about half a knot. A target must be faster than this, not just equal to it, to get a
// heading line.
constexpr uint16_t kHeadLineMinSpeed = 257;
// A hull that would be shorter than this on the display is drawn as the fixed-size triangle
// instead.
constexpr double kMinHullMm = 3.0;
constexpr double kWindowMarginM = 500;
// How far a ship may move from the centre of its kept area set before the cell is queried again.
constexpr double kAreaKeepM = 500;

constexpr Color kTargetDay{30, 80, 160, 255}, kTargetDusk{30, 180, 230, 255}, kTargetNight{30, 120, 200, 255};
constexpr Color kTextDay{0, 0, 0, 255}, kTextDusk{160, 200, 160, 255}, kTextNight{138, 150, 138, 255};

float LineWidth(const LayerMetrics& m) { return std::max(1.0f, float(m.Px(0.2))); }

// Whole pixels of a length in millimetres, worked in single precision as the
// display's pixel size is kept, so that 0.5 mm at 0.2 mm a pixel is 3.
int32_t RoundPx(const LayerMetrics& m, float mm) { return RoundHalfAwayI32(mm / m.pixelSizeMm); }

bool BoxInside(const RectI& box, const RectI& v) {
  return box.left >= v.left && box.right <= v.right && box.top >= v.top && box.bottom <= v.bottom;
}

// A box that only touches an edge from outside counts as outside, while one that touches it from
// within still passes BoxInside.
bool BoxWhollyOutside(const RectI& box, const RectI& v) {
  return box.left >= v.right || box.right <= v.left || box.top >= v.bottom || box.bottom <= v.top;
}

bool Inside(const RectI& v, IntPoint p) { return p.x >= v.left && p.x <= v.right && p.y >= v.top && p.y <= v.bottom; }

// Converting a NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and the
// rest is clamped first. For centimetres the limit is about 21,474 km either side of the origin.
int32_t ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(RoundHalfAway(v), -2147483647.0, 2147483647.0));
}

Color WithAlpha(const Color& c, uint8_t a) { return Color(c.r, c.g, c.b, a); }

struct PixelHash {
  size_t operator()(const IntPoint& p) const {
    // Each coordinate goes through uint32_t first; a negative y widened directly would set the
    // upper 32 bits and wipe out x.
    return std::hash<uint64_t>()((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y));
  }
};

// Adapts the ship drawing routines' strokes to the overlay sink.
class SinkStrokes : public StrokeSink {
 public:
  explicit SinkStrokes(OverlaySink& sink) : sink_(sink) {}
  void Polyline(const IntPoint* points, int32_t count, float widthPx, const Color& colour) override {
    sink_.Polyline(points, count, 0, widthPx, colour);
  }

 private:
  OverlaySink& sink_;
};

// Fills a symbol directly when its box is inside the viewport, else clipped
// to it (nothing when the clip is empty).
void FillSymbol(const ShipPass& pass, const IntPoint* points, int32_t n, const RectI& box, const RectI& viewport,
                const Color& colour) {
  // Without a clipper the symbol goes out whole, even when it reaches beyond the viewport.
  if (BoxInside(box, viewport) || pass.clipper == nullptr) {
    pass.sink->FillPolygon(points, n, colour);
    return;
  }
  // Relies on the clip rectangle that DrawShipTargets sets at the start of the pass.
  pass.clipper->ClipRing(points, n);
  const GeometryI& g = pass.clipper->output();
  if (g.pointCount <= 0) return;
  if (g.partCount <= 1) {
    pass.sink->FillPolygon(g.points, g.pointCount, colour);
    return;
  }
  // The parts lie one after another in the point array, so start advances by each size: parts of 5
  // and 4 points begin at 0 and 5.
  int32_t start = 0;
  for (int32_t i = 0; i < g.partCount; ++i) {
    pass.sink->FillPolygon(g.points + start, g.partSizes[i], colour);
    start += g.partSizes[i];
  }
}

// The viewport's world box grown by 500 m on the ground on every side.
RectD WorldWindow(const ChartViewParams& view) {
  const RectI v = ViewportRect(view);
  RectD w = view.ScreenRectToWorld(RectD(v.left, v.top, v.right, v.bottom), false);
  const Mercator& proj = LayerMercator();
  const double a = LayerEllipsoid().a;
  double lon = 0, lat = 0;
  proj.Inverse(w.left, w.top, lon, lat);
  // Mercator stretches ground distances by the equatorial radius over the parallel's radius, so
  // 500 m near 60 degrees is about 1000 world metres. Each corner uses its own latitude because
  // the stretch differs between them.
  const double low = kWindowMarginM * a / proj.ParallelRadius(lat);
  proj.Inverse(w.right, w.bottom, lon, lat);
  const double high = kWindowMarginM * a / proj.ParallelRadius(lat);
  // Near the edge of the world the margin would run past the projection's extent, so the grown box
  // is held within it.
  auto clamp = [](double x) { return std::clamp(x, -kWorldHalfM, kWorldHalfM); };
  return RectD(clamp(w.left - low), clamp(w.top - low), clamp(w.right + high), clamp(w.bottom + high));
}

// One target copied under the registry mutex, with the unusable values
// already replaced.
struct TargetCopy {
  uint32_t mmsi = 0;
  int64_t timeS = 0;
  double latDeg = 0, lonDeg = 0;
  uint16_t speedMmPerS = 0, courseCentiDeg = 0, headingCentiDeg = 0;
  // False where the value above is a stand-in 0 nobody reported: no line is
  // drawn along it.
  bool courseReported = false, headingReported = false;
  int16_t rot = 0;
  uint16_t lengthDm = 0, widthDm = 0, toPortDm = 0, toSternDm = 0, draughtMm = 0;
  uint8_t shipType = 0, dangerous = 0;
  PointD worldM;
  bool picked = false;
  std::string label;            // large scale below 1:50 000 only
  std::vector<IntPoint> track;  // large scale only, screen pixels

  // A zero length or width means there is no hull to measure, and the antenna has to lie within
  // the hull: a length of 1000 dm with 1200 dm to the stern is refused. Offsets of 0 are accepted.
  bool DockingUsable() const { return lengthDm != 0 && widthDm != 0 && toPortDm <= widthDm && toSternDm <= lengthDm; }
};

// kDone means the index is past the last target and ends the loop; kSkip passes over this one
// target only.
enum class CopyResult { kDone, kSkip, kCopied };

// The text chosen in the settings is only the starting point. A planned ship takes its Chinese
// name when it has one and otherwise keeps that text, even if it is also focused. A ship that is
// not planned takes its focused name unless that is empty.
std::string LabelText(const Target& t, const ShipPass& pass) {
  std::string text;
  if (pass.settings.labelType == 1) text = t.name;
  if (pass.settings.labelType == 2) text = t.callSign;
  if (pass.plans != nullptr && pass.plans->mmsis.count(t.mmsi) != 0) {
    auto it = pass.plans->chineseNames.find(t.mmsi);
    if (it != pass.plans->chineseNames.end()) text = it->second;
  } else if (pass.focused != nullptr) {
    auto it = pass.focused->find(t.mmsi);
    if (it != pass.focused->end() && !it->second.name.empty()) text = it->second.name;
  }
  return text;
}

CopyResult CopyTarget(TargetRegistry& registry, size_t i, const RectD& window, const ShipPass& pass, bool large,
                      TargetCopy& c) {
  // The lock covers a single target, so other threads can reach the registry between two targets.
  // The list may change in between, which is why the index is tested again on each call.
  MutexLock lock(registry.mutex);
  if (i >= registry.targets.size()) return CopyResult::kDone;
  const Target& t = *registry.targets[i];
  if (registry.excluded.count(t.mmsi) != 0) return CopyResult::kSkip;
  // Written as a negated range test so that a NaN coordinate is skipped as well.
  if (!(t.x >= window.left && t.x <= window.right && t.y >= window.top && t.y <= window.bottom)) {
    return CopyResult::kSkip;
  }
  c.mmsi = t.mmsi;
  c.timeS = t.time;
  // The registry keeps positions in millionths of a degree: 31230000 is 31.23 degrees.
  c.latDeg = t.lat / 1e6;
  c.lonDeg = t.lon / 1e6;
  c.speedMmPerS = SpeedOrZero(t.sog);
  c.courseReported = CourseSent(t.cog);
  c.headingReported = HeadingSent(t.heading);
  c.courseCentiDeg = CourseOrZero(t.cog);
  // Without a reported heading the symbol is turned by the course, and by 0 when the course is
  // missing too. The two reported flags let the line drawing tell such a 0 from a real one.
  c.headingCentiDeg = c.headingReported ? t.heading : c.courseCentiDeg;
  c.rot = t.rot < -kMaxRot || t.rot > kMaxRot ? 0 : t.rot;
  c.lengthDm = t.length;
  c.widthDm = t.width;
  c.toPortDm = t.left;
  c.toSternDm = t.trail;
  c.draughtMm = t.draught;
  c.shipType = t.shipType;
  c.dangerous = t.dangerous;
  c.worldM = PointD(t.x, t.y);
  c.picked = t.mmsi == registry.pickedMmsi;
  c.label.clear();
  c.track.clear();
  // Medium scale draws neither tracks nor labels, so the copy stops before the costlier parts.
  if (!large) return CopyResult::kCopied;
  if (pass.settings.pastTrack && t.track != nullptr) {
    // The track belongs to the registry's target, so its points are projected while the lock is
    // held and only pixels leave the function.
    for (const TrackPoint& p : t.track->points()) c.track.push_back(pass.view->WorldToScreen(p.x, p.y));
  }
  if (pass.scaleDenominator < kShipLabelScale) c.label = LabelText(t, pass);
  return CopyResult::kCopied;
}

// A plan's colour wins over a focused ship's, and both win over the danger colour. A dangerous
// planned ship is therefore filled in the plan's colour, while its label frame still shows the
// danger colour.
Color TargetColour(const TargetCopy& t, const ShipPass& pass) {
  Color c = t.dangerous == 1 ? pass.colours.danger : pass.colours.target;
  if (pass.plans != nullptr && pass.plans->mmsis.count(t.mmsi) != 0) return pass.plans->defaultColour;
  if (pass.focused != nullptr) {
    auto it = pass.focused->find(t.mmsi);
    if (it != pass.focused->end()) return ColourFromRgbaBytes(it->second.color);
  }
  return c;
}

void FillSnapshot(const TargetCopy& t, PickedTargetSnapshot& s) {
  // Draw tests this flag: without it the target's shallow check gets no ship and releases its area
  // set.
  s.valid = true;
  s.lonDeg = t.lonDeg;
  s.latDeg = t.latDeg;
  s.xM = t.worldM.x;
  s.yM = t.worldM.y;
  s.lengthDm = t.lengthDm;
  s.widthDm = t.widthDm;
  s.toPortDm = t.toPortDm;
  s.toSternDm = t.toSternDm;
  s.headingCentiDeg = t.headingCentiDeg;
  s.draughtMm = t.draughtMm;
}

// The docking distances of the picked target, measured into the picked
// target's docking state.
bool MeasureDocking(const TargetCopy& t) {
  DockingState& d = g_targetDocking;
  // Cleared first, so a target for which nothing is measured leaves no results of an earlier one
  // behind.
  d.results.clear();
  // The berth data of the chart cell under the target is prepared before berths are selected.
  PrepareBerthData(FindChartCellAt(t.worldM.x, t.worldM.y));
  d.SelectBerths(t.lonDeg, t.latDeg, t.worldM.x, t.worldM.y, int32_t(t.mmsi));
  d.speedMmPerS = t.speedMmPerS;
  d.courseDeg = t.courseCentiDeg / 100.0;
  d.courseSent = t.courseReported;
  // The heading may have been taken from the course, so the hull counts as turned when either of
  // the two was reported.
  d.hullTurned = t.headingReported || t.courseReported;
  d.antennaM = t.worldM;
  d.corners = ShipOutlineToMap(t.lonDeg, t.latDeg, t.lengthDm / 10.0, t.widthDm / 10.0, t.toPortDm / 10.0,
                               t.toSternDm / 10.0, t.headingCentiDeg / 100.0);
  // Measure takes no arguments: the speed, course, antenna position and corners must be in the
  // state before it runs.
  d.Measure();
  return !d.results.empty();
}

void HandlePicked(const TargetCopy& t, const ShipPass& pass, ShipPassResult& result) {
  // The measuring changes global state, so it comes last in the condition and runs only for a
  // usable hull with the docking mode on. Otherwise result.docking stays false and Draw does not
  // show the docking state.
  if (t.DockingUsable() && pass.settings.aisDockMode && MeasureDocking(t)) result.docking = true;
  FillSnapshot(t, result.picked);
}

// At medium scale a target is a triangle of fixed size, without hull outline, track, vectors or
// label.
void DrawMediumTarget(const TargetCopy& t, const ShipPass& pass, const RectI& viewport, ShipPassResult& result) {
  if (t.picked) HandlePicked(t, pass, result);
  const PointD s = pass.view->WorldToPixel(t.worldM);
  const double angle = ScreenAngleRad(t.headingCentiDeg / 100.0, pass.view->rotationCentiDeg);
  std::array<IntPoint, 4> tri;
  const RectI box = MakeTargetTriangle(angle, 1.0, s.x, s.y, pass.metrics.pixelSizeMm, tri);
  const Color colour = TargetColour(t, pass);
  FillSymbol(pass, tri.data(), 4, box, viewport,
             WithAlpha(colour, TargetFillAlpha(t.timeS, pass.nowS, pass.settings.deleteTimeS)));
  // The outline keeps the full colour while the fill fades with age, so a target that has not
  // reported for long is still visible.
  pass.sink->PolylineCapJoin(tri.data(), 4, LineWidth(pass.metrics), colour, kPenCapRound, kPenJoinRound);
  if (t.picked) result.selection = box;
}

struct PendingLabel {
  uint8_t dangerous = 0;
  IntPoint anchor;
  std::u16string own;                     // the text, when not kept
  // Points into the pass's cache. Within a pass entries are erased only by BeginLabelPass, which
  // runs before the first label is made.
  ShipLabelCache::Entry* kept = nullptr;  // the kept text and size, or null
  const std::u16string& Text() const { return kept != nullptr ? kept->wide : own; }
};

// The label of the target, its text kept in the pass's cache when there is
// one (converted again only when it changed).
PendingLabel MakeLabel(const TargetCopy& t, IntPoint anchor, const ShipPass& pass) {
  PendingLabel l{t.dangerous, anchor, {}, nullptr};
  ShipLabelCache* cache = pass.labelCache;
  if (cache == nullptr) {
    l.own = ToWide(t.label);
    return l;
  }
  ShipLabelCache::Entry& e = cache->entries[t.mmsi];
  // An empty wide text marks an entry just created by the lookup above. The width of -1 makes
  // DrawLabels measure the new text once and keep the size.
  if (e.text != t.label || e.wide.empty()) {
    e.text = t.label;
    e.wide = ToWide(t.label);
    e.widthPx = -1;
  }
  // Stamps the entry as used, which keeps it from the sweep in BeginLabelPass.
  e.pass = cache->pass;
  l.kept = &e;
  return l;
}

// Starts a pass of the cache: everything goes when the label size changed;
// now and then the entries of targets not labelled for a while go.
void BeginLabelPass(ShipLabelCache& cache, const LayerMetrics& m) {
  constexpr uint64_t kKeepPasses = 64;
  const float points = m.LabelPoints(10);
  // The kept sizes are pixels for one text size and one pixel size, so a change of either makes
  // them all wrong.
  if (cache.points != points || cache.pixelSizeMm != m.pixelSizeMm) {
    cache.entries.clear();
    cache.points = points;
    cache.pixelSizeMm = m.pixelSizeMm;
  }
  ++cache.pass;
  if (cache.pass % kKeepPasses != 0) return;
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    // The sweep runs at passes 64, 128 and so on. At pass 128 an entry last used at 63 is 65
    // passes old and goes; one last used at 64 stays until the next sweep.
    it = cache.pass - it->second.pass > kKeepPasses ? cache.entries.erase(it) : std::next(it);
  }
}

// The heading line with its turn tick, and the course vector with its arrow
// for the picked target.
void DrawVectors(const TargetCopy& t, const ShipPass& pass, PointD ref, double angle, double hullPx,
                 const Color& colour) {
  const LayerMetrics& m = pass.metrics;
  const float w = LineWidth(m);
  OverlaySink& sink = *pass.sink;
  const IntPoint p0 = RoundPixel(ref);
  if (pass.settings.headLine && t.speedMmPerS > kHeadLineMinSpeed && (t.headingReported || t.courseReported)) {
    // The hull's length is added so that the line reaches beyond the outline; for a triangle
    // hullPx is 0 and the line is 10 mm long.
    const double h = m.Px(10) + hullPx;
    // Screen y grows downwards while the angle turns the other way, hence the minus before the
    // sine.
    const IntPoint p1{p0.x + RoundHalfAwayI32(std::cos(angle) * h), p0.y + RoundHalfAwayI32(-std::sin(angle) * h)};
    const IntPoint line[2] = {p0, p1};
    sink.Polyline(line, 2, 0, w, colour);
    if (t.rot != 0) {
      const double tick = m.Px(2);
      // This offset points to starboard. For a ship heading up the screen the angle is 90 degrees
      // and the offset is (tick, 0), so a positive rate of turn puts the tick on the right and a
      // negative one on the left.
      const IntPoint off{RoundHalfAwayI32(std::sin(angle) * tick), RoundHalfAwayI32(std::cos(angle) * tick)};
      const IntPoint q = t.rot > 0 ? IntPoint{p1.x + off.x, p1.y + off.y} : IntPoint{p1.x - off.x, p1.y - off.y};
      const IntPoint tickLine[2] = {q, p1};
      sink.Polyline(tickLine, 2, 0, w, colour);
    }
  }
  const bool tug = t.shipType == 50 || t.shipType == 52;
  // Hiding tug vectors affects the course vector alone; the heading line above has already been
  // drawn. A course nobody reported gets no vector, as its 0 would point north.
  if (!pass.settings.vecLine || (tug && pass.settings.hideTugVectors) || !t.courseReported) return;
  // The product is worked in double, so a long period at high speed cannot overflow: 360 s at 5000
  // mm/s gives 1800 m.
  const double d = pass.settings.vectorPeriodS * double(t.speedMmPerS) / 1000;
  // Starts from the position under the symbol's own reference pixel, so that both ends of the
  // vector belong to the same point.
  const PointD geo = WorldToGeo(pass.view->ScreenToWorld(ref.x, ref.y));
  PointD end = geo;
  LayerEllipsoid().RhumbDirect(geo.y, geo.x, t.courseCentiDeg / 100.0, d, end.y, end.x);
  const PointD e = pass.view->WorldToPixel(GeoToWorld(end.x, end.y));
  const IntPoint line[2] = {p0, RoundPixel(e)};
  sink.Polyline(line, 2, 1, w, colour);
  if (t.picked) {
    std::vector<IntPoint> buffer;
    SinkStrokes strokes(sink);
    DrawCourseArrow(buffer, e.x, e.y, t.courseCentiDeg / 100.0, w, colour, strokes, *pass.view, m);
  }
}

void DrawTrack(const TargetCopy& t, const ShipPass& pass, const RectI& viewport, const Color& colour) {
  if (t.track.empty()) return;
  const float w = LineWidth(pass.metrics);
  pass.sink->PolylineCapJoin(t.track.data(), int32_t(t.track.size()), w, pass.colours.track, kPenCapFlat,
                             kPenJoinRound);
  // Closer in than this scale each recorded position also gets a dot, in the target's colour over
  // the track's line.
  if (!(pass.scaleDenominator < kShipTrackDotScale)) return;
  for (const IntPoint p : t.track) {
    // Dots outside the viewport are dropped one by one; the line above goes out whole, since a
    // segment can cross the view with both ends outside.
    if (Inside(viewport, p)) pass.sink->FillEllipse(RectF{p.x - w, p.y - w, p.x + w, p.y + w}, colour);
  }
}

void DrawLargeTarget(const TargetCopy& t, const ShipPass& pass, const RectI& viewport, ShipPassResult& result,
                     std::vector<PendingLabel>& labels) {
  const LayerMetrics& m = pass.metrics;
  const double angle = ScreenAngleRad(t.headingCentiDeg / 100.0, pass.view->rotationCentiDeg);
  HullOnScreenResult hull;
  HullOnScreen(*pass.view, m.pixelSizeMm, t.headingCentiDeg, t.lengthDm, t.widthDm, t.toPortDm, t.toSternDm, t.latDeg,
               t.worldM, hull);
  // A hull of no pixel length always falls back to the triangle. At 0.25 mm a pixel the 3 mm limit
  // asks for at least 12 pixels.
  const bool outline = hull.lengthPx > 0 && hull.lengthPx * m.pixelSizeMm >= kMinHullMm;
  const PointD ref = hull.centre;
  const Color colour = TargetColour(t, pass);
  const Color fill = WithAlpha(colour, TargetFillAlpha(t.timeS, pass.nowS, pass.settings.deleteTimeS));
  std::array<IntPoint, 8> hullPoints;
  std::array<IntPoint, 4> tri;
  const IntPoint* points = tri.data();
  int32_t n = 4;
  RectI box;
  if (outline) {
    box = MakeShipOutline(ref.x, ref.y, angle, hull.lengthPx, hull.beamPx, hullPoints);
    points = hullPoints.data();
    n = 8;
  } else {
    box = MakeTargetTriangle(angle, 1.0, ref.x, ref.y, m.pixelSizeMm, tri);
  }
  // Only the symbol is left out when it lies off the view. The track and vectors below are still
  // drawn, because they can reach into the view from a ship outside it.
  if (!BoxWhollyOutside(box, viewport)) {
    FillSymbol(pass, points, n, box, viewport, fill);
    pass.sink->PolylineCapJoin(points, n, LineWidth(m), colour, kPenCapRound, kPenJoinRound);
  }
  if (t.picked) result.selection = box;
  DrawTrack(t, pass, viewport, colour);
  if (t.speedMmPerS != 0) DrawVectors(t, pass, ref, angle, outline ? hull.lengthPx : 0, colour);
  // Labels are only collected here. Once kMaxShipLabels are waiting, later targets in registry
  // order get none.
  if (pass.scaleDenominator < kShipLabelScale && pass.settings.labelType != 0 && !t.label.empty() &&
      labels.size() < kMaxShipLabels) {
    labels.push_back(MakeLabel(t, RoundPixel(ref), pass));
  }
  if (t.picked) HandlePicked(t, pass, result);
}

RectI RoundRect(const RectF& r) {
  return RectI{RoundHalfAwayI32(r.left), RoundHalfAwayI32(r.top), RoundHalfAwayI32(r.right),
               RoundHalfAwayI32(r.bottom)};
}

// Places one label above its anchor (one gap, else one and a half), or drops
// it when both places are taken.
bool PlaceLabel(const PendingLabel& l, int32_t tw, int32_t th, int32_t gap, const RectI& viewport,
                const RectList& taken, RectI& rect, IntPoint& leaderEnd) {
  bool found = false;
  // With a gap of 32 pixels the label is tried 32 and then 48 pixels above the anchor. A free
  // place wholly inside the viewport is taken at once; a free one partly outside is remembered and
  // used only if the other does no better.
  for (const int32_t d : {gap, gap + gap / 2}) {
    const RectI c{l.anchor.x, l.anchor.y - th - d, l.anchor.x + tw, l.anchor.y - d};
    if (!taken.IsFree(c)) continue;
    rect = c;
    // The leader rises at 45 degrees unless the text is narrow: with d = 32 a text 100 wide ends
    // it 32 to the right, one 40 wide only 20, below the middle of the text.
    leaderEnd = IntPoint{l.anchor.x + std::min(tw / 2, d), l.anchor.y - d};
    found = true;
    if (BoxInside(c, viewport)) return true;
  }
  return found;
}

size_t DrawLabels(const std::vector<PendingLabel>& labels, const ShipPass& pass, const RectI& viewport) {
  const LayerMetrics& m = pass.metrics;
  OverlaySink& sink = *pass.sink;
  const int32_t gap = RoundPx(m, 8);
  OverlayLabelStyle style;
  style.text = pass.colours.text;
  style.points = m.LabelPoints(10);
  sink.SetLabelStyle(style);
  const Color& text = pass.colours.text;
  // The box is the inverse of the text colour, mostly transparent, so the text stands out in each
  // palette: night text of 138, 150, 138 gives a box of 117, 105, 117.
  const Color boxFill(uint8_t(255 - text.r), uint8_t(255 - text.g), uint8_t(255 - text.b), 100);
  const float thin = std::max(1.0f, float(m.Px(0.12)));
  const int32_t grow = RoundPx(m, 0.5f);
  RectList taken;
  size_t drawn = 0;
  for (const PendingLabel& l : labels) {
    if (pass.aborted && pass.aborted()) break;
    int32_t tw = l.kept != nullptr ? l.kept->widthPx : -1, th = l.kept != nullptr ? l.kept->heightPx : 0;
    // A negative width means not measured yet, either because there is no cache or because the
    // entry is new or its text changed.
    if (tw < 0) {
      const RectI measured = RoundRect(sink.MeasureText(0, 0, l.Text()));
      tw = measured.right - measured.left;
      th = measured.bottom - measured.top;
      if (l.kept != nullptr) {
        l.kept->widthPx = tw;
        l.kept->heightPx = th;
      }
    }
    RectI rect;
    IntPoint leaderEnd;
    if (!PlaceLabel(l, tw, th, gap, viewport, taken, rect, leaderEnd)) continue;
    const Color stroke = l.dangerous == 1 ? pass.colours.danger : pass.colours.target;
    const RectI g{rect.left - grow, rect.top - grow, rect.right + grow, rect.bottom + grow};
    sink.FillRect(RectF{float(g.left), float(g.top), float(g.right), float(g.bottom)}, boxFill);
    const IntPoint frame[4] = {{g.left, g.top}, {g.right, g.top}, {g.right, g.bottom}, {g.left, g.bottom}};
    sink.StrokePath(frame, 4, true, thin, stroke);
    sink.Text(float(rect.left), float(rect.top), l.Text(), 0, 0, 0, 0);
    // Later labels are tested against the text's box without its 0.5 mm border. A dropped label is
    // never added, so it blocks nobody.
    taken.Add(rect);
    const IntPoint leader[2] = {l.anchor, leaderEnd};
    sink.Polyline(leader, 2, 0, thin, stroke);
    ++drawn;
  }
  return drawn;
}

void Corners(OverlaySink& sink, int32_t l, int32_t t, int32_t r, int32_t b, int32_t a, float w, const Color& c) {
  const IntPoint corners[4][3] = {{{l, t + a}, {l, t}, {l + a, t}},
                                  {{r, t + a}, {r, t}, {r - a, t}},
                                  {{r, b - a}, {r, b}, {r - a, b}},
                                  {{l, b - a}, {l, b}, {l + a, b}}};
  for (const auto& corner : corners) sink.PolylineCapJoin(corner, 3, w, c, kPenCapFlat, kPenJoinRound);
}

}  // namespace

// Red is in the lowest byte and alpha in the highest: 0x80102030 gives red 0x30, green 0x20, blue
// 0x10 and alpha 0x80.
Color ColourFromRgbaBytes(uint32_t v) {
  return Color(uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t((v >> 16) & 0xFF), uint8_t(v >> 24));
}

ShipPlanIndex MakeShipPlanIndex(const PlanDocument& doc) {
  ShipPlanIndex index;
  index.defaultColour = doc.defaultColor;
  for (const ShipPlan& item : doc.items) {
    if (item.mmsi == ShipPlan::kNoMmsi) continue;
    index.mmsis.insert(item.mmsi);
    // When several items share an MMSI the last one with a name wins; an item without a name
    // leaves the earlier name in place.
    if (!item.nameZH.empty()) index.chineseNames[item.mmsi] = item.nameZH;
  }
  return index;
}

ShipColours ShipPaletteColours(uint8_t palette, const Color& danger, const Color& track) {
  ShipColours c;
  c.palette = palette;
  c.target = PaletteColours{kTargetDay, kTargetDusk, kTargetNight}.For(palette);
  c.text = PaletteColours{kTextDay, kTextDusk, kTextNight}.For(palette);
  c.danger = danger;
  c.track = track;
  return c;
}

// Loads each setting once, so that one draw uses the same value for its first and last target even
// if the user changes it meanwhile.
ShipSettingsCopy ReadShipSettings() {
  const ShipDisplaySettings& s = g_shipDisplaySettings;
  ShipSettingsCopy c;
  c.headLine = s.otherHeadLine.load() != 0;
  c.vecLine = s.otherVecLine.load() != 0;
  c.pastTrack = s.otherPastTrack.load() != 0;
  c.hideTugVectors = s.hideTugVectors.load() != 0;
  c.aisDockMode = AisDockMode.load() != 0;
  c.vectorPeriodS = s.otherVectorPeriodS.load();
  c.deleteTimeS = s.targetTimeoutS.load();
  c.labelType = s.labelType.load();
  return c;
}

uint8_t TargetFillAlpha(int64_t timeS, int64_t nowS, int32_t deleteTimeS) {
  // A missing time, or one that is not in the past, counts as fresh and gets the full 160.
  if (timeS <= 0 || timeS >= nowS) return 160;
  // Keeps the division below from a zero period; with no positive period a past report has no fill
  // at all.
  if (deleteTimeS <= 0) return 0;
  const double r = double(nowS - timeS) / deleteTimeS;
  if (r >= 1) return 0;
  // The fill fades evenly with age: 300 s into a period of 1200 s r is 0.25 and the alpha is 120.
  return uint8_t(RoundHalfAwayI32((1 - r) * 160));
}

void DrawSelectionBrackets(OverlaySink& sink, const RectI& s, const LayerMetrics& m, const Color& colour) {
  // The edges are added in 64 bits, as the box of a ship far outside the view can have coordinates
  // whose sum overflows 32.
  const int32_t cx = int32_t((int64_t(s.left) + s.right) / 2), cy = int32_t((int64_t(s.top) + s.bottom) / 2);
  const int32_t margin = RoundPx(m, 1.5f);
  // The brackets form a square from the longer side. A box of 40 by 20 pixels with a margin of 6
  // gives h = 26, and arms of 8 because a third of h is more than the margin.
  const int32_t h = std::max(s.right - s.left, s.bottom - s.top) / 2 + margin;
  const int32_t a = std::max(h / 3, margin);
  Corners(sink, cx - h, cy - h, cx + h, cy + h, a, LineWidth(m), colour);
}

void DrawShipTargets(TargetRegistry& registry, const ShipPass& pass, ShipPassResult& result) {
  if (pass.view == nullptr || pass.sink == nullptr) return;
  result = ShipPassResult();
  const RectI viewport = ViewportRect(*pass.view);
  if (pass.clipper != nullptr) pass.clipper->SetClipRect(viewport.left, viewport.top, viewport.right, viewport.bottom);
  const RectD window = WorldWindow(*pass.view);
  // A scale exactly at the limit still counts as large.
  const bool large = !(pass.scaleDenominator > kShipLargeScale);
  if (pass.labelCache != nullptr) BeginLabelPass(*pass.labelCache, pass.metrics);
  std::vector<PendingLabel> labels;
  // One copy serves the whole loop, so its label and track keep their storage. CopyTarget sets or
  // clears each field of a target it accepts, and nothing is left over from the one before.
  TargetCopy t;
  for (size_t i = 0;; ++i) {
    // An aborted pass stops without labels or brackets; the result keeps what was found up to
    // then.
    if (pass.aborted && pass.aborted()) return;
    const CopyResult copied = CopyTarget(registry, i, window, pass, large, t);
    if (copied == CopyResult::kDone) break;
    if (copied == CopyResult::kSkip) continue;
    if (large) {
      DrawLargeTarget(t, pass, viewport, result, labels);
    } else {
      DrawMediumTarget(t, pass, viewport, result);
    }
  }
  // Labels follow the last symbol, so that no later ship is painted over a label box.
  if (large && pass.settings.labelType != 0 && !labels.empty()) result.labelsDrawn = DrawLabels(labels, pass, viewport);
  // An empty box means that no picked target was drawn. The brackets come last, on top of symbols
  // and labels.
  if (!(result.selection == RectI{}))
    DrawSelectionBrackets(*pass.sink, result.selection, pass.metrics, pass.colours.danger);
}

void DrawShipOverview(TargetRegistry& registry, const ShipPass& pass) {
  if (pass.view == nullptr || pass.sink == nullptr) return;
  const RectI viewport = ViewportRect(*pass.view);
  // Keyed by pixel, so ships that fall on the same pixel become one dot. Among focused ships on
  // one pixel the last one read sets the colour.
  std::unordered_set<IntPoint, PixelHash> plain, planned;
  std::unordered_map<IntPoint, Color, PixelHash> focused;
  bool pickedFound = false;
  IntPoint picked;
  {
    // The short records are read in one go under the lock, and the drawing starts only after it is
    // released.
    MutexLock lock(registry.mutex);
    for (const auto& record : registry.compacts) {
      const IntPoint p = pass.view->WorldToScreen(record->x, record->y);
      if (!Inside(viewport, p)) continue;
      if (!pickedFound && record->mmsi == registry.pickedMmsi) {
        pickedFound = true;
        picked = p;
      }
      // Planned ships come before focused ones. Without a focused map the next branch holds a
      // default iterator, and the null test there keeps it from being compared.
      if (pass.plans != nullptr && pass.plans->mmsis.count(record->mmsi) != 0) {
        planned.insert(p);
      } else if (auto it = pass.focused ? pass.focused->find(record->mmsi) : FocusedShipMap::const_iterator();
                 pass.focused != nullptr && it != pass.focused->end()) {
        focused[p] = ColourFromRgbaBytes(it->second.color);
      } else {
        plain.insert(p);
      }
    }
  }
  if (plain.empty() && planned.empty() && focused.empty()) return;
  // The dots of one colour go out as one path.
  const float q = float(pass.metrics.Px(0.38));
  std::vector<IntPoint> dots;
  const auto fill = [&](const Color& colour) {
    // Abort is tested before each batch of dots rather than for each ship.
    if (!dots.empty() && !(pass.aborted && pass.aborted()))
      pass.sink->FillDots(dots.data(), int32_t(dots.size()), q, colour);
    dots.clear();
  };
  dots.assign(plain.begin(), plain.end());
  fill(pass.colours.target);
  dots.assign(planned.begin(), planned.end());
  // Without plans the planned set is empty and fill sends nothing, so the default colour is never
  // seen.
  fill(pass.plans != nullptr ? pass.plans->defaultColour : Color());
  for (const auto& [p, c] : focused) {
    dots.push_back(p);
    // Each focused ship may have its own colour, so these dots go out singly.
    fill(c);
  }
  if (!pickedFound) return;
  // The brackets have a fixed size here, 3.2 mm from the dot to each side, since there is no
  // symbol box to follow.
  const int32_t c = RoundPx(pass.metrics, 3.2f), a = RoundPx(pass.metrics, 1.8f);
  Corners(*pass.sink, picked.x - c, picked.y - c, picked.x + c, picked.y + c, a, 2 * LineWidth(pass.metrics),
          pass.colours.danger);
}

void DrawShips(TargetRegistry& registry, const ShipPass& pass, ShipPassResult& result) {
  if (pass.scaleDenominator > kShipOverviewScale) {
    // The overview fills no result, so one left from an earlier pass is cleared.
    result = ShipPassResult();
    DrawShipOverview(registry, pass);
    return;
  }
  DrawShipTargets(registry, pass, result);
}

// Shallow water ---------------------------------------------------------------

std::array<IntPoint, 4> ShipOutlineToGrid(double lonDeg, double latDeg, double lengthM, double widthM, double toPortM,
                                          double toSternM, double headingDeg, double rangeM) {
  // The range is added on all four sides, and the offsets grow by it once so that the antenna
  // stays where it is. A hull of 100 by 20 m with a range of 50 m becomes 200 by 120 m, and 30 m
  // to the stern becomes 80 m.
  const std::array<PointD, 4> m = ShipOutlineToMap(lonDeg, latDeg, lengthM + 2 * rangeM, widthM + 2 * rangeM,
                                                   toPortM + rangeM, toSternM + rangeM, headingDeg);
  std::array<IntPoint, 4> out;
  // World metres become centimetres, the unit in which the soundings are compared.
  for (size_t i = 0; i < 4; ++i) out[i] = IntPoint{ClampToInt(m[i].x * 100), ClampToInt(m[i].y * 100)};
  return out;
}

void FindHazardPoints(const std::array<IntPoint, 4>& outline, const AreaFeatureSet& set, double xM, double yM,
                      double depthLimitM, std::vector<IntPoint>& out) {
  const IntPoint g{ClampToInt(xM * 100), ClampToInt(yM * 100)};
  // A cell that states no divisor gives its depths in metres.
  const float divisor = set.depthDivisor == 0 ? 1.0f : float(set.depthDivisor);
  const size_t edges = set.segments.size() / 2;
  // Soundings are triples of x, y and depth; the bound leaves out an incomplete triple at the end.
  for (size_t i = 0; i + 2 < set.soundings.size(); i += 3) {
    const IntPoint p{set.soundings[i], set.soundings[i + 1]};
    // The cheap depth test comes first and the walk over the segments last. With a divisor of 10 a
    // stored 85 is 8.5 m and passes a limit of 9 m.
    if (!(float(set.soundings[i + 2]) / divisor <= float(depthLimitM))) continue;
    if (!PointInPolygon(outline.data(), 4, p.x, p.y)) continue;
    bool hidden = false;
    for (size_t e = 0; e < edges && !hidden; ++e) {
      // A sounding is dropped when a segment of the set crosses the straight line from the ship to
      // it; the loop stops at the first such segment.
      hidden = SegmentIntersection(g, p, set.segments[2 * e], set.segments[2 * e + 1]) != 0;
    }
    if (!hidden) out.push_back(p);
  }
}

void UpdateAreaCache(std::unique_ptr<AreaFeatureSet>& slot, double lonDeg, double latDeg, double xM, double yM) {
  // The negated range test also catches a NaN position, for which the set is released.
  if (!(latDeg >= -90 && latDeg <= 90 && lonDeg >= -180 && lonDeg <= 180)) {
    slot.reset();
    return;
  }
  const CellEntry* cell = FindChartCellAt(xM, yM);
  if (cell == nullptr) {
    slot.reset();
    return;
  }
  if (slot != nullptr && slot->cell == cell) {
    double course = 0, distance = 0;
    // The distance is taken from the position kept in the set, not from the last draw, so slow
    // movement adds up until 500 m are passed. If the distance cannot be computed, the set is read
    // again.
    if (LayerEllipsoid().RhumbInverse(slot->latDeg, slot->lonDeg, latDeg, lonDeg, course, distance) &&
        distance <= kAreaKeepM) {
      return;
    }
  }
  // Releases the old set before the query, so that the two are never held together. The new one
  // may be null, which RunShallowCheck tests for.
  slot.reset();
  slot = QueryCellFeaturesAround(cell, lonDeg, latDeg);
}

void DrawPointMarks(const std::vector<IntPoint>& pointsCm, const ChartViewParams& view, OverlaySink& sink,
                    const LayerMetrics& m, const Color& colour) {
  const float r = float(m.Px(0.8));
  for (const IntPoint p : pointsCm) {
    // The points are in centimetres, as FindHazardPoints stores them, and the view takes metres.
    const PointD s = view.WorldToPixel(PointD(p.x / 100.0, p.y / 100.0));
    sink.FillEllipse(RectF{float(s.x) - r, float(s.y) - r, float(s.x) + r, float(s.y) + r}, colour);
  }
}

// The same hull rule as DockingUsable with a position range added. The draught is not tested: at 0
// the limit is the margin alone.
bool ShallowShip::Usable() const {
  return latDeg >= -90 && latDeg <= 90 && lonDeg >= -180 && lonDeg <= 180 && lengthDm != 0 && widthDm != 0 &&
         toPortDm <= widthDm && toSternDm <= lengthDm;
}

void RunShallowCheck(std::unique_ptr<AreaFeatureSet>& cache, const ShallowShip* ship,
                     const SoundingCheckSettings& settings, std::vector<IntPoint>& hazards) {
  // Cleared before the early returns, so a switched-off alert or an unusable ship leaves no old
  // marks to draw.
  hazards.clear();
  if (!settings.alert || ship == nullptr || !ship->Usable()) {
    cache.reset();
    return;
  }
  UpdateAreaCache(cache, ship->lonDeg, ship->latDeg, ship->xM, ship->yM);
  if (cache == nullptr) return;
  const auto outline =
      ShipOutlineToGrid(ship->lonDeg, ship->latDeg, ship->lengthDm / 10.0, ship->widthDm / 10.0, ship->toPortDm / 10.0,
                        ship->toSternDm / 10.0, ship->headingCentiDeg / 100.0, settings.rangeM);
  // In single precision like the soundings, so that a sounding at exactly
  // draught plus margin counts.
  const float limitM = float(ship->draughtMm) / 1000.0f + settings.depthMarginCm / 100.0f;
  // A draught of 8500 mm with a margin of 50 cm gives a limit of 9 m. The float widens to double
  // for the call and is narrowed back there without loss.
  FindHazardPoints(outline, *cache, ship->xM, ship->yM, limitM, hazards);
}

Color HazardColour(bool own, uint8_t palette) {
  const uint8_t v = palette == 1 ? 128 : palette == 2 ? 64 : 255;
  // Red marks belong to the own ship and green ones to the picked target; dimmer palettes lower
  // the one channel used.
  return own ? Color(v, 0, 0, 80) : Color(0, v, 0, 80);
}

bool ReadOwnShallowShip(ShallowShip& ship) {
  const bool manual = g_ownShip.manualDimensions.load() != 0;
  MutexLock lock(g_ownShip.mutex);
  // Without an AIS position the caller passes no ship on, which clears the hazards and frees the
  // area set.
  if (g_ownShip.state.load() != OwnShip::kFromAis) return false;
  // The record is read by its full name: the thread-safety analysis loses
  // the mutex through a reference.
  ship.xM = g_ownShip.record.x;
  ship.yM = g_ownShip.record.y;
  ship.latDeg = g_ownShip.record.lat / 1e6;
  ship.lonDeg = g_ownShip.record.lon / 1e6;
  const uint16_t heading = g_ownShip.record.heading, course = g_ownShip.record.cog;
  ship.headingCentiDeg = HeadingSent(heading) ? heading : CourseOrZero(course);
  // The four dimensions come from one source together, because the antenna offsets only make sense
  // with the length and width they were given for. The draught below is chosen separately.
  const bool reported = !manual && g_ownShip.record.length != 0 && g_ownShip.record.width != 0;
  ship.lengthDm = reported ? g_ownShip.record.length : g_ownShip.lengthDm;
  ship.widthDm = reported ? g_ownShip.record.width : g_ownShip.beamDm;
  ship.toPortDm = reported ? g_ownShip.record.left : g_ownShip.toPortDm;
  ship.toSternDm = reported ? g_ownShip.record.trail : g_ownShip.toSternDm;
  ship.draughtMm = !manual && g_ownShip.record.draught != 0 ? g_ownShip.record.draught : g_ownShip.draughtMm;
  return true;
}

void PreloadOwnBerths() {
  PointD worldM;
  {
    MutexLock lock(g_ownShip.mutex);
    const int32_t lat = g_ownShip.record.lat, lon = g_ownShip.record.lon;
    // The limits are in millionths of a degree, so 90000000 is 90 degrees; a position out of range
    // has no cell to prepare.
    if (lat < -90000000 || lat > 90000000 || lon < -180000000 || lon > 180000000) return;
    worldM = PointD(g_ownShip.record.x, g_ownShip.record.y);
  }
  // Runs after the lock is released, so preparing berths does not hold up threads that need the
  // own ship's record.
  PrepareBerthData(FindChartCellAt(worldM.x, worldM.y));
}

// The layer ----------------------------------------------------------------------

namespace {

ShallowShip SnapshotShip(const PickedTargetSnapshot& s) {
  ShallowShip ship;
  ship.lonDeg = s.lonDeg;
  ship.latDeg = s.latDeg;
  ship.xM = s.xM;
  ship.yM = s.yM;
  ship.lengthDm = s.lengthDm;
  ship.widthDm = s.widthDm;
  ship.toPortDm = s.toPortDm;
  ship.toSternDm = s.toSternDm;
  ship.headingCentiDeg = s.headingCentiDeg;
  ship.draughtMm = s.draughtMm;
  return ship;
}

}  // namespace

void ShipLayer::FreeCaches() {
  // Drops the kept labels, area sets, hazards and picked snapshot together; the next Draw builds
  // what it needs again.
  state_ = ShipLayerState();
  clipped_ = GeometryI();
}

void ShipLayer::Draw(Canvas* canvas, Chart* chart, Chart* viewChart) {
  (void)chart;
  if (hidden.load() != 0 || viewChart == nullptr) return;
  S52Painter* painter = GlobalSymbolPainter();
  LabelPainter* label = DefaultLabelPainter();
  if (painter == nullptr || painter->colorTable == nullptr || label == nullptr) return;
  const ChartViewParams& view = *viewChart;
  ShipSettingsCopy settings = ReadShipSettings();
  if (OwnDockMode.load() != 0 && g_ownShip.state.load() == OwnShip::kFromAis) PreloadOwnBerths();

  ShipPass pass;
  pass.view = &view;
  pass.metrics = CurrentLayerMetrics();
  pass.settings = settings;
  pass.clipper = &clipper_;
  const ColorTable* table = painter->colorTable;
  pass.colours = ShipPaletteColours(table->paletteId, TokenColour(table, "DNGHL"), TokenColour(table, "SYTRK"));
  pass.nowS = History::Now();
  pass.aborted = [] { return IsRenderAborted(); };
  pass.labelCache = &state_.labels;
  pass.scaleDenominator = view.ScaleDenominatorAt(0, 0, pass.metrics.pixelSizeMm, LayerMercator());
  const RectI viewport = ViewportRect(view);

  painter->Begin(canvas);
  painter->clip = PainterClipRange{viewport.left, viewport.top, viewport.right, viewport.bottom};
  PainterOverlay sink(*painter, label, canvas);
  pass.sink = &sink;

  ShallowShip own;
  const bool ownRead = ReadOwnShallowShip(own);
  // Runs before the targets, so that ship symbols are painted over the own ship's hazard marks.
  RunShallowCheck(state_.ownArea, ownRead ? &own : nullptr, g_soundingSettings.Own(), state_.ownHazards);
  if (!state_.ownHazards.empty()) {
    DrawPointMarks(state_.ownHazards, view, sink, pass.metrics, HazardColour(true, table->paletteId));
  }

  const ShipPlanIndex plans = MakeShipPlanIndex(GetSpaceDocument());
  FocusedShipMap focused = FocusedShipSource() ? FocusedShipSource()() : FocusedShips::Instance().CopyShips();
  // The map lives in the layer's state because the pass only holds a pointer to it; the previous
  // map is freed when Draw returns.
  state_.focused.swap(focused);
  pass.plans = &plans;
  pass.focused = &state_.focused;

  if (pass.scaleDenominator > kShipOverviewScale) {
    // The overview copies no picked target, so the snapshot and hazards of an earlier, closer view
    // must not linger.
    state_.picked = PickedTargetSnapshot();
    state_.targetHazards.clear();
    DrawShipOverview(g_targetRegistry, pass);
    painter->End();
    return;
  }
  const bool labels = pass.scaleDenominator < kShipLabelScale && settings.labelType != 0;
  // The label painter is bound only when this pass can draw labels, and unbound right after it.
  if (labels) {
    label->Bind(canvas);
    label->halo = false;
  }
  ShipPassResult result;
  DrawShipTargets(g_targetRegistry, pass, result);
  if (labels) label->Bind(nullptr);
  state_.picked = result.picked;
  const ShallowShip picked = SnapshotShip(result.picked);
  // Has to follow the pass, since the picked target is known only then. Its marks therefore lie
  // above the symbols.
  RunShallowCheck(state_.targetArea, result.picked.valid ? &picked : nullptr, g_soundingSettings.Ais(),
                  state_.targetHazards);
  if (!state_.targetHazards.empty()) {
    DrawPointMarks(state_.targetHazards, view, sink, pass.metrics, HazardColour(false, table->paletteId));
  }
  if (result.docking) {
    // Bound again for the docking figures, which are drawn even when ship labels are switched off.
    label->Bind(canvas);
    g_targetDocking.Draw(view, *painter, *label);
    label->Bind(nullptr);
  }
  painter->End();
}

}  // namespace Velmar
