#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Velmar {

class OwnShip;
class RouteStore;
class TargetRegistry;

// The navigation monitor: five times a second it keeps the own MMSI out of
// the target list, ages the cursor relation, drives route monitoring of the
// selected route (of the local store, else of the shared one: at most one
// route is selected in all), raises the cross-track and CPA/TCPA alarms, removes
// records that stopped reporting, trims tracks and computes the picked
// target's range, CPA and TCPA. It takes the own-ship, registry and route
// mutexes one at a time, never nested.
class NavMonitor {
 public:
  // A monitor over that own ship, registry and route stores (the shared one
  // and, when given, the local one). REQUIRES: all outlive it.
  NavMonitor(OwnShip& own, TargetRegistry& registry, RouteStore& routes, RouteStore* localRoutes = nullptr);
  ~NavMonitor();
  NavMonitor(const NavMonitor&) = delete;
  NavMonitor& operator=(const NavMonitor&) = delete;

  // One cycle, at History::Now.
  void RunCycle();
  // Starts the monitor thread unless it runs; Stop joins it.
  void Start();
  void Stop();
  bool running() const { return thread_.joinable(); }
  // What the thread waits between cycles (200 ms by default). Set before Start.
  void SetPause(std::function<void()> pause) { pause_ = std::move(pause); }

  // The time-outs of the ship display settings, seconds.
  std::atomic<int32_t> ownTrackS{600};
  std::atomic<int32_t> otherTrackS{180};
  std::atomic<int32_t> deleteTimeS{1200};
  std::atomic<int32_t> atonTimeoutS{7200};

  // The alarms: cross-track deviation beyond the limit, a target in CPA/TCPA alarm.
  std::atomic<uint8_t> deviationAlarm{0};
  std::atomic<uint8_t> cpaAlarm{0};

 private:
  struct Own;
  struct Candidate;
  Own ReadOwn(int64_t now);
  void ExcludeOwn(const Own& own);
  void FollowCursor(const Own& own, int64_t now);
  // The store whose route is selected, the local one first; null for none.
  RouteStore* MonitoredStore();
  void MonitorRoute(const Own& own);
  void CheckDeviation(const Own& own);
  void SweepTargets(const Own& own, int64_t now, std::vector<Candidate>& candidates);
  void SweepAuxiliary();
  void RaiseCpaAlarms(const Own& own, int64_t now, const std::vector<Candidate>& candidates);
  void UpdatePicked(const Own& own, int64_t now);
  void Loop();

  OwnShip& ownShip_;
  TargetRegistry& registry_;
  RouteStore& routes_;
  RouteStore* localRoutes_;
  // Used by the monitor's thread only.
  RouteStore* lastRouteStore_ = nullptr;
  int64_t lastRouteFix_ = -1;
  int64_t lastCompactSweep_ = 0;
  int64_t lastAtoNSweep_ = 0;
  std::function<void()> pause_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The process-wide monitor over the own ship, the registry and the shared
// route store; StartNavMonitor starts its thread once.
NavMonitor& TheNavMonitor();
void StartNavMonitor();

}  // namespace Velmar
