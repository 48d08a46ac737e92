// The plot list under load: rebuilding the grouped rows of 10 000 plots
// (half free, half warning) and the list over them (microseconds); one wheel
// step of the list plus one frame drawn, as a share of a 16 ms frame; and
// painting the point-style grid of the compiled-in table with the real
// symbols.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/engine_state.h"
#include "layers/symbol_table.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib_loader.h"
#include "screens/routes/plot_list.h"
#include "screens/routes/style_pickers.h"
#include "ui/color_scheme.h"
#include "ui/root.h"

namespace {

using namespace Velmar;

constexpr int kPlots = 10000;
constexpr int kWidth = 300;  // the side panel's list
constexpr int kHeight = 1000;
constexpr double kFrameMs = 16;

// A data folder of its own for the process, so nothing reaches the user's.
struct Home {
  std::string path;
  Home() {
    path = (std::filesystem::temp_directory_path() / ("pelorin-plot-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
    setenv("PELORIN_HOME", path.c_str(), 1);
  }
  ~Home() { std::filesystem::remove_all(path); }
};

Home& TheHome() {
  static Home home;
  return home;
}

struct Rig {
  Rig() {
    TheHome();
    UI::SetColorScheme(0);
    UserMarkStore& store = UserMarks();
    {
      MutexLock lock(store.mutex);
      store.marks.clear();
      store.byId.clear();
      for (int i = 0; i < kPlots; ++i) {
        auto mark = std::make_unique<UserMark>();
        mark->id = i + 1;
        mark->kind = uint8_t(1 + i % 4);
        mark->markType = i % 2;
        mark->markName = "标绘 " + std::to_string(i);
        store.byId[mark->id] = mark.get();
        store.marks.push_back(std::move(mark));
      }
    }
    root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
    list = new UI::uiGroupList();
    uiView::FillParent(list);
    root.AddView(list);
    list->groupModel()->Reload();
    list->Reload();
    root.Layout();
    image.Create(kWidth, kHeight);
    canvas.BeginImage(image);
  }
  ~Rig() {
    root.RemoveView(kUiRootGroupId, true);
    MutexLock lock(UserMarks().mutex);
    UserMarks().marks.clear();
    UserMarks().byId.clear();
  }
  void TickAndDraw() {
    clock.AdvanceMs(10);
    root.OnTimer();
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }

  ScopedManualClock clock;
  uiRoot root;
  UI::uiGroupList* list = nullptr;
  Image image;
  Canvas canvas;
};

void BM_PlotListReload10000(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.list->groupModel()->Reload();
    rig.list->Reload();
    benchmark::DoNotOptimize(rig.list->contentLength);
  }
}
BENCHMARK(BM_PlotListReload10000)->Unit(benchmark::kMicrosecond);

void BM_PlotListWheelTickAndFrame(benchmark::State& state) {
  Rig rig;
  double totalMs = 0;
  int16_t delta = -120;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (rig.list->rawOffset >= rig.list->MaxOffset()) delta = 120;
    if (rig.list->rawOffset <= 0) delta = -120;
    rig.root.OnMouseWheel(150, 500, delta);
    rig.TickAndDraw();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["share_of_16ms"] = totalMs / double(state.iterations()) / kFrameMs;
}
BENCHMARK(BM_PlotListWheelTickAndFrame)->Unit(benchmark::kMillisecond);

// The add-plot form's point grid: 26 styles in cells of 76 pixels.
void BM_PointStyleGridPaint(benchmark::State& state) {
  TheHome();
  const std::string programFolder = g_programFolder;
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  g_programFolder = programFolder;
  if (!PresentationLibraryLoaded() || LoadDefaultSymbolTables() != 3) {
    state.SkipWithError("the presentation library or the style tables did not load");
    return;
  }
  UI::SetColorScheme(0);
  ScopedManualClock clock;
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 380, 600};
  auto* grid = new UI::uiPointStyleList();
  uiView::FillParent(grid);
  root.AddView(grid);
  root.Layout();
  grid->Reload();
  root.Layout();
  Image image;
  Canvas canvas;
  if (!image.Create(380, 600) || !canvas.BeginImage(image)) {
    state.SkipWithError("no canvas");
    return;
  }
  for (auto _ : state) {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }
  root.RemoveView(kUiRootGroupId, true);
  ShutdownPresentationLibrary();
}
BENCHMARK(BM_PointStyleGridPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
