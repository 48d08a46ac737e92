// The screen-size question in its own window on an X server: typed into and
// clicked through the window's events, its frame held against a reference,
// the size stored and giving the main window's pixel size, a refused text
// and a failing store reported, and "退出" storing 15 inches.
// Runs where DISPLAY is set (the CTest entry screen_size_under_xvfb sets it).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/pelorin_app.h"
#include "core/kv_table.h"
#include "platform/window_event.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/settings/device_forms.h"
#include "screens/settings/screen_size_dialog.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_folder.h"
#include "ui/edit_view.h"
#include "ui/root_window.h"

namespace Velmar {
namespace {

using UI::ScreenSizeDialog;

class ScreenSizeUnderXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
    ASSERT_TRUE(ScreenSizeUnknown(SettingsStore()));
  }
  void TearDown() override { CloseSettingsStore(); }

  std::unique_ptr<ScreenSizeDialog> Open() {
    std::unique_ptr<ScreenSizeDialog> d = ScreenSizeDialog::Open(SettingsStore());
    if (d) d->showMessage = [this](std::string_view text) { messages_.emplace_back(text); };
    return d;
  }
  // Pumps the window for ms milliseconds or until the question ends.
  static void Pump(ScreenSizeDialog& d, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until && d.PumpOnce()) {
    }
  }
  static void Click(ScreenSizeDialog& d, float x, float y) {
    WindowEvent e;
    e.x = x;
    e.y = y;
    e.kind = WindowEventKind::kMouseMove;
    d.window().HandleEvent(e);
    e.kind = WindowEventKind::kMouseDown;
    e.clicks = 1;
    d.window().HandleEvent(e);
    e.kind = WindowEventKind::kMouseUp;
    d.window().HandleEvent(e);
    Pump(d, 500);  // past the double-tap wait
  }
  static void Type(ScreenSizeDialog& d, const std::string& text) {
    Click(d, FieldCentre(d).x, FieldCentre(d).y);
    WindowEvent e;
    e.kind = WindowEventKind::kTextInput;
    e.textUtf8 = text;
    d.window().HandleEvent(e);
    Pump(d, 50);
  }
  static PointF FieldCentre(ScreenSizeDialog& d) { return d.field()->frame.Center(); }
  // "确定" and "退出" in window pixels (0.2 mm a pixel).
  static constexpr float kOkX = (24 + 7.5f) * 5, kCancelX = (42 + 7.5f) * 5, kButtonY = (21 + 3.5f) * 5;

  testdata::TempFolder home_{"screen-size-x"};
  std::vector<std::string> messages_;
};

TEST_F(ScreenSizeUnderXTest, TypedSizeIsStoredAndSetsThePixelSize) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  Pump(*d, 100);
  Type(*d, "21.5");
  EXPECT_EQ(u"21.5", d->field()->text);
  Image image;
  ASSERT_TRUE(image.Create(ScreenSizeDialog::kWidthPx, ScreenSizeDialog::kHeightPx));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  d->window().DrawFrame(canvas, ScreenSizeDialog::kWidthPx, ScreenSizeDialog::kHeightPx);
  canvas.EndDraw();
  testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data", "screen_size_window");

  Click(*d, kOkX, kButtonY);
  EXPECT_TRUE(d->ended());
  EXPECT_TRUE(d->accepted());
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ("21.500000", SettingsStore().Get("ScreenSize"));
  EXPECT_FALSE(ScreenSizeUnknown(SettingsStore()));
  AppSettings settings;
  settings.screenSize = SettingsStore().GetFloat("ScreenSize");
  settings.UpdatePixelSize(1280, 800);
  EXPECT_NEAR(21.5 * 25.4 / std::sqrt(1280.0 * 1280 + 800 * 800), settings.pixelSizeMm, 1e-5);
}

TEST_F(ScreenSizeUnderXTest, RefusedTextAndFailedWrite) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  Type(*d, "-1");
  Click(*d, kOkX, kButtonY);
  EXPECT_FALSE(d->ended());
  EXPECT_EQ((std::vector<std::string>{"请输入合法数字!"}), messages_);
  EXPECT_EQ("", SettingsStore().Get("ScreenSize"));
  // A number, but no screen's size.
  d->field()->SetText(u"5000");
  Click(*d, kOkX, kButtonY);
  EXPECT_FALSE(d->ended());
  EXPECT_EQ((std::vector<std::string>{"请输入合法数字!", "屏幕尺寸应在 9-200 英寸之间"}), messages_);
  EXPECT_EQ("", SettingsStore().Get("ScreenSize"));

  d.reset();

  // A store whose write fails: the message, and the question still ends.
  messages_.clear();
  CloseSettingsStore();
  testdata::FailSwitchVfs vfs;
  ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
  d = Open();
  ASSERT_NE(d, nullptr);
  vfs.FailNextDatabaseWrite(SQLITE_IOERR_WRITE);
  Click(*d, kOkX, kButtonY);
  EXPECT_TRUE(d->ended());
  EXPECT_EQ((std::vector<std::string>{"设置屏幕尺寸失败!"}), messages_);
  d.reset();
  CloseSettingsStore();
}

TEST_F(ScreenSizeUnderXTest, CancelThroughTheButtonEndsTheStart) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  Click(*d, kCancelX, kButtonY);
  EXPECT_TRUE(d->ended());
  EXPECT_FALSE(d->accepted());
  EXPECT_EQ("15.000000", SettingsStore().Get("ScreenSize"));
}

}  // namespace
}  // namespace Velmar
