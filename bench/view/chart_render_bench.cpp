// The chart renderer over passes that paint one colour per tile: a 1920 x 1080
// view rendered cold (empty tile cache), a pan whose tiles all come from the
// cache (one frame, against the 16.7 ms budget of 60 frames a second), and the
// engine's start-up to the first settled picture on the render thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine_state.h"
#include "tests/support/fake_chart_passes.h"
#include "tests/support/temp_folder.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/chart_renderer.h"
#include "view/engine.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kTile = 256;

// Holds the global tile cache and chart passes for one benchmark; as the destructor deletes the
// cache, two rigs must not overlap. The chart member is constructed before the constructor body
// runs, so it is made active only at the end, once tile size, cache, passes and view are set.
struct Rig {
  Rig() {
    SetTileSize(kTile);
    g_tileCache = new TileCache();
    SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
    chart.ChangeView([](ChartViewParams& v) {
      v.ZoomAtCenter(1 << 14);
      v.CenterOnWorldPoint(1.5e6, 6.2e6);
    });
    chart.SetActive(true);
  }
  // The chart is made inactive before its passes and cache go; the chart itself is destroyed after
  // this body, when g_tileCache is already null.
  ~Rig() {
    chart.SetActive(false);
    SetChartPasses(nullptr);
    delete g_tileCache;
    g_tileCache = nullptr;
  }
  // Renders on the calling thread until nothing is left to do, reusing the three buffers below
  // from call to call.
  void Settle() {
    while (chart.renderer->NeedsRender()) chart.renderer->Render(missing, tileSurface, cover);
  }

  Chart chart{kWidth, kHeight};
  std::vector<TilePosition> missing;
  ImageCanvas tileSurface;
  TileCover cover;
};

void BM_RenderCold(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    // The previous Settle ended with NeedsRender false, so the cache is emptied and both flags are
    // reset to make the whole picture due again.
    g_tileCache->Clear();
    rig.chart.renderer->baseComplete.store(false);
    rig.chart.dirty.store(true);
    rig.Settle();
  }
  state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_RenderCold)->Unit(benchmark::kMillisecond);

void BM_PanFromCache(benchmark::State& state) {
  Rig rig;
  rig.Settle();
  rig.chart.ChangeView([](ChartViewParams& v) { v.Pan(97, -41); });
  rig.Settle();
  // The view already stands at the panned place, so the first step goes back by (-97, 41); the
  // loop then swaps between two pictures rendered before timing began.
  double sign = -1;
  for (auto _ : state) {
    rig.chart.ChangeView([sign](ChartViewParams& v) { v.Pan(sign * 97, sign * -41); });
    rig.Settle();
    sign = -sign;
  }
  state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_PanFromCache)->Unit(benchmark::kMillisecond);

void BM_StartupToFirstPicture(benchmark::State& state) {
  const testdata::TempHome home("pelorin-bench-startup");
  SetCloudConfigServer("127.0.0.1", 9);
  SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
  for (auto _ : state) {
    EngineStartup("Velmar.Pilot", "", u"", {});
    SetTileSize(kTile);
    Chart& chart = MainChart();
    SetMainChartSize(kWidth, kHeight);
    chart.SetActive(true);
    // The wait below polls the dirty flag at steps of at least 200 microseconds, which bounds how
    // finely the end of a start-up is seen.
    StartRenderThread();
    while (chart.dirty.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Shutdown is kept out of the figure, yet must finish before the next iteration starts the
    // engine again.
    state.PauseTiming();
    chart.SetActive(false);
    EngineShutdown();
    state.ResumeTiming();
  }
  SetChartPasses(nullptr);
}
BENCHMARK(BM_StartupToFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
