// Cost of one own-ship fix through the hull-motion filter: seven hull points
// placed by rhumb lines and seven Kalman steps, once a second as the own ship
// turns.

#include <benchmark/benchmark.h>

#include "core/ellipsoid.h"
#include "nav/motion_filter.h"

namespace {

void BM_MotionFilterUpdate(benchmark::State& state) {
  Velmar::MotionFilter f;
  f.Init(180, 30, 15, 120, 600.0, 1e-6);
  double t = 1700000000.0;
  double lat = 53.54;
  double lon = 9.95;
  double heading = 10;
  for (auto _ : state) {
    f.Update(t, lon, lat, heading);
    t += 1.0;
    heading += 0.2;
    if (heading >= 360) heading -= 360;
    Velmar::g_wgs84.RhumbDirect(lat, lon, heading, 4.0, lat, lon);
  }
  benchmark::DoNotOptimize(f.rateOfTurnDegPerMin());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("updates/s per core");
}
BENCHMARK(BM_MotionFilterUpdate);

}  // namespace
