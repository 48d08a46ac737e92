// The settings block in the main dialog on a real X server (skipped without
// one): a click on "设置" through the X server opens it on the root page, a
// click on its "面板设置" row opens the panel form, and the side panel and
// the form in the window's screenshots match the same frames drawn
// headless. The CTest entry settings_block_under_xvfb runs it.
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
#include "program/program_composition.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/route_screens.h"
#include "screens/routes/tool_bar.h"
#include "core/clock.h"
#include "core/mercator.h"
#include "nav/target_registry.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/function_form.h"
#include "screens/settings/settings_rows.h"
#include "ui/trans_shelf.h"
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

// Paints the window, then keeps what the screen shows and the same frame
// drawn headless.
void Capture(uiRootWindow& window, std::shared_ptr<PixelBitmap>& shot, Image& headless) {
  window.Paint();
  shot = window.window().CapturePresented();
  int w = 0, h = 0;
  window.window().GetClientSize(w, h);
  Canvas canvas;
  if (headless.Create(w, h) && canvas.BeginImage(headless)) {
    canvas.BeginDraw();
    window.DrawFrame(canvas, w, h);
    canvas.EndDraw();
    canvas.ReleaseResources();
  }
}

// Holds a rectangle of the screen against the headless frame, pixel by pixel
// (the screen has no alpha channel).
void ExpectSameIn(const std::shared_ptr<PixelBitmap>& shot, const Image& headless, RectF r) {
  ASSERT_TRUE(shot);
  ASSERT_TRUE(headless.bitmap);
  ASSERT_EQ(shot->Width(), headless.bitmap->Width());
  long differing = 0, total = 0;
  for (int y = int(r.top); y < int(r.bottom); ++y) {
    for (int x = int(r.left); x < int(r.right); ++x) {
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
}

// A click through the X server on the visible part of a row.
void ClickRow(HostWindow& host, uiBlock* row) {
  const RectF& f = row->pack.rootGroup().frame;
  const float x = row->pack.originX + (f.left + f.right) / 2, y = row->pack.originY + f.bottom - 5;
  SyntheticInput::MouseMove(host, x, y);
  SyntheticInput::MouseButton(host, 1, true, x, y);
  SyntheticInput::MouseButton(host, 1, false, x, y);
  // Beside the form, so neither picture shows a row hovered.
  SyntheticInput::MouseMove(host, 900, 700);
}

// The settings block opened by a click on "设置" shows the root page; its
// "面板设置" row then opens the panel form. Both look as drawn headless.
TEST(SettingsBlockUnderXTest, TheBlockOpenedByAClickLooksAsDrawnHeadless) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
  AppSettings::Instance() = AppSettings{};
  ComposeProgram(CompositionOptions{false});
  std::unique_ptr<MainDialog> dialog = MainDialog::Open(nullptr);
  if (!dialog) GTEST_SKIP() << "no window";
  ResetQuitRequest();
  HostWindow& host = dialog->window().window().window();
  uiRoot& root = dialog->window().root();
  test::RecordingServices services;
  int turns = 0;
  std::shared_ptr<PixelBitmap> pageShot, formShot;
  Image pageHeadless, formHeadless;
  RectF formFrame;
  bool panelRowFound = false;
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
      Capture(dialog->window().window(), pageShot, pageHeadless);
      auto* panel = dynamic_cast<uiShelf*>(root.FindView(kEditShelfId));
      auto* block = panel && !panel->shelfModel()->blocks.empty()
                        ? dynamic_cast<UI::BkSettings*>(panel->shelfModel()->blocks[0])
                        : nullptr;
      auto* page = block && block->pageRoot->ChildCount() == 1
                       ? dynamic_cast<UI::TransShelf*>(block->pageRoot->ChildAt(0))
                       : nullptr;
      for (uiBlock* row : page ? page->shelfModel()->blocks : std::vector<uiBlock*>{}) {
        if (auto* n = dynamic_cast<UI::BkStNormalItem*>(row); n && n->label == u"面板设置") {
          panelRowFound = true;
          ClickRow(host, row);
        }
      }
    }
    if (turns == 200) {
      if (uiView* form = root.FindView(UI::FunctionForm::kFormId)) formFrame = form->frame;
      Capture(dialog->window().window(), formShot, formHeadless);
      RequestQuit();
    }
  });
  auto* panel = dynamic_cast<uiShelf*>(root.FindView(kEditShelfId));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->shelfModel()->blocks.size(), 1u);
  EXPECT_NE(dynamic_cast<UI::BkSettings*>(panel->shelfModel()->blocks[0]), nullptr);
  ExpectSameIn(pageShot, pageHeadless, panel->frame);
  pageShot->WritePng(std::string(PELORIN_BINARY_DIR) + "/settings-block-under-x.png");
  EXPECT_TRUE(panelRowFound);
  ASSERT_GT(formFrame.right - formFrame.left, 0) << "no panel form";
  ExpectSameIn(formShot, formHeadless, formFrame);
  formShot->WritePng(std::string(PELORIN_BINARY_DIR) + "/panel-form-under-x.png");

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
  ComposeProgram(CompositionOptions{false});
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
      Capture(window, shot, headless);
      RequestQuit();
    }
  });
  ASSERT_GT(formFrame.right - formFrame.left, 0);
  ExpectSameIn(shot, headless, formFrame);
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
