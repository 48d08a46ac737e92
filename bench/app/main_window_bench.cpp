// The main chart window at 1920 x 1080 on SDL's dummy video driver, over
// chart passes that paint one colour per tile: a frame whose chart image the
// render thread composes from the tile cache after a pan, then the window's
// paint (chart image, overlay layers, notice pins, UI tree); the paint alone;
// and the first paint, which creates the twenty layers and starts the render
// thread. Each is also given as a share of the 16 ms of a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/fake_chart_passes.h"
#include "tests/support/temp_folder.h"
#include "ui/root_window.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/engine.h"
#include "view/render_thread.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kFrameMs = 16.0;

// One engine in a temporary home with the window open, torn down in the
// program's order: the window, the renderer, the chart's layers.
struct Session {
  Session() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("PELORIN_HOME", home.c_str(), 1);
    SetCloudConfigServer("127.0.0.1", 9);
    SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
    started = EngineStartup("Velmar.Pilot", "", u"", {});
    if (started) window = MainChartWindow::Open(kWidth, kHeight, &SettingsStore());
    canvasReady = picture.Create(kWidth, kHeight) && canvas.BeginImage(picture);
  }
  ~Session() {
    window.reset();
    StopRenderThread();
    ResetChart();
    if (started) EngineShutdown();
    SetChartPasses(nullptr);
  }
  bool ok() const { return started && window && canvasReady; }

  void Draw() {
    canvas.BeginDraw();
    window->window().DrawFrame(canvas, kWidth, kHeight);
    canvas.EndDraw();
  }
  // Waits for the render thread to finish the chart; false after ten seconds
  // (no render thread, say), so that a run fails instead of hanging.
  [[nodiscard]] static bool Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MainChart().dirty.load()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  static void ResetChart() {
    Chart& chart = MainChart();
    chart.SetActive(false);
    chart.renderLayers.Clear();
    chart.overlayLayers.Clear();
    ResetFirstPaint();
  }

  Velmar::testdata::TempFolder homeFolder{"pelorin-bench-main-window"};
  std::filesystem::path home = homeFolder.path();
  bool started = false;
  std::unique_ptr<MainChartWindow> window;
  Image picture;
  Canvas canvas;
  bool canvasReady = false;
};

void ReportFrameShare(benchmark::State& state, double totalMs) {
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PanAndFrameFromTileCache(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine or window");
    return;
  }
  s.Draw();  // the first paint
  bool settled = Session::Settle();
  PanMainChart(97, -41);
  settled = settled && Session::Settle();
  if (!settled) {
    state.SkipWithError("the chart never settled");
    return;
  }
  s.Draw();
  double sign = -1;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    PanMainChart(sign * 97, sign * -41);
    if (!Session::Settle()) {
      state.SkipWithError("the chart never settled");
      break;
    }
    s.Draw();
    totalMs += MsSince(start);
    sign = -sign;
  }
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_PanAndFrameFromTileCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePaint(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine or window");
    return;
  }
  s.Draw();
  if (!Session::Settle()) {
    state.SkipWithError("the chart never settled");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.Draw();
    totalMs += MsSince(start);
  }
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_FramePaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstPaint(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine or window");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.Draw();
    totalMs += MsSince(start);
    state.PauseTiming();
    StopRenderThread();
    Session::ResetChart();
    state.ResumeTiming();
  }
  ReportFrameShare(state, totalMs);
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
