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

TEST(SettingsBlockUnderXTest, TheBlockOpenedByAClickLooksAsDrawnHeadless) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
  AppSettings::Instance() = AppSettings{};
  UI::RegisterRouteScreens();
  UI::RegisterSettingsScreens();
  // The root page is not built yet: the display page stands in for it.
  UI::SettingsPageBuilders()[UI::kRootPage] = UI::SettingsPageBuilders()[UI::kDisplayPage];
  std::unique_ptr<MainDialog> dialog = MainDialog::Open(nullptr);
  if (!dialog) GTEST_SKIP() << "no window";
  ResetQuitRequest();
  HostWindow& host = dialog->window().window().window();
  test::RecordingServices services;
  int turns = 0;
  std::shared_ptr<PixelBitmap> shot;
  Image headless;
  dialog->Run(services, nullptr, [&] {
    ++turns;
    if (turns == 20) {
      SyntheticInput::MouseMove(host, 25, 25);
      SyntheticInput::MouseButton(host, 1, true, 25, 25);
      SyntheticInput::MouseButton(host, 1, false, 25, 25);
      // Away from the button, so neither picture shows it hovered.
      SyntheticInput::MouseMove(host, 700, 300);
    }
    if (turns == 100) {
      uiRootWindow& window = dialog->window().window();
      window.Paint();
      shot = window.window().CapturePresented();
      int w = 0, h = 0;
      host.GetClientSize(w, h);
      Canvas canvas;
      if (headless.Create(w, h) && canvas.BeginImage(headless)) {
        canvas.BeginDraw();
        window.DrawFrame(canvas, w, h);
        canvas.EndDraw();
        canvas.ReleaseResources();
      }
      RequestQuit();
    }
  });
  auto* panel = dynamic_cast<uiShelf*>(dialog->window().root().FindView(kEditShelfId));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->shelfModel()->blocks.size(), 1u);
  EXPECT_NE(dynamic_cast<UI::BkSettings*>(panel->shelfModel()->blocks[0]), nullptr);
  ASSERT_TRUE(shot);
  ASSERT_TRUE(headless.bitmap);
  ASSERT_EQ(shot->Width(), headless.bitmap->Width());
  // The side panel, pixel by pixel (the screen has no alpha channel).
  const RectF f = panel->frame;
  long differing = 0, total = 0;
  for (int y = int(f.top); y < int(f.bottom); ++y) {
    for (int x = int(f.left); x < int(f.right); ++x) {
      const uint8_t* a = shot->Data() + size_t(y) * shot->Stride() + size_t(x) * 4;
      const uint8_t* b = headless.bitmap->Data() + size_t(y) * headless.bitmap->Stride() + size_t(x) * 4;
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
  shot->WritePng(std::string(PELORIN_BINARY_DIR) + "/settings-block-under-x.png");

  dialog.reset();
  StopRenderThread();
  MainChart().SetActive(false);
  ResetFirstPaint();
  ResetQuitRequest();
  TheFrameScreens() = FrameScreens{};
  UI::PanelBlockMakers().clear();
  UI::SettingsPageBuilders().clear();
}

// The virtual-boarding form opened in the real window looks as drawn
// headless.
TEST(SettingsBlockUnderXTest, TheBoardingFormLooksAsDrawnHeadless) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
  AppSettings::Instance() = AppSettings{};
  UI::RegisterRouteScreens();
  UI::RegisterSettingsScreens();
  std::unique_ptr<MainDialog> dialog = MainDialog::Open(nullptr);
  if (!dialog) GTEST_SKIP() << "no window";
  ResetQuitRequest();
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(413000003);
    t->length = 1200;
    t->width = 200;
    t->UpdatePosition(false, GetClock().CalendarSeconds(), 121500000, 31200000, Mercator::Wgs84());
    g_targetRegistry.pickedMmsi = 413000003;
  }
  HostWindow& host = dialog->window().window().window();
  test::RecordingServices services;
  int turns = 0;
  std::shared_ptr<PixelBitmap> shot;
  Image headless;
  RectF formFrame;
  dialog->Run(services, nullptr, [&] {
    ++turns;
    if (turns == 20) {
      SyntheticInput::MouseMove(host, 5, 700);
      uiForm* form = UI::MakeBoardSetting();
      if (!dialog->window().root().OpenForm(form, UI::ColorFromWord(0x50000000), false)) delete form;
    }
    if (turns == 100) {
      uiRootWindow& window = dialog->window().window();
      if (uiView* wrapper = window.root().FindView(window.root().nextFormId() - 1)) {
        if (wrapper->ChildAt(0)) formFrame = wrapper->ChildAt(0)->frame;
      }
      window.Paint();
      shot = window.window().CapturePresented();
      int w = 0, h = 0;
      host.GetClientSize(w, h);
      Canvas canvas;
      if (headless.Create(w, h) && canvas.BeginImage(headless)) {
        canvas.BeginDraw();
        window.DrawFrame(canvas, w, h);
        canvas.EndDraw();
        canvas.ReleaseResources();
      }
      RequestQuit();
    }
  });
  ASSERT_TRUE(shot);
  ASSERT_TRUE(headless.bitmap);
  ASSERT_EQ(shot->Width(), headless.bitmap->Width());
  ASSERT_GT(formFrame.right - formFrame.left, 0);
  long differing = 0, total = 0;
  for (int y = int(formFrame.top); y < int(formFrame.bottom); ++y) {
    for (int x = int(formFrame.left); x < int(formFrame.right); ++x) {
      const uint8_t* a = shot->Data() + size_t(y) * shot->Stride() + size_t(x) * 4;
      const uint8_t* b = headless.bitmap->Data() + size_t(y) * headless.bitmap->Stride() + size_t(x) * 4;
      ++total;
      for (int k = 0; k < 3; ++k) {
        if (std::abs(int(a[k]) - int(b[k])) > 24) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_LT(double(differing), 0.01 * double(total)) << differing << " of " << total << " pixels differ";
  shot->WritePng(std::string(PELORIN_BINARY_DIR) + "/boarding-form-under-x.png");

  dialog.reset();
  StopRenderThread();
  MainChart().SetActive(false);
  ResetFirstPaint();
  ResetQuitRequest();
  g_targetRegistry.Clear();
  TheFrameScreens() = FrameScreens{};
  UI::PanelBlockMakers().clear();
  UI::SettingsPageBuilders().clear();
}

}  // namespace
}  // namespace Velmar
