/*
 * Watches the own ship and the targets around it in repeated cycles on one thread. A cycle copies
 * the own ship's data under its mutex and works from that copy, so all its steps see the same fix.
 * It refreshes the cursor and the route, removes old targets while collecting those worth a
 * collision check, and then settles their danger flags and the alarm. The route step must come
 * before the deviation check, which uses the store it chose, and the target sweep before the alarm
 * step, which uses its candidates. Start and Stop bracket the thread.
 */
#include "nav/nav_monitor.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/ellipsoid.h"
#include "core/mercator.h"
#include "core/time_util.h"
#include "nav/cpa.h"
#include "nav/history_hooks.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/target_registry.h"

namespace Velmar {

namespace {

constexpr double kSlowMmPerS = 257;  // 0.5 knot
constexpr int64_t kFreshS = 30;
constexpr int64_t kCursorAgeS = 60;
constexpr double kCandidateRangeM = 10000;
constexpr uint8_t kTug = 52;

double Sog(uint16_t raw) { return SpeedOrZero(raw); }
// Hundredths of a degree become degrees: 9050 gives 90.5. A course that was not sent also reads as
// 0, which is north, so callers that care must ask CourseSent or MotionSent.
double Cog(uint16_t raw) { return CourseOrZero(raw) / 100.0; }

// The caller must hold the mutex that guards the record. An emptied track is freed, and null then
// stands for no track.
void TrimTrack(Target& t, int64_t now, int32_t maxAgeS) {
  if (t.track == nullptr) return;
  t.track->Trim(now, maxAgeS);
  if (t.track->empty()) t.track.reset();
}

}  // namespace

// What a cycle reads of the own ship under its mutex.
struct NavMonitor::Own {
  uint32_t mmsi = 0;
  int64_t fixTime = 0;
  double latDeg = 0, lonDeg = 0, x = 0, y = 0;
  double sog = 0;  // mm/s
  double cog = 0, bow = 0;
  bool courseKnown = false;
  bool motionKnown = false;  // MotionSent
  bool bowKnown = false;     // a heading (from AIS) or a course was sent
  bool fresh = false;
  bool checkDeviation = false, checkCollision = false;
  double maxXtd = 0, dcpa = 0, tcpa = 0;
};

// A copy of a target's values, so that the closest approach can be computed without the registry
// lock; the MMSI finds the target again afterwards.
struct NavMonitor::Candidate {
  uint32_t mmsi = 0;
  int64_t fixTime = 0;
  double latDeg = 0, lonDeg = 0, sog = 0, cog = 0;
};

NavMonitor::NavMonitor(OwnShip& own, TargetRegistry& registry, RouteStore& routes, RouteStore* localRoutes)
    : ownShip_(own), registry_(registry), routes_(routes), localRoutes_(localRoutes), pause_([] {
        // Stop has to wait out this sleep when it arrives during one, so a longer pause also
        // delays shutdown.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }) {}

NavMonitor::~NavMonitor() { Stop(); }

NavMonitor::Own NavMonitor::ReadOwn(int64_t now) {
  Own o;
  MutexLock lock(ownShip_.mutex);
  Target& r = ownShip_.record;
  const bool fromAis = ownShip_.state.load() == OwnShip::kFromAis;
  o.mmsi = fromAis ? r.mmsi : 0;
  o.fixTime = r.time;
  // Positions are in millionths of a degree. The values AIS sends for no position, latitude 91 and
  // longitude 181, fall outside these ranges, so such a record does not count as fresh.
  const bool valid = r.lat >= -90000000 && r.lat <= 90000000 && r.lon >= -180000000 && r.lon <= 180000000;
  o.latDeg = r.lat / 1e6;
  o.lonDeg = r.lon / 1e6;
  o.x = r.x;
  o.y = r.y;
  o.sog = Sog(r.sog);
  o.cog = Cog(r.cog);
  o.courseKnown = CourseSent(r.cog);
  o.motionKnown = MotionSent(r.sog, r.cog);
  o.bowKnown = (fromAis && HeadingSent(r.heading)) || o.courseKnown;
  o.bow = fromAis && HeadingSent(r.heading) ? r.heading / 100.0 : o.cog;
  o.checkDeviation = ownShip_.checkDeviation != 0;
  o.checkCollision = ownShip_.checkCollision != 0;
  o.maxXtd = ownShip_.maxCrossTrackM;
  o.dcpa = ownShip_.cpaLimitM;
  o.tcpa = ownShip_.tcpaLimitS;
  TrimTrack(r, now, ownTrackS.load());
  o.fresh = valid && IsFreshFixAge(now - o.fixTime);
  return o;
}

void NavMonitor::ExcludeOwn(const Own& own) {
  MutexLock lock(registry_.mutex);
  if (own.fresh && registry_.excludedOwnMmsi != own.mmsi) {
    // The old exclusion is lifted while excludedOwnMmsi still holds the old number, and the new
    // one is set only after the field holds the new number. Keep this order.
    if (registry_.excludedOwnMmsi != kNoMmsi) registry_.SetOwnExcluded(false);
    registry_.excludedOwnMmsi = own.mmsi;
    if (own.mmsi != kNoMmsi) registry_.SetOwnExcluded(true);
  } else if (!own.fresh && registry_.excludedOwnMmsi != kNoMmsi) {
    registry_.SetOwnExcluded(false);
    registry_.excludedOwnMmsi = kNoMmsi;
  }
}

void NavMonitor::FollowCursor(const Own& own, int64_t now) {
  const CursorValues cursor = ownShip_.cursor.Get();
  if (!cursor.valid) return;
  // Without a fresh fix, or 60 s after it was set, the cursor is dropped instead of keeping
  // figures that no longer hold.
  if (now - cursor.setTime > kCursorAgeS || !own.fresh) {
    MutexLock lock(ownShip_.mutex);
    ownShip_.cursor.ClearLocked();
    return;
  }
  // A speed without a course closes on nothing known: no time to go.
  ownShip_.cursor.Refresh(own.fixTime, own.latDeg, own.lonDeg, own.courseKnown ? own.sog : 0, own.bow, own.cog);
}

RouteStore* NavMonitor::MonitoredStore() {
  // The local store comes first, so its route wins when both stores have one selected. Each lock
  // ends with its turn of the loop, so the selection can change before the caller uses the store.
  for (RouteStore* store : {localRoutes_, &routes_}) {
    if (store == nullptr) continue;
    MutexLock lock(store->mutex);
    if (store->selected != nullptr) return store;
  }
  return nullptr;
}

void NavMonitor::MonitorRoute(const Own& own) {
  RouteStore* store = MonitoredStore();
  // Another store's route starts afresh, whatever the fix.
  if (store != lastRouteStore_) lastRouteFix_ = -1;
  lastRouteStore_ = store;
  if (store == nullptr) return;
  int32_t next = -1;
  {
    MutexLock lock(store->mutex);
    next = store->monitoring.nextWaypoint;
  }
  if (!own.fresh) {
    store->ResetMonitoring(0);
    return;
  }
  // Cycles come faster than fixes may, so a fix already used is skipped, unless there is still no
  // next waypoint.
  if (own.fixTime == lastRouteFix_ && next != -1) return;
  // The times along the route need only the speed; the time to the next
  // waypoint needs the part of it made good along the leg, which a course
  // nobody sent does not give.
  const double course = own.courseKnown ? own.cog : std::numeric_limits<double>::quiet_NaN();
  store->UpdateMonitoring(own.lonDeg, own.latDeg, own.x, own.y, own.sog, course);
  lastRouteFix_ = own.fixTime;
}

void NavMonitor::CheckDeviation(const Own& own) {
  // Without a monitored store the offset counts as 0. Only its size matters, not the side, and an
  // offset equal to the limit raises no alarm.
  const double xtd = lastRouteStore_ != nullptr ? lastRouteStore_->Monitoring().crossTrack : 0.0;
  deviationAlarm.store(own.checkDeviation && std::fabs(xtd) > own.maxXtd ? 1 : 0);
}

void NavMonitor::SweepTargets(const Own& own, int64_t now, std::vector<Candidate>& candidates) {
  // Mercator stretches distances away from the equator; this factor brings them back to ground
  // size at the own ship's latitude, about 0.5 at 60 degrees.
  const double k = NavMercator().ParallelRadius(own.latDeg) / NavMercator().a;
  for (size_t i = 0; !stop_.load();) {
    // The lock is taken anew for each target so that other threads can reach the registry during a
    // long sweep. The list may change in between, so the index is checked against its size every
    // time.
    MutexLock lock(registry_.mutex);
    if (i >= registry_.targets.size()) break;
    Target& t = *registry_.targets[i];
    if (t.time == 0) {
      // The age of a target without a time starts now; counted from 0 it would be deleted as far
      // too old.
      t.time = now;
      t.dangerous = 0;
      ++i;
      continue;
    }
    const int64_t age = now - t.time;
    if (age > deleteTimeS.load() && t.mmsi != registry_.pickedMmsi) {
      registry_.RemoveTarget(t.mmsi);
      // The index stays where it is, because another target may now stand in the freed place.
      continue;
    }
    // A speed or course nobody sent gives no relative track to alarm on.
    const bool candidate = own.checkCollision && t.shipType != kTug && t.mmsi != own.mmsi && own.fresh &&
                           own.motionKnown && MotionSent(t.sog, t.cog) && own.sog > kSlowMmPerS &&
                           Sog(t.sog) > kSlowMmPerS && age < kFreshS && registry_.excluded.count(t.mmsi) == 0 &&
                           std::hypot(t.x - own.x, t.y - own.y) * k < kCandidateRangeM;
    if (candidate) {
      candidates.push_back(Candidate{t.mmsi, t.time, t.lat / 1e6, t.lon / 1e6, Sog(t.sog), Cog(t.cog)});
    } else {
      // A candidate keeps its flag until RaiseCpaAlarms decides, so a lasting danger does not
      // blink off between the two steps.
      t.dangerous = 0;
    }
    TrimTrack(t, now, otherTrackS.load());
    ++i;
  }
}

void NavMonitor::SweepAuxiliary() {
  const int64_t wall = NowSeconds();
  if (wall - lastCompactSweep_ >= 10) {
    const int64_t now = History::Now();
    MutexLock lock(registry_.mutex);
    // Numbers are gathered first, since removing entries inside the loop would change the list
    // being walked.
    std::vector<uint32_t> stale;
    for (const auto& c : registry_.compacts) {
      if (now - c->time > deleteTimeS.load() && c->mmsi != registry_.pickedMmsi) stale.push_back(c->mmsi);
    }
    for (const uint32_t mmsi : stale) registry_.RemoveCompact(mmsi);
    lastCompactSweep_ = wall;
  }
  if (wall - lastAtoNSweep_ >= 30) {
    MutexLock lock(registry_.mutex);
    std::vector<uint32_t> stale;
    for (const auto& a : registry_.atons) {
      // These ages use the wall clock, while those of the compacts above use History::Now(); each
      // must be compared with the clock its times belong to.
      if (wall - a->time > atonTimeoutS.load()) stale.push_back(a->mmsi);
    }
    for (const uint32_t mmsi : stale) registry_.RemoveAtoN(mmsi);
    lastAtoNSweep_ = wall;
  }
}

void NavMonitor::RaiseCpaAlarms(const Own& own, int64_t now, const std::vector<Candidate>& candidates) {
  bool alarm = false;
  for (const Candidate& c : candidates) {
    double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
    const bool ok = ComputeCpa(own.lonDeg, own.latDeg, own.sog, own.cog, own.bow, c.lonDeg, c.latDeg, c.sog, c.cog, cpa,
                               tcpa, bcr, bct);
    // The computed time counts from the positions, so the age of the older fix is taken off: 300 s
    // with fixes 5 s and 12 s old leaves 288 s.
    const double reduced = tcpa - double(now - std::min(own.fixTime, c.fixTime));
    const bool dangerous = ok && cpa < own.dcpa && reduced < own.tcpa;
    alarm = alarm || dangerous;
    MutexLock lock(registry_.mutex);
    // The target may have gone since the sweep, so it is looked up again under the lock.
    if (Target* t = registry_.Find(c.mmsi)) t->dangerous = dangerous ? 1 : 0;
  }
  cpaAlarm.store(alarm ? 1 : 0);
}

void NavMonitor::UpdatePicked(const Own& own, int64_t now) {
  MutexLock lock(registry_.mutex);
  Target* t = own.fresh ? registry_.Find(registry_.pickedMmsi) : nullptr;
  if (t == nullptr) {
    registry_.pickedRange = registry_.pickedCpa = registry_.pickedTcpa = -1.0;
    registry_.pickedBcr = registry_.pickedBct = kUnsetValue;
    return;
  }
  double course = 0, range = 0;
  NavEllipsoid().RhumbInverse(own.latDeg, own.lonDeg, t->lat / 1e6, t->lon / 1e6, course, range);
  registry_.pickedRange = range;
  double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
  // The range needs only the two positions and is kept; the closest-approach figures also need
  // both motions, so without them they alone become unknown.
  if (!own.motionKnown || !MotionSent(t->sog, t->cog) ||
      !ComputeCpa(own.lonDeg, own.latDeg, own.sog, own.cog, own.bow, t->lon / 1e6, t->lat / 1e6, Sog(t->sog),
                  Cog(t->cog), cpa, tcpa, bcr, bct)) {
    registry_.pickedCpa = registry_.pickedTcpa = -1.0;
    registry_.pickedBcr = registry_.pickedBct = kUnsetValue;
    return;
  }
  registry_.pickedCpa = cpa;
  registry_.pickedTcpa = tcpa - double(now - std::min(own.fixTime, t->time));
  registry_.pickedBcr = own.bowKnown ? bcr : kUnsetValue;
  registry_.pickedBct = own.bowKnown ? bct : kUnsetValue;
}

void NavMonitor::RunCycle() {
  const int64_t now = History::Now();
  const Own own = ReadOwn(now);
  ExcludeOwn(own);
  FollowCursor(own, now);
  MonitorRoute(own);
  CheckDeviation(own);
  std::vector<Candidate> candidates;
  SweepTargets(own, now, candidates);
  SweepAuxiliary();
  RaiseCpaAlarms(own, now, candidates);
  UpdatePicked(own, now);
}

void NavMonitor::Loop() {
  // Linux limits a thread name to 15 characters and refuses a longer one; this has 14.
  pthread_setname_np(pthread_self(), "pelorin-navmon");
  while (!stop_.load()) {
    RunCycle();
    if (stop_.load()) break;
    pause_();
  }
}

void NavMonitor::Start() {
  // A running thread is left alone. Once Stop has joined it, thread_ is no longer joinable and
  // Start works again.
  if (thread_.joinable()) return;
  stop_.store(false);
  thread_ = std::thread([this] { Loop(); });  // the navigation monitor thread
}

void NavMonitor::Stop() {
  if (!thread_.joinable()) return;
  // The flag ends the loop and also cuts a target sweep short. Stop must not be called on the
  // monitor thread, which cannot join itself.
  stop_.store(true);
  thread_.join();
}

NavMonitor& TheNavMonitor() {
  // Built on the first call; at program exit its destructor stops and joins the thread.
  static NavMonitor monitor(g_ownShip, g_targetRegistry, SharedRouteStore(), &LocalRouteStore());
  return monitor;
}

void StartNavMonitor() { TheNavMonitor().Start(); }

}  // namespace Velmar
