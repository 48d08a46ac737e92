// The two watchers of the navigation state under a busy area: 10 000 targets
// reporting at 200 messages a second through the input dispatcher while the
// encounter prediction (1 s) and the navigation monitor (200 ms) run on their
// threads. Reports the process's CPU share of one core and its resident size
// over a 10 s window (goals: 5 % and 150 MB).

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench/nav/resident_size.h"
#include "core/mercator.h"
#include "nav/input_dispatcher.h"
#include "nav/nav_monitor.h"
#include "nav/own_ship.h"
#include "nav/route.h"
#include "nav/route_store.h"
#include "nav/ship_meeting.h"
#include "nav/target_registry.h"
#include "tests/support/nav_sentences.h"

namespace {

constexpr int kTargets = 10000;
constexpr int kPerSecond = 200;
constexpr int kWindowS = 10;

double ProcessCpuS() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A type 1 report of target i: spread over 0.4 x 0.4 degrees round 30 N 122 E.
std::string Report(int i, int round) {
  const double lat = 29.8 + 0.4 * (i % 100) / 100.0 + 0.0001 * round;
  const double lon = 121.8 + 0.4 * (i / 100) / 100.0;
  return Velmar::test::AisSentence(
      Velmar::test::PositionPayload(412000000u + uint32_t(i), 0, 80, int32_t(std::lround(lon * 600000)),
                                    int32_t(std::lround(lat * 600000)), (i % 2) ? 0 : 1800, 511));
}

void PlaceOwnShip() {
  Velmar::g_ownShip.state.store(Velmar::OwnShip::kFromGps);
  Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
  Velmar::Target& r = Velmar::g_ownShip.record;
  r.lat = 30000000;
  r.lon = 122000000;
  Velmar::Mercator::Wgs84().Forward(122.0, 30.0, r.x, r.y);
  r.sog = 5000;
  r.cog = 0;
  r.time =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_WatchersUnderLoad(benchmark::State& state) {
  for (auto _ : state) {
    PlaceOwnShip();
    for (int i = 0; i < kTargets; ++i) Velmar::DispatchFrame(Report(i, 0));
    std::vector<Velmar::RoutePoint> points(4);
    for (int i = 0; i < 4; ++i) {
      points[size_t(i)].lat = 29.9 + 0.1 * i;
      points[size_t(i)].lon = 122.0;
    }
    Velmar::UpdateLegs(points);
    Velmar::ShipMeeting::RouteInfo route;
    for (const Velmar::RoutePoint& p : points)
      route.points.push_back({"", p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
    Velmar::ShipMeeting::Encounters encounters(Velmar::g_ownShip, Velmar::g_targetRegistry);
    encounters.PrepareJunctions(route, {});
    Velmar::RouteStore routes;
    Velmar::NavMonitor monitor(Velmar::g_ownShip, Velmar::g_targetRegistry, routes);
    encounters.Start();
    monitor.Start();

    const double cpu0 = ProcessCpuS();
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kWindowS)) {
      PlaceOwnShip();
      for (int k = 0; k < kPerSecond / 10; ++k, ++sent)
        Velmar::DispatchFrame(Report(sent % kTargets, sent / kTargets + 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuS = ProcessCpuS() - cpu0;
    encounters.Stop();
    monitor.Stop();
    state.counters["cpu_share_pct"] = 100.0 * cpuS / wallS;
    state.counters["rss_mb"] = Velmar::bench::ResidentMb();
    state.counters["messages"] = sent;
  }
}
BENCHMARK(BM_WatchersUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
