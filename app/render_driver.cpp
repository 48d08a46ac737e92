/*
 * Runs the main chart once per window paint and holds the operations around it: following the own
 * ship, zooming, setting the pixel size and reading scale and centre. DriveMainChart creates the
 * layers or follows a resize, paints, publishes the view and then runs the follow step of the
 * current motion mode, so a follow move shows only in a later frame. Helpers compute on a snapshot
 * of the view and send changes back through the chart, so a snapshot is stale after a pan. Own
 * ship, route stores and target registry are read under their own mutexes.
 */
#include "app/render_driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/chart_ui_state.h"
#include "app/map_tip_container.h"
#include "app/target_view_request.h"
#include "nav/nav_projection.h"
#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "layers/map_tips_layer.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "view/chart.h"

namespace Velmar {
namespace {

// The map-tip layer draws the leader lines of the cards the root group
// holds.
void HandRootToMapTips(TrackingLayer& layer, uiRoot* root) {
  auto* tips = dynamic_cast<PPU::MapTipsLayer*>(&layer);
  if (!tips) return;
  static RootMapTipContainer container;
  container.SetRoot(root);
  // The container is static because the layer keeps this pointer after the function returns;
  // another call replaces only its root.
  tips->tips = &container;
}

std::function<void(TrackingLayer&, uiRoot*)>& MapTipsReceiver() {
  static std::function<void(TrackingLayer&, uiRoot*)> receiver = HandRootToMapTips;
  return receiver;
}

// The leg ahead on a store's selected route; false without one.
bool SelectedLegCourse(RouteStore& store, int32_t& centiDeg) {
  std::vector<double> courses;
  int32_t ahead = -1;
  {
    // Courses and waypoint are copied under one lock so that they belong to the same route; the
    // course is worked out after the lock is released.
    MutexLock lock(store.mutex);
    if (!store.selected) return false;
    for (const RoutePoint& p : store.selected->points) courses.push_back(p.legCourse);
    ahead = store.monitoring.nextWaypoint;
  }
  return ActiveLegCourse(courses, ahead, centiDeg);
}

// The active route is the local store's selected one, else the shared one's.
bool StoresLegCourse(int32_t& centiDeg) {
  bool localSelected = false;
  {
    MutexLock lock(LocalRouteStore().mutex);
    localSelected = LocalRouteStore().selected != nullptr;
  }
  // The lock above is released by now, since SelectedLegCourse takes the same mutex itself. It
  // also checks the selection again, so a route deselected in between gives false.
  return SelectedLegCourse(localSelected ? LocalRouteStore() : SharedRouteStore(), centiDeg);
}

std::function<bool(int32_t&)>& LegCourseSource() {
  static std::function<bool(int32_t&)> source = StoresLegCourse;
  return source;
}

// The last run of each follow step, whole seconds of the calendar clock.
int64_t& LastFollowRun(int mode) {
  // Indexed by follow mode 1 to 3; no follow step uses slot 0.
  static int64_t last[4] = {};
  return last[mode];
}

// Compares whole seconds, so the gap can be short: a run at 10.9 s blocks that mode until 11.0 s,
// not for a full second.
bool FollowDue(int mode) { return GetClock().CalendarSeconds() > LastFollowRun(mode); }
void NoteFollowRun(int mode) { LastFollowRun(mode) = GetClock().CalendarSeconds(); }

struct OwnShipFix {
  bool valid = false;
  double xM = 0;
  double yM = 0;
  uint8_t state = 0;
  uint16_t heading = 0;
  uint16_t course = 0;
};

// Copies the fields under the lock, so that callers work with one consistent record and hold no
// lock while they move the chart.
OwnShipFix ReadOwnShip() {
  OwnShipFix fix;
  MutexLock lock(g_ownShip.mutex);
  fix.valid = IsValidPosition(g_ownShip.record.lat, g_ownShip.record.lon);
  fix.xM = g_ownShip.record.x;
  fix.yM = g_ownShip.record.y;
  fix.heading = g_ownShip.record.heading;
  fix.course = g_ownShip.record.cog;
  fix.state = g_ownShip.state.load();
  return fix;
}

double ClampWorld(double v) { return std::clamp(v, -kWorldHalfM, kWorldHalfM); }

PointD ViewCentreWorld(const ChartViewParams& view) {
  const PointD c = view.ViewportCenter();
  const PointD w = view.ScreenToWorld(c.x, c.y);
  return PointD(ClampWorld(w.x), ClampWorld(w.y));
}

// Pans the chart so that the own ship lands on the target point when it has
// left the box of half size d around it (following on, no pan under way).
// Returns the own ship's screen position from then on.
PointD Recentre(ChartUiState& state, const ChartViewParams& view, const OwnShipFix& fix, double d) {
  PointD own = ProjectToScreen(view, fix.xM, fix.yM);
  const bool following = state.followOwnShip && !state.panning;
  const PointD target = following ? PointD(state.ownShipScreenX, state.ownShipScreenY) : view.ViewportCenter();
  const bool outside = own.x < target.x - d || own.x > target.x + d || own.y < target.y - d || own.y > target.y + d;
  if (outside && following) {
    // With d = 20, the target at (400, 300) and the ship at (430, 300), the chart pans by (-30,
    // 0). A ship at (415, 300) is inside the box and nothing moves.
    PanMainChart(target.x - own.x, target.y - own.y);
    // The snapshot still describes the view before the pan, so the ship's new place is assigned
    // here, not projected again. Callers rotate about it.
    own = target;
  }
  return own;
}

double UpBoxHalfSize(const ChartViewParams& view) {
  // DisplayScale is in millimetres per pixel, so the second term is 5 mm of screen. At 0.25 mm
  // that is 20 pixels; in a view 80 pixels high the limit is 80 / 5 = 16.
  return std::min(double(view.viewportHeight) / 5, 5.0 / double(DisplayScale()));
}

void RotateTo(int32_t centiDeg, const PointD& at) {
  if (centiDeg != MainChart().Snapshot().rotationCentiDeg) RotateMainChartAt(centiDeg, at.x, at.y);
}

void ClearRotation() {
  if (MainChart().Snapshot().rotationCentiDeg == 0) return;
  // Without an own position there is no ship point to turn about, so only the angle is set.
  MainChart().ChangeView([](ChartViewParams& v) { v.SetRotationCentiDeg(0); });
}

void FollowOrientation() {
  switch (g_ownShip.chartMotionMode.load()) {
    case kChartNorthUp: FollowNorthUp(TheChartUiState()); break;
    case kChartHeadUp: FollowHeadUp(TheChartUiState()); break;
    case kChartCourseUp: FollowCourseUp(TheChartUiState()); break;
    default: break;
  }
}

// A resize keeps the world point at the centre of the view.
void FollowClientSize(int32_t width, int32_t height) {
  const ChartViewParams view = MainChart().Snapshot();
  if (view.viewportWidth == width && view.viewportHeight == height) return;
  // Must be read before the size changes, as the middle of the resized viewport can fall on
  // another world point.
  const PointD centre = ViewCentreWorld(view);
  SetMainChartSize(width, height);
  MainChart().CenterOnWorld(centre.x, centre.y);
}

// The distance step, and the view the target server is asked about: the
// ground on a metre of screen, the visible world rectangle and (read by the
// client itself) the picked target.
void PublishView() {
  const ChartViewParams view = MainChart().Snapshot();
  if (view.scalePxPerM <= 0) return;
  // The pixels in 1000 mm of screen, divided by pixels per metre. At 0.25 mm per pixel and 0.01
  // pixels per metre: 4000 / 0.01 = 400000 m, which gives a step of 2000 ms. The check above keeps
  // the divisor positive.
  const double spanM = (1000.0 / double(DisplayScale())) / view.scalePxPerM;
  {
    MutexLock lock(ChartLock());
    MainChart().refreshIntervalMs = DistanceStepMs(spanM);
  }
  const RectD screen{double(view.viewportX), double(view.viewportY), double(view.viewportX + view.viewportWidth),
                     double(view.viewportY + view.viewportHeight)};
  const RectD world = view.ScreenRectToWorld(screen, false);
  const double rect[4] = {world.left, world.top, world.right, world.bottom};
  PublishTargetServerView(spanM, rect);
}

// The point a zoom step goes about: the own ship when its position is
// valid, else the picked target when it has a valid position.
bool ZoomFocusWorld(PointD& worldM) {
  const OwnShipFix fix = ReadOwnShip();
  // A valid own ship wins even when it is off screen. ZoomFocus then fails and the zoom goes about
  // the centre; the picked target is not tried.
  if (fix.valid) {
    worldM = PointD(fix.xM, fix.yM);
    return true;
  }
  // Held until the position is copied, because picked points at a target of the registry.
  MutexLock lock(g_targetRegistry.mutex);
  const Target* picked =
      g_targetRegistry.pickedMmsi == kNoMmsi ? nullptr : g_targetRegistry.Find(g_targetRegistry.pickedMmsi);
  if (!picked || !IsValidPosition(picked->lat, picked->lon)) return false;
  worldM = PointD(picked->x, picked->y);
  return true;
}

// The focus when it lies inside the viewport (its screen point rounded and
// clamped to 32 bits).
bool ZoomFocus(const ChartViewParams& view, PointD& worldM) {
  if (!ZoomFocusWorld(worldM)) return false;
  const PointD p = ProjectToScreen(view, worldM.x, worldM.y);
  const double sx = std::clamp(RoundHalfAway(p.x), -2147483647.0, 2147483647.0);
  const double sy = std::clamp(RoundHalfAway(p.y), -2147483647.0, 2147483647.0);
  // The right and bottom edges are outside: in a viewport from 0 with width 800, x = 799.6 rounds
  // to 800 and is rejected.
  return sx >= view.viewportX && sx < view.viewportX + view.viewportWidth && sy >= view.viewportY &&
         sy < view.viewportY + view.viewportHeight;
}

void ZoomStep(double factor) {
  PointD focus;
  if (ZoomFocus(MainChart().Snapshot(), focus)) {
    MainChart().ZoomAt(factor, focus.x, focus.y, false);
  } else {
    ZoomMainChart(factor);
  }
}

}  // namespace

void SetMapTipsRootReceiver(std::function<void(TrackingLayer& layer, uiRoot* root)> receiver) {
  // An empty receiver is stored as it is, and DriveMainChart then skips the hand-over; no default
  // is restored here.
  MapTipsReceiver() = std::move(receiver);
}

void SetActiveLegCourseSource(std::function<bool(int32_t& centiDeg)> source) {
  LegCourseSource() = source ? std::move(source) : StoresLegCourse;
}

bool ActiveLegCourse(const std::vector<double>& legCoursesDeg, int32_t waypointAhead, int32_t& centiDeg) {
  if (waypointAhead < 0 || size_t(waypointAhead) >= legCoursesDeg.size()) return false;
  // Each course is stored with the waypoint its leg starts from, so waypoint 3 ahead reads entry
  // 2. Waypoints 0 and 1 both read entry 0.
  const double courseDeg = legCoursesDeg[waypointAhead == 0 ? 0 : size_t(waypointAhead - 1)];
  if (!std::isfinite(courseDeg)) return false;
  double reduced = std::fmod(courseDeg, 360.0);
  // fmod keeps the sign of its argument: -90 stays -90 and becomes 270 here, giving 27000
  // hundredths.
  if (reduced < 0) reduced += 360.0;
  // 359.996 degrees rounds up to a whole turn: the chart stands north up.
  centiDeg = RoundHalfAwayI32(reduced * 100) % 36000;
  return true;
}

int32_t DistanceStepMs(double spanM) {
  if (spanM >= 500000) return 5000;
  if (spanM >= 100000) return 2000;
  return 1000;
}

PointD ProjectToScreen(const ChartViewParams& view, double xM, double yM) {
  const PointD r = view.ToRotatedFrame(PointD(xM, yM));
  // World y grows upwards and screen y downwards, hence the subtraction for y.
  return PointD(view.scalePxPerM * r.x + view.offsetXPx, view.offsetYPx - view.scalePxPerM * r.y);
}

ChartViewParams DriveMainChart(Canvas* canvas, int32_t width, int32_t height, uiRoot* root,
                               const LayerCreationOptions& options) {
  // The first paint stays pending here, so the layers are created by the first call that has a
  // canvas and a size.
  if (!canvas || width <= 0 || height <= 0) return MainChart().Snapshot();
  if (FirstPaintPending()) {
    ClearFirstPaintPending();
    CreateLayers(width, height, options);
    std::shared_ptr<TrackingLayer> tips = MainChart().overlayLayers.Find(20001);
    if (tips && MapTipsReceiver()) MapTipsReceiver()(*tips, root);
  } else {
    FollowClientSize(width, height);
  }
  if (TileSize() != 1024) SetTileSize(1024);
  MainChart().Paint(canvas);
  // Taken before the follow step, which may pan or rotate the chart, so that the caller's drawing
  // matches the image just painted.
  const ChartViewParams painted = MainChart().Snapshot();
  PublishView();
  FollowOrientation();
  return painted;
}

void ResetFollowTimes() {
  for (int mode = 0; mode < 4; ++mode) LastFollowRun(mode) = 0;
}

void FollowNorthUp(ChartUiState& state) {
  if (!FollowDue(1)) return;
  const OwnShipFix fix = ReadOwnShip();
  if (!fix.valid) {
    // This branch also notes the run, unlike head up and course up, which return unnoted without a
    // position and try again at the next call.
    ClearRotation();
  } else {
    const ChartViewParams view = MainChart().Snapshot();
    const PointD own = Recentre(state, view, fix, 5.0 / double(DisplayScale()));
    // The snapshot's angle still holds, as Recentre only pans. Turning about the ship's point
    // after the pan keeps the ship in place.
    if (view.rotationCentiDeg != 0) RotateMainChartAt(0, own.x, own.y);
  }
  NoteFollowRun(1);
}

void FollowHeadUp(ChartUiState& state) {
  if (!FollowDue(2)) return;
  const OwnShipFix fix = ReadOwnShip();
  if (!fix.valid) return;
  const ChartViewParams view = MainChart().Snapshot();
  const PointD own = Recentre(state, view, fix, UpBoxHalfSize(view));
  // The heading when the ship reports a valid one, else the course; with
  // neither, the chart keeps its rotation.
  int32_t direction = -1;
  if (fix.state == 3 && HeadingSent(fix.heading)) {
    direction = fix.heading;
  } else if (CourseSent(fix.course)) {
    direction = fix.course;
  }
  // The direction is a 16-bit value, so the remainder brings it into one turn: 36000 becomes 0.
  if (direction >= 0) RotateTo(direction % 36000, own);
  NoteFollowRun(2);
}

void FollowCourseUp(ChartUiState& state) {
  if (!FollowDue(3)) return;
  int32_t course = 0;
  // The source is asked before ReadOwnShip, so no own-ship lock is held while it takes the route
  // stores' locks.
  const bool found = LegCourseSource() && LegCourseSource()(course);
  const OwnShipFix fix = ReadOwnShip();
  if (!fix.valid) return;
  const ChartViewParams view = MainChart().Snapshot();
  const PointD own = Recentre(state, view, fix, UpBoxHalfSize(view));
  // Without a leg course the ship is still kept in its box and the run is noted; only the rotation
  // stays.
  if (found) RotateTo(course, own);
  NoteFollowRun(3);
}

bool CentreChartOnOwnShip() {
  const OwnShipFix fix = ReadOwnShip();
  if (!fix.valid) return false;
  const uint8_t mode = g_ownShip.chartMotionMode.load();
  if (mode == kChartHeadUp || mode == kChartCourseUp) {
    const ChartViewParams view = MainChart().Snapshot();
    const PointD own = ProjectToScreen(view, fix.xM, fix.yM);
    const PointD c = view.ViewportCenter();
    // Puts the ship a fifth of the height below the centre, leaving more chart ahead of it: at
    // 1000 pixels high, 200 pixels below. The pan is the wanted point minus the present one.
    PanMainChart(c.x - own.x, c.y + double(view.viewportHeight) / 5 - own.y);
  } else {
    MainChart().CenterOnWorld(fix.xM, fix.yM);
  }
  return true;
}

void ZoomInStep() { ZoomStep(2); }
void ZoomOutStep() { ZoomStep(0.5); }

void SetPixelSize(float mm) {
  if (mm < 0.01f || mm > 0.8f) return;
  if (FirstPaintPending()) {
    // There is no painted view to preserve yet, so only the scale is stored.
    SetDisplayScale(mm);
    return;
  }
  const PointD centre = ViewCentreWorld(MainChart().Snapshot());
  const float old = DisplayScale();
  if (!SetDisplayScale(mm)) return;
  // Going from 0.2 to 0.4 mm per pixel zooms by 0.5: half the pixels per metre, each twice as
  // large, so a millimetre shows the same ground. The centre was read beforehand and is restored
  // next.
  ZoomMainChart(double(old) / double(mm));
  MainChart().CenterOnWorld(centre.x, centre.y);
}

double GetChartScale() {
  if (FirstPaintPending()) return PendingView().scaleDenominator;
  const ChartViewParams view = MainChart().Snapshot();
  return view.ScaleDenominator(DisplayScale(), NavMercator());
}

void GetChartCenter(double& lonDeg, double& latDeg) {
  if (FirstPaintPending()) {
    lonDeg = PendingView().centerLonDeg;
    latDeg = PendingView().centerLatDeg;
    return;
  }
  const PointD c = ViewCentreWorld(MainChart().Snapshot());
  NavMercator().Inverse(c.x, c.y, lonDeg, latDeg);
}

}  // namespace Velmar
