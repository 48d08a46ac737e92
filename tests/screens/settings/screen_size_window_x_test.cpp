// The screen-size question in its own window on an X server, driven as a
// user would, by pointer clicks and key presses through the server's XTEST
// extension: a typed size stored and giving the main window's pixel size (its
// frame held against a reference); a size no screen has told in a message
// over the question (the window's frame and the server's picture of it held
// against the reference), closed by its button, by Return and by Escape,
// after which the question still takes a size; a refused text; a failing
// store told before the question ends; and "退出" storing 15 inches.
// Runs where DISPLAY is set (the CTest entry screen_size_under_xvfb sets it).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "app/pelorin_app.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/picture_difference.h"
#include "screens/settings/screen_size_dialog.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/message_form.h"
#include "ui/root_window.h"

// Last: the X headers define short macros.
#include "tests/support/x_test_input.h"
#include <X11/keysym.h>

namespace Velmar {
namespace {

using UI::ScreenSizeDialog;

class ScreenSizeUnderXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(x_.ok()) << "no XTEST on the X server";
    UI::SetColorScheme(0);  // as the program's start puts it in force
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
    ASSERT_TRUE(ScreenSizeUnknown(SettingsStore()));
  }
  void TearDown() override { CloseSettingsStore(); }

  // Opens the question and pumps it until the X server shows it; its place
  // on the screen goes to left_, top_.
  std::unique_ptr<ScreenSizeDialog> Open() {
    std::unique_ptr<ScreenSizeDialog> d = ScreenSizeDialog::Open(SettingsStore());
    if (!d) return d;
    int w = 0, h = 0;
    EXPECT_TRUE(PumpUntil(*d, [&] {
      return d->window().paintCount() > 0 && x_.FindWindow(UI::kScreenSizeTitle, left_, top_, w, h);
    })) << "the question's window never showed";
    EXPECT_EQ(w, ScreenSizeDialog::kWidthPx);
    return d;
  }
  // Pumps the window until done holds; false after 10 s without.
  static bool PumpUntil(ScreenSizeDialog& d, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      d.PumpOnce();
    }
    return true;
  }
  // A click at window pixels through the X server.
  void Click(PointF p) { x_.Click(left_ + int(p.x), top_ + int(p.y)); }
  // Digits, points and minus signs, key by key.
  void Type(const std::string& text) {
    for (const char c : text) x_.Press(c == '.' ? XK_period : c == '-' ? XK_minus : XK_0 + (c - '0'));
  }
  // Clicks into the field, which selects its text, and types over it.
  void Enter(ScreenSizeDialog& d, const std::string& text) {
    Click(d.field()->frame.Center());
    ASSERT_TRUE(PumpUntil(d, [&] { return d.field()->IsEditing(); }));
    Type(text);
    ASSERT_TRUE(PumpUntil(d, [&] { return d.field()->text == ToWide(text); })) << ToNarrow(d.field()->text);
  }
  static UI::MessageForm* Message(ScreenSizeDialog& d) {
    uiRoot& root = d.window().root();
    uiView* wrapper = root.FindView(root.nextFormId() - 1);
    return wrapper ? dynamic_cast<UI::MessageForm*>(wrapper->ChildAt(0)) : nullptr;
  }
  // The middle of a view of the message, window pixels.
  static PointF InMessage(UI::MessageForm* m, uint32_t id) {
    uiView* v = m->innerPack().FindView(id);
    if (!v) return PointF{-1, -1};
    return PointF{m->innerPack().originX + v->frame.Center().x, m->innerPack().originY + v->frame.Center().y};
  }
  // Clicks "确定" of the question and waits for its message.
  UI::MessageForm* ConfirmForMessage(ScreenSizeDialog& d) {
    Click(kOk);
    EXPECT_TRUE(PumpUntil(d, [&] { return Message(d) != nullptr || d.ended(); }));
    return Message(d);
  }
  static void DrawWindow(ScreenSizeDialog& d, Image& image) {
    ASSERT_TRUE(image.Create(ScreenSizeDialog::kWidthPx, ScreenSizeDialog::kHeightPx));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    d.window().DrawFrame(canvas, ScreenSizeDialog::kWidthPx, ScreenSizeDialog::kHeightPx);
    canvas.EndDraw();
  }
  // What the X server shows of the window matches what the window draws.
  void ExpectServerShows(ScreenSizeDialog& d) {
    Image frame, screen;
    ASSERT_NO_FATAL_FAILURE(DrawWindow(d, frame));
    ASSERT_TRUE(x_.Shot(screen));
    const PixelBitmap& s = *screen.bitmap;
    ASSERT_LE(left_ + frame.width, s.Width());
    ASSERT_LE(top_ + frame.height, s.Height());
    const uint8_t* at = s.Data() + size_t(top_) * size_t(s.Stride()) + size_t(left_) * 4;
    const PictureDifference diff = ComparePictures(at, s.Stride(), frame.bitmap->Data(), frame.bitmap->Stride(),
                                                   frame.width, frame.height, testdata::kReferenceChannelTolerance);
    EXPECT_TRUE(diff.Acceptable()) << diff.Describe();
  }

  // "确定" and "退出" in window pixels (0.2 mm a pixel).
  static constexpr PointF kOk{(24 + 7.5f) * 5, (21 + 3.5f) * 5};
  static constexpr PointF kCancel{(42 + 7.5f) * 5, (21 + 3.5f) * 5};

  testdata::TempFolder home_{"screen-size-x"};
  test::XTestInput x_;
  int left_ = 0, top_ = 0;
};

TEST_F(ScreenSizeUnderXTest, TypedSizeIsStoredAndSetsThePixelSize) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_NO_FATAL_FAILURE(Enter(*d, "21.5"));
  Image image;
  ASSERT_NO_FATAL_FAILURE(DrawWindow(*d, image));
  testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data", "screen_size_window");

  Click(kOk);
  ASSERT_TRUE(PumpUntil(*d, [&] { return d->ended(); }));
  EXPECT_TRUE(d->accepted());
  EXPECT_EQ("21.500000", SettingsStore().Get("ScreenSize"));
  EXPECT_FALSE(ScreenSizeUnknown(SettingsStore()));
  AppSettings settings;
  settings.screenSize = SettingsStore().GetFloat("ScreenSize");
  settings.UpdatePixelSize(1280, 800);
  EXPECT_NEAR(21.5 * 25.4 / std::sqrt(1280.0 * 1280 + 800 * 800), settings.pixelSizeMm, 1e-5);
}

// 5 inches: the range's message over the question, in the program's fonts.
// Each way of closing it leaves the question open and nothing stored; then
// a size typed and given with Return is stored.
TEST_F(ScreenSizeUnderXTest, ASizeNoScreenHasIsToldAndTheQuestionGoesOn) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  const struct {
    const char* way;
    KeySym key;  // 0: the message's "确定"
  } ways[] = {{"its button", 0}, {"Return", XK_Return}, {"Escape", XK_Escape}};
  bool pictured = false;
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    ASSERT_NO_FATAL_FAILURE(Enter(*d, "5"));
    UI::MessageForm* message = ConfirmForMessage(*d);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->titleView->title, u"设置屏幕尺寸");
    EXPECT_EQ(message->text(), ToWide(Ranges::kScreenSizeInches.refusal));
    if (!pictured) {
      pictured = true;
      // A frame with the message is put on the screen.
      d->window().Invalidate();
      const uint64_t painted = d->window().paintCount();
      ASSERT_TRUE(PumpUntil(*d, [&] { return d->window().paintCount() > painted; }));
      Image image;
      ASSERT_NO_FATAL_FAILURE(DrawWindow(*d, image));
      testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data", "screen_size_out_of_range");
      ExpectServerShows(*d);
    }
    if (w.key == 0) {
      Click(InMessage(message, UI::MessageForm::kOkId));
    } else {
      x_.Press(w.key);
    }
    ASSERT_TRUE(PumpUntil(*d, [&] { return !UI::MessageOpen(d->window().root()); }));
    EXPECT_FALSE(d->ended());
    EXPECT_EQ("", SettingsStore().Get("ScreenSize"));
  }
  ASSERT_NO_FATAL_FAILURE(Enter(*d, "21"));
  x_.Press(XK_Return);
  ASSERT_TRUE(PumpUntil(*d, [&] { return d->ended(); }));
  EXPECT_TRUE(d->accepted());
  EXPECT_EQ("21.000000", SettingsStore().Get("ScreenSize"));
}

TEST_F(ScreenSizeUnderXTest, RefusedTextAndFailedWrite) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_NO_FATAL_FAILURE(Enter(*d, "-1"));
  UI::MessageForm* message = ConfirmForMessage(*d);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), u"请输入合法数字!");
  x_.Press(XK_Return);
  ASSERT_TRUE(PumpUntil(*d, [&] { return !UI::MessageOpen(d->window().root()); }));
  EXPECT_FALSE(d->ended());
  EXPECT_EQ("", SettingsStore().Get("ScreenSize"));
  d.reset();

  // A store whose write fails: the message, and the question ends once it
  // was read.
  CloseSettingsStore();
  testdata::FailSwitchVfs vfs;
  ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
  d = Open();
  ASSERT_NE(d, nullptr);
  vfs.FailNextDatabaseWrite(SQLITE_IOERR_WRITE);
  message = ConfirmForMessage(*d);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), u"设置屏幕尺寸失败!");
  EXPECT_FALSE(d->ended());
  Click(InMessage(message, UI::MessageForm::kOkId));
  ASSERT_TRUE(PumpUntil(*d, [&] { return d->ended(); }));
  EXPECT_TRUE(d->accepted());
  d.reset();
  CloseSettingsStore();
}

TEST_F(ScreenSizeUnderXTest, CancelThroughTheButtonEndsTheStart) {
  std::unique_ptr<ScreenSizeDialog> d = Open();
  ASSERT_NE(d, nullptr);
  Click(kCancel);
  ASSERT_TRUE(PumpUntil(*d, [&] { return d->ended(); }));
  EXPECT_FALSE(d->accepted());
  EXPECT_EQ("15.000000", SettingsStore().Get("ScreenSize"));
}

}  // namespace
}  // namespace Velmar
