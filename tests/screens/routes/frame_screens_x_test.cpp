// The frame screens in the main dialog on a real X server (skipped without
// one): clicks through the X server on every button of the tool bar, the
// title bar, the other-tools panel and the chart tool panel, screenshots of what the window showed
// after each, the window halved and restored, and the quit button ending the
// dialog's loop. The CTest entry frame_screens_under_xvfb runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chart_ui_state.h"
#include "app/frame_screens.h"
#include "app/main_chart_window.h"
#include "app/main_dialog.h"
#include "app/side_panel_block.h"
#include "nav/own_ship.h"
#include "platform/host_window.h"
#include "platform/pixel_bitmap.h"
#include "platform/synthetic_input.h"
#include "program/program_composition.h"
#include "s52/display_settings.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "tests/app/recording_services.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/shelf.h"
#include "ui/toast.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

class StandInBlock : public SidePanelBlock {
 public:
  explicit StandInBlock(int32_t key) : key_(key) {}
  int32_t Key() const override { return key_; }
  float Width() const override { return shelf ? shelf->frame.right - shelf->frame.left : 0; }
  float Height() const override { return 100; }

 private:
  int32_t key_;
};

// One step of the script: a click at window pixels (relative to the
// window's size, so it holds at any screen size), then a check.
struct Step {
  const char* name;
  float x, y;  // a point of the window; negative: from the right or bottom edge
  std::function<void(MainDialog&)> check;
  // What the window waits for before the check, when the click's outcome
  // comes from the X server in its own time (a new size); none: nothing.
  std::function<bool()> reached = nullptr;
};

std::u16string ToastText(MainDialog& d) {
  auto* toast = dynamic_cast<uiToast*>(d.window().root().FindView(kUiToastId));
  return toast && toast->visibility == 0 ? toast->text : u"";
}

class FrameScreensUnderXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    category_ = GlobalDisplaySettings().displayCategory;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    ComposeProgram(CompositionOptions{false});
    for (const int32_t key : {1, 5, 11, 12, 15})
      UI::PanelBlockMakers()[key].make = [key] { return new StandInBlock(key); };
    dialog_ = MainDialog::Open(nullptr);
    if (!dialog_) GTEST_SKIP() << "no window";
    ResetQuitRequest();
  }
  void TearDown() override {
    dialog_.reset();
    StopRenderThread();
    MainChart().SetActive(false);
    // The first paint made the layers: later tests start without them.
    MainChart().renderLayers.Clear();
    MainChart().overlayLayers.Clear();
    ResetFirstPaint();
    ResetQuitRequest();
    TheFrameScreens() = FrameScreens{};
    UI::PanelBlockMakers().clear();
    UI::SetColorScheme(0);
    SetChartPalette(0);
    g_ownShip.chartMotionMode = kChartNorthUp;
    // The category button steps the display category: later tests draw with
    // the one this test found.
    DisplaySettings::SetCategory(category_);
  }
  HostWindow& Host() { return dialog_->window().window().window(); }
  std::vector<int32_t> SidePanelKeys() {
    std::vector<int32_t> keys;
    auto* shelf = dynamic_cast<uiShelf*>(dialog_->window().root().FindView(kEditShelfId));
    for (uiBlock* b : shelf->shelfModel()->blocks) keys.push_back(b->Key());
    return keys;
  }

  test::RecordingServices services_;
  std::unique_ptr<MainDialog> dialog_;
  uint8_t category_ = 2;
};

TEST_F(FrameScreensUnderXTest, EveryButtonThroughTheXServer) {
  const auto keys = [this](std::vector<int32_t> expected) {
    return [this, expected](MainDialog&) { EXPECT_EQ(SidePanelKeys(), expected); };
  };
  int fullWidth = 0, fullHeight = 0;
  const std::vector<Step> steps = {
      {"settings", 25, 25, keys({5})},
      {"meeting", 25, -235, keys({15})},
      {"plots", 25, -170, keys({11})},
      {"ships", 25, -105, keys({1})},
      {"routes", 25, -40, keys({12})},
      {"category", -209, -130, [](MainDialog&) { EXPECT_EQ(GlobalDisplaySettings().displayCategory, 3); }},
      {"dusk", -127, -130, [](MainDialog&) { EXPECT_EQ(UI::CurrentColorScheme().id, 1); }},
      {"night", -127, -130, [](MainDialog&) { EXPECT_EQ(UI::CurrentColorScheme().id, 2); }},
      {"orientation", -43, -130, [](MainDialog&) { EXPECT_EQ(g_ownShip.chartMotionMode.load(), kChartHeadUp); }},
      {"ebl", -209, -46, [](MainDialog&) { EXPECT_TRUE(TheChartUiState().eblTool); }},
      {"rings", -127, -46, [](MainDialog&) { EXPECT_FALSE(TheChartUiState().eblTool); }},
      // The range-ring form the button opened, cancelled.
      {"rings-cancel", 747, 443, [](MainDialog&) {}},
      {"lock", -43, -46, [](MainDialog&) { EXPECT_FALSE(TheChartUiState().followOwnShip); }},
      {"ruler", -295, 45, [](MainDialog&) { EXPECT_TRUE(TheChartUiState().rulerMode); }},
      {"notices", -295, 85, [](MainDialog& d) { EXPECT_EQ(ToastText(d), u"没有航行通告"); }},
      {"tide", -295, 165, [](MainDialog&) {}},
      {"weather", -295, 205, [](MainDialog& d) { EXPECT_EQ(ToastText(d), u"没有天气预报"); }},
      {"column", -230, 20, [](MainDialog& d) { EXPECT_EQ(d.window().root().FindView(kInfoShelfId)->visibility, 2); }},
      {"halved", -50, 20,
       [this, &fullWidth, &fullHeight](MainDialog&) {
         int w = 0, h = 0;
         Host().GetClientSize(w, h);
         EXPECT_LT(w, fullWidth);
         EXPECT_LT(h, fullHeight);
       },
       [this, &fullWidth] {
         int w = 0, h = 0;
         Host().GetClientSize(w, h);
         return w < fullWidth;
       }},
  };
  const auto fullAgain = [this, &fullWidth, &fullHeight] {
    int w = 0, h = 0;
    Host().GetClientSize(w, h);
    return w == fullWidth && h == fullHeight;
  };
  const std::string shots = std::string(PELORIN_BINARY_DIR) + "/frame-screens-";
  Host().GetClientSize(fullWidth, fullHeight);
  size_t next = 0;
  int turns = 0, wait = 20;
  bool restored = false;
  const DialogEnd end = dialog_->Run(services_, nullptr, [&] {
    if (++turns > 4000) RequestQuit();
    if (--wait > 0) return;
    // The X server's answer, however long a loaded machine makes it.
    if (next > 0 && next <= steps.size() && steps[next - 1].reached && !steps[next - 1].reached()) return;
    if (restored && !fullAgain()) return;
    int w = 0, h = 0;
    Host().GetClientSize(w, h);
    const auto at = [w, h](float x, float y) {
      return std::make_pair(x < 0 ? float(w) + x : x, y < 0 ? float(h) + y : y);
    };
    if (next > 0 && next <= steps.size()) {
      const Step& done = steps[next - 1];
      done.check(*dialog_);
      uiRootWindow& host = dialog_->window().window();
      host.Paint();
      if (auto shot = host.window().CapturePresented()) shot->WritePng(shots + done.name + ".png");
    }
    if (next < steps.size()) {
      const auto [x, y] = at(steps[next].x, steps[next].y);
      SyntheticInput::MouseMove(Host(), x, y);
      SyntheticInput::MouseButton(Host(), 1, true, x, y);
      SyntheticInput::MouseButton(Host(), 1, false, x, y);
      ++next;
      wait = 60;  // past the double-click time
      return;
    }
    if (!restored) {
      // The window mode button again: full screen, then quit.
      const auto [x, y] = at(-50, 20);
      SyntheticInput::MouseButton(Host(), 1, true, x, y);
      SyntheticInput::MouseButton(Host(), 1, false, x, y);
      restored = true;
      wait = 60;
      next = steps.size() + 1;
      return;
    }
    int rw = 0, rh = 0;
    Host().GetClientSize(rw, rh);
    EXPECT_EQ(rw, fullWidth);
    EXPECT_EQ(rh, fullHeight);
    const auto [x, y] = at(-20, 20);
    SyntheticInput::MouseButton(Host(), 1, true, x, y);
    SyntheticInput::MouseButton(Host(), 1, false, x, y);
    wait = 1000;
  });
  EXPECT_EQ(end, DialogEnd::kQuitRequested);
  EXPECT_LT(turns, 4000) << "the quit button did not end the loop";
  EXPECT_EQ(next, steps.size() + 1);
}

}  // namespace
}  // namespace Velmar
