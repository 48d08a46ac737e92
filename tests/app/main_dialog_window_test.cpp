// The main dialog in a real window (on an X server; skipped without one):
// no key ends it, a quit request and the window's close do, and a knock of
// a later start raises it. The CTest entry pelorin_screenshot_under_xvfb
// runs it under Xvfb.
#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/single_instance.h"
#include "platform/host_window.h"
#include "platform/synthetic_input.h"
#include "platform/window_event.h"
#include "tests/app/recording_services.h"
#include "tests/support/temp_folder.h"
#include "ui/root_window.h"
#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

class MainDialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    dialog_ = MainDialog::Open(nullptr);
    if (!dialog_) GTEST_SKIP() << "no window";
    ResetQuitRequest();
  }
  void TearDown() override {
    dialog_.reset();
    // The first paint started the render thread.
    StopRenderThread();
    MainChart().SetActive(false);
    // The first paint made the layers: later tests start without them.
    MainChart().renderLayers.Clear();
    MainChart().overlayLayers.Clear();
    ResetFirstPaint();
    ResetQuitRequest();
  }
  HostWindow& Host() { return dialog_->window().window().window(); }

  test::RecordingServices services_;
  std::unique_ptr<MainDialog> dialog_;
};

TEST_F(MainDialogWindowTest, NoKeyEndsTheDialog) {
  int turns = 0;
  const DialogEnd end = dialog_->Run(services_, nullptr, [&] {
    if (turns == 1) {
      SyntheticInput::Key(Host(), VirtualKey::kEscape);
      SyntheticInput::Key(Host(), VirtualKey::kReturn);
    }
    if (++turns == 40) RequestQuit();
  });
  EXPECT_EQ(end, DialogEnd::kQuitRequested);
  EXPECT_EQ(turns, 40) << "Escape or Return ended the dialog";
  EXPECT_GT(dialog_->tickCount(), 0u);
  EXPECT_FALSE(services_.Calls("pump cloud").empty()) << "the main tick ran";
}

TEST_F(MainDialogWindowTest, TheWindowsCloseEndsItAndAKnockRaisesIt) {
  testdata::TempFolder home("dialog-instance");
  SingleInstance instance;
  ASSERT_EQ(instance.Acquire(home.path()), SingleInstance::Outcome::kOwner);
  int raised = 0;
  dialog_->onRaised = [&raised] { ++raised; };
  int turns = 0;
  const DialogEnd end = dialog_->Run(services_, &instance, [&] {
    ++turns;
    // Answered at once; the dialog raises its window on its next turn.
    if (turns == 2) {
      EXPECT_EQ(KnockOnInstance(instance.knockAddress(), instance.token(), 5000), KnockAnswer::kRunning);
    }
    if (turns == 5) SyntheticInput::Close(Host());
    if (turns > 400) RequestQuit();
  });
  EXPECT_EQ(end, DialogEnd::kClosed);
  EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace Velmar
