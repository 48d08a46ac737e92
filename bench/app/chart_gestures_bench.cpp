// The chart window's pointer work: one chart click through the whole
// dispatcher on empty water among 5 000 targets and 1 000 marks (the ship
// pick and the mark pick test every one), and one drag frame of the main
// window at 1920 x 1080 (the pan and the paint of the frame), reported as a
// fraction of a 16 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/chart_gestures.h"
#include "app/chart_object_editing.h"
#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "core/clock.h"
#include "core/file_util.h"
#include "core/mercator.h"
#include "layers/edit_object.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "nav/user_mark.h"
#include "tests/support/temp_folder.h"
#include "ui/gesture_data.h"
#include "ui/group.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "view/chart.h"
#include "view/engine.h"
#include "view/render_thread.h"

namespace {

using namespace Velmar;

constexpr int kTargets = 5000;
constexpr int kMarks = 1000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// 1:50 000 at 0.2 mm a pixel, the world origin in the middle.
void SetView() {
  MainChart().ChangeView([](ChartViewParams& v) {
    v.viewportWidth = kWidth;
    v.viewportHeight = kHeight;
    v.scalePxPerM = 1000 / 0.2 / 50000;
    v.offsetXPx = kWidth / 2.0;
    v.offsetYPx = kHeight / 2.0;
  });
}

// Targets on a grid over the view, leaving the middle empty.
void AddTargets() NO_THREAD_SAFETY_ANALYSIS {
  const ChartViewParams view = MainChart().Snapshot();
  const Mercator proj = Mercator::Wgs84();
  const int64_t now = GetClock().CalendarSeconds();
  MutexLock lock(g_targetRegistry.mutex);
  for (int i = 0; i < kTargets; ++i) {
    const double sx = 20 + (i % 100) * 19.0, sy = 20 + (i / 100) * 21.0;
    if (std::abs(sx - kWidth / 2.0) < 60 && std::abs(sy - kHeight / 2.0) < 60) continue;
    const PointD w = view.ScreenToWorld(sx, sy);
    double lon = 0, lat = 0;
    proj.Inverse(w.x, w.y, lon, lat);
    Target* t = g_targetRegistry.GetOrCreate(413000000u + uint32_t(i));
    t->UpdatePosition(false, now, int32_t(std::lround(lon * 1e6)), int32_t(std::lround(lat * 1e6)), proj);
  }
}

// Five-point lines spread over the view, away from the middle.
void AddMarks() {
  const ChartViewParams view = MainChart().Snapshot();
  UserMarkStore& store = UserMarks();
  MutexLock lock(store.mutex);
  for (int i = 0; i < kMarks; ++i) {
    auto mark = std::make_unique<UserMark>();
    mark->id = i + 1;
    mark->kind = 2;
    const double sx = 10 + (i % 40) * 47.0, sy = 10 + (i / 40) * 40.0;
    for (int k = 0; k < 5; ++k) {
      const PointD w = view.ScreenToWorld(sx + k * 6, sy + (k % 2) * 6);
      mark->points.push_back(IntPoint{int32_t(w.x * 100), int32_t(w.y * 100)});
    }
    store.byId[mark->id] = mark.get();
    store.marks.push_back(std::move(mark));
  }
}

void BM_HandleChartClick(benchmark::State& state) {
  SetView();
  AddTargets();
  AddMarks();
  PPU::g_editObject.Clear();
  uiRoot root;
  ChartUiState chartState;
  ChartScreens screens;
  ChartObjectEditing editing(root, chartState, screens);
  ChartGestures gestures(root, chartState, screens, editing);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gestures.HandleChartClick(kWidth / 2.0f, kHeight / 2.0f));
  }
  state.SetLabel("microseconds per click, 5000 targets and 1000 marks");
  g_targetRegistry.Clear();
  MutexLock lock(UserMarks().mutex);
  UserMarks().byId.clear();
  UserMarks().marks.clear();
}
BENCHMARK(BM_HandleChartClick)->Unit(benchmark::kMicrosecond);

// One drag step: the root group's drag callback pans by 3 pixels, then the
// window paints its whole frame.
void BM_DragFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  testdata::TempFolder home("pelorin-drag-bench");
  testdata::ScopedEnv env("PELORIN_HOME", home.path());
  if (!EngineStartup("Velmar.Pilot", "", u"", {})) {
    state.SkipWithError("no engine");
    return;
  }
  {
    std::unique_ptr<MainChartWindow> window = MainChartWindow::Open(kWidth, kHeight, nullptr);
    if (!window) {
      state.SkipWithError("no window");
      EngineShutdown();
      return;
    }
    for (int i = 0; i < 3; ++i) window->window().PumpOnce(0);  // the first paint makes the layers
    uiGroup& group = window->root().rootGroup();
    uiDragData drag;
    drag.current.x = 500;
    drag.current.y = 500;
    double spentMs = 0;
    int64_t step = 0;
    for (auto _ : state) {
      drag.previous = drag.current;
      const float dx = (step++ / 100) % 2 == 0 ? 3.0f : -3.0f;
      drag.current.x += dx;
      const auto start = std::chrono::steady_clock::now();
      group.OnDrag(&group, 1, drag);
      window->window().Paint();
      spentMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["fraction_of_16ms"] = spentMs / double(state.iterations()) / 16.0;
    state.SetLabel("pan and paint at 1920x1080");
  }
  StopRenderThread();
  MainChart().SetActive(false);
  MainChart().renderLayers.Clear();
  MainChart().overlayLayers.Clear();
  // The next window's first paint must make the layers and start the render
  // thread again, or whoever waits for a settled chart waits forever.
  ResetFirstPaint();
  EngineShutdown();
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond);

}  // namespace
