// The settings block in the main dialog on a real X server (skipped without
// one): a click on "设置" through the X server opens it, and the side panel
// in the window's screenshot matches the same frame drawn headless. The
// CTest entry settings_block_under_xvfb runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/app_settings.h"
#include "app/frame_screens.h"
#include "app/main_chart_window.h"
#include "app/main_dialog.h"
#include "platform/host_window.h"
#include "platform/pixel_bitmap.h"
#include "platform/synthetic_input.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "core/clock.h"
#include "core/mercator.h"
#include "nav/target_registry.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_screens.h"
#include "tests/app/recording_services.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/shelf.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

// Each test opens the main dialog with the route and settings screens on a
// real X server, and closes it and puts the program's globals back after.
class SettingsBlockUnderXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    AppSettings::Instance() = AppSettings{};
    UI::RegisterRouteScreens();
    UI::RegisterSettingsScreens();
  }

  void TearDown() override {
    if (!dialog_) return;
    dialog_.reset();
    StopRenderThread();
    MainChart().SetActive(false);
    ResetFirstPaint();
    ResetQuitRequest();
    g_targetRegistry.Clear();
    TheFrameScreens() = FrameScreens{};
    UI::PanelBlockMakers().clear();
    UI::SettingsPageBuilders().clear();
  }

  // Opens the dialog; false when no window could be had.
  bool OpenDialog() {
    dialog_ = MainDialog::Open(nullptr);
    if (!dialog_) return false;
    ResetQuitRequest();
    return true;
  }

  HostWindow& Host() { return dialog_->window().window().window(); }

  // Paints the window and keeps what the screen shows and the same frame
  // drawn headless.
  void Capture() {
    uiRootWindow& window = dialog_->window().window();
    window.Paint();
    shot_ = window.window().CapturePresented();
    int w = 0, h = 0;
    Host().GetClientSize(w, h);
    Canvas canvas;
    if (headless_.Create(w, h) && canvas.BeginImage(headless_)) {
      canvas.BeginDraw();
      window.DrawFrame(canvas, w, h);
      canvas.EndDraw();
      canvas.ReleaseResources();
    }
  }

  // Expects the rectangle the same on the screen as headless, pixel by pixel
  // (the screen has no alpha channel): under 1% of its pixels with a channel
  // more than 24 apart. Keeps the screen's picture as png under the build.
  void ExpectScreenAsHeadless(const RectF& r, const std::string& png) {
    ASSERT_TRUE(shot_);
    ASSERT_TRUE(headless_.bitmap);
    ASSERT_EQ(shot_->Width(), headless_.bitmap->Width());
    long differing = 0, total = 0;
    for (int y = int(r.top); y < int(r.bottom); ++y) {
      for (int x = int(r.left); x < int(r.right); ++x) {
        const uint8_t* a = shot_->Data() + size_t(y) * shot_->Stride() + size_t(x) * 4;
        const uint8_t* b = headless_.bitmap->Data() + size_t(y) * headless_.bitmap->Stride() + size_t(x) * 4;
        ++total;
        for (int k = 0; k < 3; ++k) {
          if (std::abs(int(a[k]) - int(b[k])) > 24) {
            ++differing;
            break;
          }
        }
      }
    }
    EXPECT_GT(total, 0);
    EXPECT_LT(double(differing), 0.01 * double(total)) << differing << " of " << total << " pixels differ";
    shot_->WritePng(std::string(PELORIN_BINARY_DIR) + "/" + png);
  }

  std::unique_ptr<MainDialog> dialog_;
  test::RecordingServices services_;
  std::shared_ptr<PixelBitmap> shot_;
  Image headless_;
};

TEST_F(SettingsBlockUnderXTest, TheBlockOpenedByAClickLooksAsDrawnHeadless) {
  // The root page is not built yet: the display page stands in for it.
  UI::SettingsPageBuilders()[UI::kRootPage] = UI::SettingsPageBuilders()[UI::kDisplayPage];
  if (!OpenDialog()) GTEST_SKIP() << "no window";
  HostWindow& host = Host();
  int turns = 0;
  dialog_->Run(services_, nullptr, [&] {
    ++turns;
    if (turns == 20) {
      SyntheticInput::MouseMove(host, 25, 25);
      SyntheticInput::MouseButton(host, 1, true, 25, 25);
      SyntheticInput::MouseButton(host, 1, false, 25, 25);
      // Away from the button, so neither picture shows it hovered.
      SyntheticInput::MouseMove(host, 700, 300);
    }
    if (turns == 100) {
      Capture();
      RequestQuit();
    }
  });
  auto* panel = dynamic_cast<uiShelf*>(dialog_->window().root().FindView(kEditShelfId));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->shelfModel()->blocks.size(), 1u);
  EXPECT_NE(dynamic_cast<UI::BkSettings*>(panel->shelfModel()->blocks[0]), nullptr);
  ExpectScreenAsHeadless(panel->frame, "settings-block-under-x.png");
}

// The virtual-boarding form opened in the real window looks as drawn
// headless.
TEST_F(SettingsBlockUnderXTest, TheBoardingFormLooksAsDrawnHeadless) {
  if (!OpenDialog()) GTEST_SKIP() << "no window";
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(413000003);
    t->length = 1200;
    t->width = 200;
    t->UpdatePosition(false, GetClock().CalendarSeconds(), 121500000, 31200000, Mercator::Wgs84());
    g_targetRegistry.pickedMmsi = 413000003;
  }
  HostWindow& host = Host();
  int turns = 0;
  RectF formFrame;
  dialog_->Run(services_, nullptr, [&] {
    ++turns;
    if (turns == 20) {
      SyntheticInput::MouseMove(host, 5, 700);
      uiForm* form = UI::MakeBoardSetting();
      if (!dialog_->window().root().OpenForm(form, UI::ColorFromWord(0x50000000), false)) delete form;
    }
    if (turns == 100) {
      uiRootWindow& window = dialog_->window().window();
      if (uiView* wrapper = window.root().FindView(window.root().nextFormId() - 1)) {
        if (wrapper->ChildAt(0)) formFrame = wrapper->ChildAt(0)->frame;
      }
      Capture();
      RequestQuit();
    }
  });
  ASSERT_GT(formFrame.right - formFrame.left, 0);
  ExpectScreenAsHeadless(formFrame, "boarding-form-under-x.png");
}

}  // namespace
}  // namespace Velmar
