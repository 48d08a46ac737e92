// A receiver (or a fault) that reports ever new MMSIs: type 1 reports, each
// of a vessel never heard before, through the input dispatcher, while the
// navigation monitor runs on its thread and the own ship reports. The flood
// runs as fast as the dispatcher takes it, in steps of 5 000 reports (one
// second of the fault's 5 000 new MMSIs a second); the counters
// rss_mb_<N>s give the resident size after N such seconds, and targets_held
// the registry's count at the end. With the registry bounded the size stays
// flat once it is full (kMaxTargets, two seconds in).
//
// recorder:1 runs the history recorder too, which writes the new vessels
// into the day file: its SQLite page cache (6 000 pages of 4 KiB) fills as
// the file grows, which takes 300 to 800 such seconds (as many rows as the
// recorder keeps up with); from then on the size is flat again. PELORIN_FLOOD_SECONDS=900 makes both floods that long
// (120 and 240 by default, which keeps the smoke run of every benchmark short). recorder_waiting_most is the most
// targets seen waiting for a recorder pass (never more than the registry holds).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/nav/resident_size.h"
#include "core/mercator.h"
#include "nav/history_recorder.h"
#include "nav/input_dispatcher.h"
#include "nav/nav_monitor.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/target_registry.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kPerSecond = 5000;
constexpr uint32_t kFirstMmsi = 200000000;

// The seconds of the flood: PELORIN_FLOOD_SECONDS when set, else the default.
int FloodSeconds(int fallback) {
  const char* text = std::getenv("PELORIN_FLOOD_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : fallback;
}

// A type 1 report of the n-th new vessel, spread over 0.4 x 0.4 degrees round
// 30 N 122 E and moving, so the recorder writes it.
std::string Report(uint32_t n) {
  const double lat = 29.8 + 0.4 * (n % 200) / 200.0;
  const double lon = 121.8 + 0.4 * ((n / 200) % 200) / 200.0;
  return Velmar::test::AisSentence(Velmar::test::PositionPayload(
      kFirstMmsi + n, 0, 80, int32_t(std::lround(lon * 600000)), int32_t(std::lround(lat * 600000)), 1800, 511));
}

void PlaceOwnShip() {
  Velmar::g_ownShip.state.store(Velmar::OwnShip::kFromGps);
  Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
  Velmar::g_ownShip.record.sog = 5000;
  Velmar::g_ownShip.record.UpdatePositionNow(true, 122000000, 30000000, Velmar::Mercator::Wgs84());
}

std::string CounterName(int second) {
  char name[32];
  std::snprintf(name, sizeof name, "rss_mb_%03ds", second);
  return name;
}

void BM_FloodOfNewMmsis(benchmark::State& state) NO_THREAD_SAFETY_ANALYSIS {
  const bool recorder = state.range(0) != 0;
  const int seconds = FloodSeconds(recorder ? 240 : 120);
  const int every = seconds > 240 ? 60 : 20;  // seconds between two resident sizes
  const Velmar::testdata::TempHome home("pelorin-flood-bench");
  if (!home.made()) {
    state.SkipWithError("no temporary data folder");
    return;
  }
  for (auto _ : state) {
    Velmar::g_targetRegistry.Clear();
    PlaceOwnShip();
    Velmar::RouteStore routes;
    Velmar::NavMonitor monitor(Velmar::g_ownShip, Velmar::g_targetRegistry, routes);
    monitor.Start();
    if (recorder) Velmar::History::StartRecorder();
    state.counters[CounterName(0)] = Velmar::bench::ResidentMb();
    const auto start = std::chrono::steady_clock::now();
    uint32_t n = 0;
    size_t waitingMost = 0;
    for (int second = 1; second <= seconds; ++second) {
      PlaceOwnShip();
      for (int k = 0; k < kPerSecond; ++k) Velmar::DispatchFrame(Report(n++));
      if (second <= 2 || second % every == 0) state.counters[CounterName(second)] = Velmar::bench::ResidentMb();
      waitingMost = std::max(waitingMost, Velmar::History::PendingTargets());
    }
    const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Velmar::History::StopRecorder();
    monitor.Stop();
    {
      Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
      state.counters["targets_held"] = double(Velmar::g_targetRegistry.targets.size());
    }
    state.counters["reports_per_s"] = n / wallS;
    if (recorder) state.counters["recorder_waiting_most"] = double(waitingMost);
    Velmar::g_targetRegistry.Clear();
  }
}
BENCHMARK(BM_FloodOfNewMmsis)
    ->ArgName("recorder")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
