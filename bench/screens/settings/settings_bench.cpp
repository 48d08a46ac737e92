// The settings block in the main chart window at 1920 x 1080 on SDL's dummy
// video driver: a Push and a Pop of each page (microseconds), and one paint
// of the side panel showing the block, also as a share of a 16 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/main_chart_window.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "program/program_composition.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/settings_screens.h"
#include "tests/support/fake_chart_passes.h"
#include "tests/support/temp_folder.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/shelf.h"
#include "ui/trans_shelf.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/engine.h"
#include "view/render_thread.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kFrameMs = 16.0;

// The root page's rows stand in for its own until it is built.
UI::TransShelf* RootPage() {
  UI::TransShelf* page = UI::NewSettingsPage();
  for (const char16_t* label : {u"显示设置", u"船舶设置", u"海图设置", u"本船设置", u"他船设置"}) {
    page->shelfModel()->Append(UI::MakeNormalRow(label, UI::kRowGapPx));
  }
  return page;
}

// Starts the engine, opens the window and clicks its way to the settings block. The destructor
// undoes the process-wide parts, because each benchmark run builds a Session of its own.
struct Session {
  Session() {
    // Set before the engine starts, since SDL reads the driver name when its video part is
    // initialised. The final 1 replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("PELORIN_HOME", home.c_str(), 1);
    SetCloudConfigServer("127.0.0.1", 9);
    SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
    ComposeProgram(CompositionOptions{false});
    // Assigned after ComposeProgram, so this builder replaces any entry the composition made for
    // the root page.
    UI::SettingsPageBuilders()[UI::kRootPage] = RootPage;
    started = EngineStartup("Velmar.Pilot", "", u"", {});
    if (started) window = MainChartWindow::Open(kWidth, kHeight, &SettingsStore());
    canvasReady = picture.Create(kWidth, kHeight) && canvas.BeginImage(picture);
    if (window) {
      uiView* settings = window->root().FindView(102);
      // The block is looked up only after this click. If the click does not put a BkSettings first
      // in the edit shelf, block stays null and ok() reports it.
      if (settings && settings->OnClick) settings->OnClick(settings, 25, 25);
      auto* shelf = dynamic_cast<uiShelf*>(window->root().FindView(kEditShelfId));
      // The empty test comes before blocks[0], and a null shelf, from a missing view or one of
      // another type, ends the test first.
      block = shelf && !shelf->shelfModel()->blocks.empty()
                  ? dynamic_cast<UI::BkSettings*>(shelf->shelfModel()->blocks[0])
                  : nullptr;
    }
  }
  ~Session() {
    // Reset by hand because members are destroyed only after this body, which would leave the
    // window alive past EngineShutdown.
    window.reset();
    StopRenderThread();
    Chart& chart = MainChart();
    chart.SetActive(false);
    chart.renderLayers.Clear();
    chart.overlayLayers.Clear();
    ResetFirstPaint();
    if (started) EngineShutdown();
    SetChartPasses(nullptr);
    UI::PanelBlockMakers().clear();
    UI::SettingsPageBuilders().clear();
  }
  // The order matters: pageRoot is read only once block is known to be non-null.
  bool ok() const { return started && window && canvasReady && block && block->pageRoot; }

  Velmar::testdata::TempFolder homeFolder{"pelorin-bench-settings"};
  std::filesystem::path home = homeFolder.path();
  bool started = false;
  std::unique_ptr<MainChartWindow> window;
  // A plain pointer to a block in the window's shelf model, not to be used once window is reset.
  UI::BkSettings* block = nullptr;
  Image picture;
  Canvas canvas;
  bool canvasReady = false;
};

void BM_PushAndPop(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine, window or settings block");
    return;
  }
  const auto page = int32_t(state.range(0));
  // Each Push is matched by a Pop, so every iteration starts at the same page depth.
  for (auto _ : state) {
    s.block->pageRoot->Push(page, u"页");
    s.block->pageRoot->Pop();
  }
}
BENCHMARK(BM_PushAndPop)
    ->Arg(UI::kDisplayPage)
    ->Arg(UI::kSafetyPage)
    ->Arg(UI::kChartPage)
    ->Arg(UI::kShipDisplayPage)
    ->Arg(UI::kOwnShipPage)
    ->Arg(UI::kOtherShipsPage)
    ->Unit(benchmark::kMicrosecond);

void BM_SettingsBlockPaint(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine, window or settings block");
    return;
  }
  // Pushed once before the loop, so building the page is not part of the paint time.
  s.block->pageRoot->Push(int32_t(state.range(0)), u"页");
  // Not tested for null: ok() needs a block, and the constructor found that block through this
  // same id.
  uiView* panel = s.window->root().FindView(kEditShelfId);
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.canvas.BeginDraw();
    panel->OnDraw(panel, &s.canvas);
    s.canvas.EndDraw();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // kAvgIterations divides by the iteration count: 100 paints taking 80 ms in all give 80 / 16 /
  // 100 = 0.05, a twentieth of a frame.
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}
// Wall time is reported, in line with the steady_clock readings behind frame_share.
BENCHMARK(BM_SettingsBlockPaint)
    ->Arg(UI::kShipDisplayPage)
    ->Arg(UI::kOwnShipPage)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
