#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/geodesy.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "nav/route_kinematics.h"
#include "nav/route_snapshot.h"

namespace Velmar {

class OwnShip;
class TargetRegistry;

namespace ShipMeeting {

// An active-route waypoint that another route shares.
struct JunctionEntry {
  int32_t route = -1;     // index into the junction routes
  int32_t waypoint = -1;  // the shared waypoint on that route
  bool side = false;      // from JunctionSide
};

// The own ship as located on the active route.
struct OwnState {
  bool valid = false;
  double x = 0;  // Mercator metres
  double y = 0;
  double k = 0;      // ground scale at the own latitude
  double speed = 0;  // m/s: the simulated speed when set, else the SOG
  double courseDiffDeg = 0;
  double speedAlong = 0;  // m/s
  RoutePos pos;
  int32_t selected = -1;  // waypoint of interest chosen by the pilot; -1 none
};

// What one evaluated target will do against the own ship.
struct Encounter {
  uint32_t mmsi = 0;
  std::string label;
  double lengthM = 0;
  double widthM = 0;
  bool onRoute = false;  // on the active route; else on a junction route
  int32_t junctionRoute = -1;
  double speedAlong = 0;
  RoutePos pos;
  bool hasMeeting = false;
  double meetX = 0, meetY = 0;
  int32_t waypointEvent = 0;  // 0 none, 1 the own ship first at the waypoint, 2 the target
  double eventX = 0, eventY = 0;
  ZoneStatus ownWaits;
  ZoneStatus ownFirst;
  int32_t kind = 0;  // 1 overtaking, 2 head-on, 3 or 4 junction target without meeting
  double distanceM = 0;
};

// One encounter as published.
struct ShipInfo {
  uint32_t mmsi = 0;
  std::string label;
  double lengthM = 0;
  double widthM = 0;
  bool hasMeeting = false;
  double meetX = 0, meetY = 0;
  int32_t waypointEvent = 0;
  double eventX = 0, eventY = 0;
  bool danger = false;
  ZoneStatus ownWaits;  // speeds over ground for code 2
  ZoneStatus ownFirst;
  int32_t kind = 0;
};

// The published result of one cycle.
struct Snapshot {
  bool valid = false;
  int64_t timeMs = 0;
  std::string waypointName;
  double waypointX = kUnsetValue;
  double waypointY = kUnsetValue;
  bool junction = false;
  double rangeM = kMetresPerNm;
  double ownSpeed = 0;
  std::vector<ShipInfo> ships;
  std::vector<RouteInfo> junctionRoutes;

  void Clear() { *this = Snapshot{}; }
};

// The encounter prediction: the active route and its junctions, the own ship
// located on it, one record per target it will meet, and the snapshot the
// meeting layer reads. Its thread runs one cycle a second; the lock order is
// the own-ship or the registry mutex before mutex, never both, and nothing
// holding mutex takes either.
class Encounters {
 public:
  // Predictions over that own ship and registry. REQUIRES: both outlive it.
  Encounters(OwnShip& own, TargetRegistry& registry);
  ~Encounters();
  Encounters(const Encounters&) = delete;
  Encounters& operator=(const Encounters&) = delete;

  // Takes the active route and the routes that share a waypoint with it.
  // False, the state kept, when a route has fewer than two points or a leg
  // of 100 m or less.
  bool PrepareJunctions(const RouteInfo& active, const std::vector<RouteInfo>& others) EXCLUDES(mutex);
  // Locates the own ship (degrees, Mercator metres, m/s, degrees) on the
  // active route with meeting range rangeM. A failure keeps the last state.
  bool UpdateOwn(double rangeM, double latDeg, double xM, double yM, double speedMps, double cogDeg) EXCLUDES(mutex);
  // Evaluates one target; true when a record was made.
  bool EvaluateTarget(uint32_t mmsi, const std::string& label, double widthM, double latDeg, double xM, double yM,
                      double cogDeg, double sogMps, double lengthM) EXCLUDES(mutex);
  // Rebuilds the snapshot from the records.
  void Publish() EXCLUDES(mutex);
  Snapshot GetSnapshot() const EXCLUDES(mutex);
  // -1 clears the waypoint of interest, 0 .. n-1 selects; others refused.
  bool SetSelectedWaypoint(int32_t index) EXCLUDES(mutex);
  // Writes the waypoint the own ship steers to and the one the pilot chose
  // (-1 none).
  void WaypointIndices(int32_t& current, int32_t& selected) const EXCLUDES(mutex);
  // Clears the own state, the records and the snapshot.
  void ClearResults() EXCLUDES(mutex);

  // One cycle of the thread: the own ship, every target, Publish.
  void RunCycle();
  // Starts the thread (PrepareRoute first) unless it runs; Stop joins it.
  void Start();
  void Stop();
  bool running() const;
  // What the thread waits between cycles (1000 ms by default); tests put a
  // short or a counting pause in its place. Set before Start.
  void SetPause(std::function<void()> pause) { pause_ = std::move(pause); }

  // The simulated own speed in knots (0 off) and the trial-manoeuvre flag,
  // written by the meeting block.
  std::atomic<double> simulatedSpeedKn{0};
  std::atomic<uint8_t> trialManoeuvre{0};
  // The meeting range setting "MeetingRad" in nautical miles.
  std::atomic<double> meetingRangeNm{0.5};

  mutable Mutex mutex;

 private:
  int32_t WaypointOfInterest() const REQUIRES(mutex);
  void ClearOwnLocked() REQUIRES(mutex);
  bool EvaluateOnRoute(const RouteInfo& route, const OwnState& own, double rangeM, int32_t h, double latDeg, double xM,
                       double yM, double cogDeg, double sogMps, Encounter& e) const;
  bool EvaluateJunction(const RouteInfo& route, const RouteInfo& junction, const JunctionEntry& entry,
                        const OwnState& own, double rangeM, int32_t h, double latDeg, double xM, double yM,
                        double cogDeg, double sogMps, Encounter& e) const;
  void Loop();

  OwnShip& ownShip_;
  TargetRegistry& registry_;
  RouteInfo route_ GUARDED_BY(mutex);
  std::vector<RouteInfo> junctionRoutes_ GUARDED_BY(mutex);
  std::map<int32_t, JunctionEntry> junctions_ GUARDED_BY(mutex);
  OwnState own_ GUARDED_BY(mutex);
  double rangeM_ GUARDED_BY(mutex) = 926.0;
  std::vector<Encounter> records_ GUARDED_BY(mutex);
  Snapshot snapshot_ GUARDED_BY(mutex);

  std::function<void()> pause_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // joinable while running
};

// The process-wide predictions over the own ship and the target registry.
Encounters& TheEncounters();

// True when the own ship at speedAlong (m/s along the route) is in danger
// with these waypoint-zone statuses (speeds along the route).
bool IsDanger(const ZoneStatus& ownWaits, const ZoneStatus& ownFirst, double speedAlong);

// Labels a target: its name, else "呼号：" and the call sign, else "MMSI:"
// and the MMSI.
std::string TargetLabel(const char* name, const char* callSign, uint32_t mmsi);

}  // namespace ShipMeeting
}  // namespace Velmar
