// The target registry under the load of a busy area: CPA computations (the
// monitor and the CPA layer run one per target per cycle), position updates
// of 5 000 targets, and a tap hit-tested among 5 000 targets. One thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/mercator.h"
#include "nav/cpa.h"
#include "nav/target_registry.h"

namespace {

constexpr int kTargets = 5000;

struct Encounter {
  double ownLon, ownLat, ownSpeed, ownCourse, targetLon, targetLat, targetSpeed, targetCourse;
};

void BM_ComputeCpa(benchmark::State& state) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> offset(-0.1, 0.1);
  std::uniform_real_distribution<double> speed(0, 10000);
  std::uniform_real_distribution<double> course(0, 360);
  std::vector<Encounter> cases(1024);
  for (Encounter& e : cases) {
    e = {121.5, 31.0, speed(rng), course(rng), 121.5 + offset(rng), 31.0 + offset(rng), speed(rng), course(rng)};
  }
  size_t i = 0;
  for (auto _ : state) {
    const Encounter& e = cases[i++ & 1023];
    double cpa, tcpa, bcr, bct;
    benchmark::DoNotOptimize(Velmar::ComputeCpa(e.ownLon, e.ownLat, e.ownSpeed, e.ownCourse, e.ownCourse, e.targetLon,
                                                e.targetLat, e.targetSpeed, e.targetCourse, cpa, tcpa, bcr, bct));
    benchmark::DoNotOptimize(cpa + tcpa + bcr + bct);
  }
  state.counters["cases/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComputeCpa);

// Fills the global registry with targets spread over a 0.2 degree square
// around 31 N 121.5 E, each with a first position.
void FillRegistry(std::mt19937& rng) NO_THREAD_SAFETY_ANALYSIS {
  const Velmar::Mercator proj = Velmar::Mercator::Wgs84();
  std::uniform_int_distribution<int32_t> offset(-100000, 100000);
  Velmar::g_targetRegistry.Clear();
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  for (int i = 0; i < kTargets; ++i) {
    Velmar::Target* t = Velmar::g_targetRegistry.GetOrCreate(412000000 + i);
    t->sog = 5000;
    t->heading = static_cast<uint16_t>(i * 7 % 36000);
    t->length = 1500;
    t->width = 250;
    t->UpdatePositionNow(false, 121500000 + offset(rng), 31000000 + offset(rng), proj);
  }
}

void BM_UpdatePositionNow(benchmark::State& state) NO_THREAD_SAFETY_ANALYSIS {
  Velmar::ScopedManualClock clock(1000, 1700000000000);
  std::mt19937 rng(11);
  FillRegistry(rng);
  const Velmar::Mercator proj = Velmar::Mercator::Wgs84();
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  auto& targets = Velmar::g_targetRegistry.targets;
  size_t i = 0;
  int32_t step = 0;
  for (auto _ : state) {
    Velmar::Target& t = *targets[i];
    // About 20 m a report, as a ship at 10 knots every 4 seconds.
    t.UpdatePositionNow(false, t.lon + 150, t.lat + 100, proj);
    if (++i == targets.size()) {
      i = 0;
      clock.AdvanceMs(4000);
      // Keep the tracks from growing without bound, as the monitor does.
      if (++step % 16 == 0) {
        for (auto& target : targets) target->track.reset();
      }
    }
  }
  state.counters["updates/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdatePositionNow);

void BM_HitTest(benchmark::State& state) {
  Velmar::ScopedManualClock clock(1000, 1700000000000);
  std::mt19937 rng(13);
  FillRegistry(rng);
  const Velmar::Mercator proj = Velmar::Mercator::Wgs84();
  // 1:50 000 on a 1920 x 1080 view centred on the targets.
  Velmar::ChartViewParams view;
  view.viewportWidth = 1920;
  view.viewportHeight = 1080;
  view.scalePxPerM = 1000 / 0.2 / 50000;
  double cx = 0, cy = 0;
  proj.Forward(121.5, 31.0, cx, cy);
  view.offsetXPx = 960 - view.scalePxPerM * cx;
  view.offsetYPx = 540 + view.scalePxPerM * cy;
  std::uniform_real_distribution<double> x(0, 1920);
  std::uniform_real_distribution<double> y(0, 1080);
  for (auto _ : state) {
    bool changed = false;
    benchmark::DoNotOptimize(Velmar::g_targetRegistry.HitTest(view, x(rng), y(rng), 0.2f, proj, changed));
  }
  state.SetLabel("per tap");
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

}  // namespace
