// The frame screens in the main chart window at 1920 x 1080 on SDL's dummy
// video driver, over chart passes that paint one colour per tile: the paint
// of the tool bar, the title bar and the chart tool panel with their buttons
// (microseconds), and a press on a tool-bar button until the new side-panel
// block is painted in the window's frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/side_panel_block.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "program/program_composition.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "tests/support/fake_chart_passes.h"
#include "tests/support/temp_folder.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/view_paint.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/engine.h"
#include "view/render_thread.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A block that fills its place, as a real block's background would.
class FilledBlock : public SidePanelBlock {
 public:
  FilledBlock() {
    pack.rootGroup().OnDraw = [](uiView* self, Canvas* c) {
      DrawViewFrame(c, self, Color(40, 40, 40, 255), Color(), 0);
    };
  }
  int32_t Key() const override { return 5; }
  float Width() const override { return shelf ? shelf->frame.right - shelf->frame.left : 0; }
  float Height() const override { return 400; }
};

struct Session {
  Session() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("PELORIN_HOME", home.c_str(), 1);
    SetCloudConfigServer("127.0.0.1", 9);
    SetChartPasses(std::make_shared<testdata::FakeChartPasses>());
    ComposeProgram(CompositionOptions{false});
    UI::PanelBlockMakers()[5].make = [] { return new FilledBlock(); };
    started = EngineStartup("Velmar.Pilot", "", u"", {});
    if (started) window = MainChartWindow::Open(kWidth, kHeight, &SettingsStore());
    canvasReady = picture.Create(kWidth, kHeight) && canvas.BeginImage(picture);
  }
  ~Session() {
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
  }
  bool ok() const { return started && window && canvasReady; }
  void Draw() {
    canvas.BeginDraw();
    window->window().DrawFrame(canvas, kWidth, kHeight);
    canvas.EndDraw();
  }
  // A view and its children, as the pack draws them.
  void DrawTree(uiView* view) {
    if (!view) return;
    if (view->OnDraw) view->OnDraw(view, &canvas);
    for (uint32_t i = 0; i < view->ChildCount(); ++i) DrawTree(view->ChildAt(i));
  }

  Velmar::testdata::TempFolder homeFolder{"pelorin-bench-frame-screens"};
  std::filesystem::path home = homeFolder.path();
  bool started = false;
  std::unique_ptr<MainChartWindow> window;
  Image picture;
  Canvas canvas;
  bool canvasReady = false;
};

void BM_FrameScreensPaint(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine or window");
    return;
  }
  s.Draw();
  uiRoot& root = s.window->root();
  for (auto _ : state) {
    s.canvas.BeginDraw();
    for (const uint32_t id : {kToolBarId, kAppTitleId, kChartToolsId}) s.DrawTree(root.FindView(id));
    s.canvas.EndDraw();
  }
}
BENCHMARK(BM_FrameScreensPaint)->Unit(benchmark::kMicrosecond);

void BM_ToolBarPressToBlockPainted(benchmark::State& state) {
  Session s;
  if (!s.ok()) {
    state.SkipWithError("no engine or window");
    return;
  }
  s.Draw();
  uiRoot& root = s.window->root();
  // The settings button's click, as the tap recogniser calls it (taps this
  // close together would make double taps).
  uiView* settings = root.FindView(102);
  if (!settings || !settings->OnClick) {
    state.SkipWithError("no settings button");
    return;
  }
  for (auto _ : state) {
    settings->OnClick(settings, 25, 25);
    s.Draw();
  }
}
BENCHMARK(BM_ToolBarPressToBlockPainted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
