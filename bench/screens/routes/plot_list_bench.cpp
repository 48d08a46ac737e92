// The plot list under load: rebuilding the grouped rows of 10 000 plots
// (half free, half warning) and the list over them (microseconds); one wheel
// step of the list plus one frame drawn, as a share of a 16 ms frame; and
// painting the point-style grid of the compiled-in table with the real
// symbols.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ui/list_frame.h"
#include "core/engine_state.h"
#include "layers/symbol_table.h"
#include "nav/user_mark.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib_loader.h"
#include "screens/routes/plot_list.h"
#include "screens/routes/style_pickers.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"

namespace {

using namespace Velmar;

constexpr int kPlots = 10000;
constexpr int kWidth = 300;  // the side panel's list
constexpr int kHeight = 1000;

// A data folder of its own for the process, so nothing reaches the user's.
testdata::TempHome& TheHome() {
  static testdata::TempHome home("pelorin-plot-bench");
  return home;
}

struct Rig : bench::ListFrame {
  Rig() : ListFrame(kWidth, kHeight) {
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
    list = new UI::uiGroupList();
    uiView::FillParent(list);
    root.AddView(list);
    list->groupModel()->Reload();
    list->Reload();
    root.Layout();
    Open();
  }
  ~Rig() {
    root.RemoveView(kUiRootGroupId, true);
    MutexLock lock(UserMarks().mutex);
    UserMarks().marks.clear();
    UserMarks().byId.clear();
  }

  UI::uiGroupList* list = nullptr;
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
  rig.RunWheelSteps(state, *rig.list, 150, 500);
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
