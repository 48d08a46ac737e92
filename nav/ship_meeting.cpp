/*
 * Works out, for each target ship, where it and the own ship will meet on the active route and
 * which own speeds would bring them together near a waypoint. PrepareJunctions installs the route
 * and its junctions; after that a worker thread repeats a cycle of UpdateOwn, EvaluateTarget for
 * each target, then Publish. UpdateOwn has to come first, because it drops the last cycle's
 * records and sets the own state against which targets are judged. Readers get a copy of the
 * finished snapshot. Route, own state, records and snapshot are guarded by one mutex, taken after
 * the own ship's or the registry's and never before them.
 */
#include "nav/ship_meeting.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/time_util.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"

namespace Velmar::ShipMeeting {

namespace {

constexpr double kShortestLegM = 100.0;
// Measured over the ground: an active waypoint and another route's waypoint closer than this may
// form a junction.
constexpr double kJunctionReachM = 100.0;
constexpr double kMaxDistanceM = 92600.0;  // 50 nautical miles

// Factor that turns a Mercator distance near this latitude into metres over the ground: 1 at the
// equator, close to 0.5 at 60 degrees.
double GroundScale(double latDeg) { return NavMercator().ParallelRadius(latDeg) / NavMercator().a; }

// True when the route can be followed: two points or more, every leg longer than 100 m.
bool Followable(const RouteInfo& route) {
  if (route.points.size() < 2) return false;
  // A point's legDistance belongs to the leg towards the next point, so the last point's value is
  // not looked at.
  for (size_t i = 0; i + 1 < route.points.size(); ++i) {
    if (route.points[i].legDistance <= kShortestLegM) return false;
  }
  return true;
}

// The first waypoint has no leg into it and the last none out of it; kNoCourse tells JunctionSide
// so.
double CourseInto(const RouteInfo& r, size_t i) { return i > 0 ? r.points[i - 1].legCourse : kNoCourse; }
double CourseOutOf(const RouteInfo& r, size_t i) { return i + 1 < r.points.size() ? r.points[i].legCourse : kNoCourse; }

// The Mercator point d metres along the route from p; false when it cannot be found.
bool PointOn(const RouteInfo& route, RoutePos p, double& x, double& y) {
  double lon = 0, lat = 0;
  return RoutePointAt(route, p, 0, lon, lat, x, y);
}

// Turns a limit along the route into the speed over ground that yields it: 5 m/s along the route
// at 60 degrees off course needs 10 m/s. Only code 2 carries a speed limit, so other codes pass
// unchanged.
ZoneStatus OverGround(ZoneStatus s, double courseDiffDeg) {
  if (s.code == 2) s.speed /= std::cos(courseDiffDeg * kDegToRad);
  return s;
}

}  // namespace

// Danger lies strictly between two limits on the own speed along the route: with waits at 3 and
// first at 5, u = 4 is a danger, 3 and 5 are not. Code 0 leaves its side of the band open, and
// code 1 on either side means no danger.
bool IsDanger(const ZoneStatus& waits, const ZoneStatus& first, double u) {
  if (waits.code == 0) return first.code == 0 || (first.code == 2 && first.speed > u);
  if (waits.code == 2) {
    if (first.code == 0) return u > waits.speed;
    if (first.code == 2) return u > waits.speed && u < first.speed;
  }
  return false;
}

// Null and empty strings both count as absent, so the label falls back from name to call sign to
// number and is never empty.
std::string TargetLabel(const char* name, const char* callSign, uint32_t mmsi) {
  if (name != nullptr && name[0] != '\0') return name;
  if (callSign != nullptr && callSign[0] != '\0') return std::string("呼号：") + callSign;
  return "MMSI:" + std::to_string(mmsi);
}

Encounters::Encounters(OwnShip& own, TargetRegistry& registry)
    : ownShip_(own),
      registry_(registry),
      pause_([] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); }) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined first.
Encounters::~Encounters() { Stop(); }

// The caller holds mutex. The waypoint selection goes with the own state; the route and its
// junctions stay.
void Encounters::ClearOwnLocked() {
  own_ = OwnState{};
  records_.clear();
}

// Everything is built in locals first, so one route that cannot be followed returns false with the
// previous route still in force.
bool Encounters::PrepareJunctions(const RouteInfo& active, const std::vector<RouteInfo>& others) {
  if (!Followable(active)) return false;
  for (const RouteInfo& r : others) {
    if (!Followable(r)) return false;
  }
  std::vector<double> k(active.points.size());
  for (size_t i = 0; i < k.size(); ++i) k[i] = GroundScale(active.points[i].lat);
  std::vector<RouteInfo> routes;
  std::map<int32_t, JunctionEntry> table;
  for (const RouteInfo& other : others) {
    bool joined = false;
    // The place this route will take if it joins. Routes without a junction are not kept, so if
    // the second of three does not join, the third gets index 1.
    const int32_t index = static_cast<int32_t>(routes.size());
    for (size_t j = 0; j < other.points.size(); ++j) {
      for (size_t i = 0; i < active.points.size(); ++i) {
        // An active waypoint holds one junction; the first route found to join there keeps it.
        if (table.count(int32_t(i)) != 0) continue;
        const PointInfo& a = active.points[i];
        const PointInfo& b = other.points[j];
        bool side = false;
        if (std::hypot(a.x - b.x, a.y - b.y) * k[i] < kJunctionReachM &&
            JunctionSide(CourseInto(active, i), CourseOutOf(active, i), CourseInto(other, j), CourseOutOf(other, j),
                         side)) {
          table[int32_t(i)] = JunctionEntry{index, int32_t(j), side};
          joined = true;
          break;
        }
      }
    }
    if (joined) routes.push_back(other);
  }
  // Route, junction routes and table change under one lock because their indices refer to each
  // other. The own state is cleared too, as its position and selection index the old route.
  MutexLock lock(mutex);
  route_ = active;
  junctionRoutes_ = std::move(routes);
  junctions_ = std::move(table);
  ClearOwnLocked();
  return true;
}

bool Encounters::UpdateOwn(double rangeM, double latDeg, double xM, double yM, double speedMps, double cogDeg) {
  // Written as a negation so that NaN is refused as well.
  if (!(latDeg >= -90 && latDeg <= 90)) return false;
  RouteInfo route;
  int32_t selected = -1;
  {
    // The route is copied so that the search along it runs without the lock.
    MutexLock lock(mutex);
    route = route_;
    selected = own_.selected;
    records_.clear();
  }
  if (!Followable(route)) return false;
  RouteMotion motion;
  // A negative speedAlong means the own ship is moving backwards along the route, for which no
  // meetings are worked out.
  if (!LocateOnRoute(route, latDeg, xM, yM, speedMps, cogDeg, motion) || motion.speedAlong < 0) return false;
  MutexLock lock(mutex);
  rangeM_ = rangeM;
  // The whole state is replaced, so the user's selection has to be carried over.
  own_ = OwnState{true,       xM,      yM, GroundScale(latDeg), speedMps, motion.courseDiffDeg, motion.speedAlong,
                  motion.pos, selected};
  return true;
}

// The selected waypoint wins over the one from the own position. Reads own_ without locking: the
// caller holds mutex.
int32_t Encounters::WaypointOfInterest() const { return own_.selected >= 0 ? own_.selected : own_.pos.w; }

// False only when the target cannot be placed on the active route, which sends EvaluateTarget on
// to the junction. A meeting or event that is not found just leaves its fields unset.
bool Encounters::EvaluateOnRoute(const RouteInfo& route, const OwnState& own, double rangeM, int32_t h, double latDeg,
                                 double xM, double yM, double cogDeg, double sogMps, Encounter& e) const {
  RouteMotion target;
  if (!LocateOnRoute(route, latDeg, xM, yM, sogMps, cogDeg, target)) return false;
  e.onRoute = true;
  e.speedAlong = target.speedAlong;
  e.pos = target.pos;
  Meeting meeting;
  if (MeetOnRoute(route, own.pos, own.speedAlong, target.pos, target.speedAlong, meeting)) {
    e.hasMeeting = PointOn(route, meeting.pos, e.meetX, e.meetY);
  }
  e.kind = meeting.sameDirection ? 1 : 2;
  RoutePos at;
  double t = 0;
  const int32_t code =
      FirstAtWaypoint(route, h, own.pos, own.speedAlong, route, h, target.pos, target.speedAlong, at, t);
  if (code != 0 && PointOn(route, at, e.eventX, e.eventY)) e.waypointEvent = code;
  bool side = false;
  if (!WaypointZoneSpeeds(route, h, rangeM, own.pos, route, h, target.pos, target.speedAlong, side, e.ownWaits,
                          e.ownFirst)) {
    // Code 1 on both sides reads as no danger in IsDanger, and Publish drops the target if it has
    // no meeting either.
    e.ownWaits = e.ownFirst = ZoneStatus{1, 0};
  }
  return true;
}

// The target is followed on the other route up to the shared waypoint, which is h on the active
// route and entry.waypoint on the junction route.
bool Encounters::EvaluateJunction(const RouteInfo& route, const RouteInfo& junction, const JunctionEntry& entry,
                                  const OwnState& own, double rangeM, int32_t h, double latDeg, double xM, double yM,
                                  double cogDeg, double sogMps, Encounter& e) const {
  RouteMotion target;
  if (!LocateOnRoute(junction, latDeg, xM, yM, sogMps, cogDeg, target)) return false;
  e.onRoute = false;
  e.junctionRoute = entry.route;
  e.speedAlong = target.speedAlong;
  e.pos = target.pos;
  RoutePos at;
  double t = 0;
  const int32_t code = FirstAtWaypoint(route, h, own.pos, own.speedAlong, junction, entry.waypoint, target.pos,
                                       target.speedAlong, at, t);
  if (code == 1 || code == 2) {
    // The event position is measured along the junction route for code 1 and along the active
    // route for code 2, so the point must be looked up on the matching one.
    const RouteInfo& on = code == 1 ? junction : route;
    if (PointOn(on, at, e.eventX, e.eventY)) e.waypointEvent = code;
  }
  if (e.waypointEvent != 0) {
    Meeting meeting;
    if (MeetAfterJunction(route, h, own.speedAlong, code, junction, entry.waypoint, target.speedAlong, at, t,
                          meeting)) {
      e.hasMeeting = PointOn(route, meeting.pos, e.meetX, e.meetY);
      e.kind = meeting.sameDirection ? 1 : 2;
    }
  }
  bool side = entry.side;
  if (!WaypointZoneSpeeds(route, h, rangeM, own.pos, junction, entry.waypoint, target.pos, target.speedAlong, side,
                          e.ownWaits, e.ownFirst)) {
    e.ownWaits = e.ownFirst = ZoneStatus{1, 0};
  }
  // Kinds 1 and 2 describe a meeting by direction; without a meeting point the kind tells the side
  // of the junction instead, replacing one set above when its point could not be found.
  if (!e.hasMeeting) e.kind = side ? 4 : 3;
  return true;
}

bool Encounters::EvaluateTarget(uint32_t mmsi, const std::string& label, double widthM, double latDeg, double xM,
                                double yM, double cogDeg, double sogMps, double lengthM) {
  RouteInfo route;
  std::vector<RouteInfo> junctionRoutes;
  std::map<int32_t, JunctionEntry> table;
  OwnState own;
  double rangeM = 0;
  {
    // Works on copies, so the geometry runs without holding up readers.
    MutexLock lock(mutex);
    if (!own_.valid) return false;
    route = route_;
    junctionRoutes = junctionRoutes_;
    table = junctions_;
    own = own_;
    rangeM = rangeM_;
  }
  Encounter e;
  e.mmsi = mmsi;
  e.label = label;
  e.widthM = widthM;
  e.lengthM = lengthM;
  e.distanceM = std::hypot(xM - own.x, yM - own.y) * own.k;
  // The negated test also drops a NaN distance.
  if (!(e.distanceM < kMaxDistanceM)) return false;
  const int32_t h = own.selected >= 0 ? own.selected : own.pos.w;
  bool made = EvaluateOnRoute(route, own, rangeM, h, latDeg, xM, yM, cogDeg, sogMps, e);
  if (!made) {
    const auto it = table.find(h);
    // Off the active route, a target matters only if it follows the route joining at the waypoint
    // of interest.
    if (it == table.end() || it->second.route < 0 || it->second.route >= int32_t(junctionRoutes.size())) return false;
    made = EvaluateJunction(route, junctionRoutes[size_t(it->second.route)], it->second, own, rangeM, h, latDeg, xM, yM,
                            cogDeg, sogMps, e);
  }
  if (!made) return false;
  MutexLock lock(mutex);
  records_.push_back(std::move(e));
  return true;
}

void Encounters::Publish() {
  MutexLock lock(mutex);
  snapshot_.Clear();
  snapshot_.timeMs = NowMilliseconds();
  snapshot_.valid = own_.valid;
  const int32_t h = WaypointOfInterest();
  // Without a route or a usable index the waypoint fields stay cleared.
  if (h >= 0 && h < int32_t(route_.points.size())) {
    const PointInfo& p = route_.points[size_t(h)];
    snapshot_.waypointName = p.tgname;
    snapshot_.waypointX = p.x;
    snapshot_.waypointY = p.y;
  }
  const auto junction = junctions_.find(h);
  if (junction != junctions_.end()) {
    snapshot_.junction = true;
    const int32_t r = junction->second.route;
    if (r >= 0 && r < int32_t(junctionRoutes_.size())) snapshot_.junctionRoutes.push_back(junctionRoutes_[size_t(r)]);
  }
  snapshot_.rangeM = rangeM_;
  snapshot_.ownSpeed = own_.speed;
  std::sort(records_.begin(), records_.end(),
            [](const Encounter& a, const Encounter& b) { return a.distanceM < b.distanceM; });
  for (const Encounter& e : records_) {
    if (!e.hasMeeting && e.ownWaits.code == 1 && e.ownFirst.code == 1) continue;
    ShipInfo s;
    s.mmsi = e.mmsi;
    s.label = e.label;
    s.lengthM = e.lengthM;
    s.widthM = e.widthM;
    s.hasMeeting = e.hasMeeting;
    s.meetX = e.meetX;
    s.meetY = e.meetY;
    s.waypointEvent = e.waypointEvent;
    s.eventX = e.eventX;
    s.eventY = e.eventY;
    // Danger is judged with speeds along the route, before the limits are converted for display
    // beside ownSpeed, which is over ground.
    s.danger = IsDanger(e.ownWaits, e.ownFirst, own_.speedAlong);
    s.ownWaits = OverGround(e.ownWaits, own_.courseDiffDeg);
    s.ownFirst = OverGround(e.ownFirst, own_.courseDiffDeg);
    s.kind = e.kind;
    snapshot_.ships.push_back(std::move(s));
  }
}

Snapshot Encounters::GetSnapshot() const {
  MutexLock lock(mutex);
  return snapshot_;
}

// -1 removes the selection; with no route loaded it is the only value accepted.
bool Encounters::SetSelectedWaypoint(int32_t index) {
  MutexLock lock(mutex);
  if (index < -1 || index >= int32_t(route_.points.size())) return false;
  own_.selected = index;
  return true;
}

void Encounters::WaypointIndices(int32_t& current, int32_t& selected) const {
  MutexLock lock(mutex);
  current = own_.pos.w;
  selected = own_.selected;
}

// The route and junctions are kept, so the next cycle can fill the results again.
void Encounters::ClearResults() {
  MutexLock lock(mutex);
  ClearOwnLocked();
  snapshot_.Clear();
}

void Encounters::RunCycle() {
  const double rangeM = meetingRangeNm.load() * kMetresPerNm;
  {
    MutexLock lock(ownShip_.mutex);
    // Read field by field by the record's full name: the thread-safety
    // analysis loses the mutex through a reference.
    const int32_t lat = ownShip_.record.lat, lon = ownShip_.record.lon;
    if (lat < -90000000 || lat > 90000000 || lon < -180000000 || lon > 180000000) return;
    const auto sog = ownShip_.record.sog;
    const auto course = ownShip_.record.cog;
    const double simulated = simulatedSpeedKn.load();
    // Both branches give metres per second: 10 simulated knots become about 5.14, and a received
    // 5140 becomes 5.14.
    const double speed = simulated > 0 ? simulated * kMetresPerNm / 3600.0 : SpeedOrZero(sog) / 1000.0;
    const double cog = CourseOrZero(course) / 100.0;
    // A meeting worked out from an own speed or course nobody sent would be
    // made up: the list then holds none until they come.
    const bool sent = simulated > 0 ? CourseSent(course) : MotionSent(sog, course);
    if (sent) {
      UpdateOwn(rangeM, lat / 1e6, ownShip_.record.x, ownShip_.record.y, speed, cog);
    } else {
      MutexLock own(mutex);
      own_.valid = false;
      records_.clear();
    }
  }
  // The registry is locked anew for each target so that its other users are not shut out for the
  // whole cycle; the size is therefore checked each time.
  for (size_t i = 0; !stop_.load(); ++i) {
    MutexLock lock(registry_.mutex);
    if (i >= registry_.targets.size()) break;
    const Target& t = *registry_.targets[i];
    // A target whose speed or course was not sent meets nobody known.
    if (registry_.excluded.count(t.mmsi) != 0 || !MotionSent(t.sog, t.cog)) continue;
    const double sog = SpeedOrZero(t.sog) / 1000.0;
    const double cog = CourseOrZero(t.cog) / 100.0;
    EvaluateTarget(t.mmsi, TargetLabel(t.name, t.callSign, t.mmsi), t.width / 10.0, t.lat / 1e6, t.x, t.y, cog, sog,
                   t.length / 10.0);
  }
  Publish();
}

void Encounters::Loop() {
  // Linux allows 15 characters in a thread name, and this one uses them all; a longer name would
  // be refused.
  pthread_setname_np(pthread_self(), "pelorin-meeting");
  while (!stop_.load()) {
    RunCycle();
    // Skips the pause when the stop came during the cycle.
    if (stop_.load()) break;
    pause_();
  }
}

void Encounters::Start() {
  if (thread_.joinable()) return;
  PrepareRoute();
  // Must be reset before the thread starts, or a restart after Stop would end at once.
  stop_.store(false);
  thread_ = std::thread([this] { Loop(); });
}

// Waits for the running cycle and pause, about a second by default. Calling it with a mutex held
// that the cycle needs would deadlock.
void Encounters::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  thread_.join();
}

bool Encounters::running() const { return thread_.joinable(); }

Encounters& TheEncounters() {
  static Encounters encounters(g_ownShip, g_targetRegistry);
  // The static makes the installation happen once. The preparer calls TheEncounters again, so it
  // must not run before this initialisation has finished.
  static const bool installed = [] {
    SetJunctionPreparer([](const RouteInfo& active, const std::vector<RouteInfo>& others) {
      return TheEncounters().PrepareJunctions(active, others);
    });
    return true;
  }();
  (void)installed;
  return encounters;
}

}  // namespace Velmar::ShipMeeting
