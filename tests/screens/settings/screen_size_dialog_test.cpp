// The screen-size question: what "确定" and "退出" store for each text, a
// store that refuses the write, and the question in its own window where
// there is a display.
#include "screens/settings/screen_size_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pelorin_app.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/temp_folder.h"
#include "ui/edit_view.h"
#include "ui/root_window.h"

namespace Velmar {
namespace {

using UI::ScreenSizeAnswer;

// Calls the functions behind the question's two buttons directly on a settings store, without a
// window, and compares the returned answer with the text stored under ScreenSize. SetUp opens a
// database in a temporary folder and TearDown closes it. Some tests close the store themselves, so
// closing it a second time has to be harmless.
class ScreenSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
  }
  void TearDown() override { CloseSettingsStore(); }

  // As a member it is destroyed after TearDown, so the store is closed before its folder goes.
  testdata::TempFolder home_{"screen-size"};
};

TEST_F(ScreenSizeTest, ConfirmAndCancelStore) {
  struct Case {
    const char16_t* text;
    ScreenSizeAnswer answer;
    const char* stored;  // "" nothing
  };
  // Reading stops at a second point, so 12.3.4 is stored as 12.3, while 1.2.3 reads as 1.2 and is
  // out of range. Empty text or a character other than an ASCII digit or point is refused instead.
  // The long run of nines exceeds the largest float and must still count as out of range.
  const Case cases[] = {
      {u"21.5", ScreenSizeAnswer::kStored, "21.500000"},
      {u"12.3.4", ScreenSizeAnswer::kStored, "12.300000"},
      {u"9", ScreenSizeAnswer::kStored, "9.000000"},
      {u"200", ScreenSizeAnswer::kStored, "200.000000"},
      {u"1.2.3", ScreenSizeAnswer::kOutOfRange, ""},
      {u"5000", ScreenSizeAnswer::kOutOfRange, ""},
      {u"200.1", ScreenSizeAnswer::kOutOfRange, ""},
      {u"0", ScreenSizeAnswer::kOutOfRange, ""},
      {u".", ScreenSizeAnswer::kOutOfRange, ""},
      {u" 1", ScreenSizeAnswer::kRefused, ""},
      {u"-1", ScreenSizeAnswer::kRefused, ""},
      {u"", ScreenSizeAnswer::kRefused, ""},
      {u"１５", ScreenSizeAnswer::kRefused, ""},
      {u"15\"", ScreenSizeAnswer::kRefused, ""},
      {u"99999999999999999999999999999999999999999999", ScreenSizeAnswer::kOutOfRange, ""},
  };
  KvTable& store = SettingsStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNarrow(c.text));
    // Emptied for each case, so an expected "" proves that nothing was written rather than
    // matching a leftover.
    store.Set("ScreenSize", "");
    EXPECT_EQ(c.answer, UI::AcceptScreenSize(store, c.text));
    EXPECT_EQ(c.stored, store.Get("ScreenSize"));
  }
  EXPECT_TRUE(UI::CancelScreenSize(store));
  EXPECT_EQ("15.000000", store.Get("ScreenSize"));
  EXPECT_FALSE(ScreenSizeUnknown(store));
  // A refused 0 leaves the size known: the question does not come back.
  ASSERT_EQ(ScreenSizeAnswer::kOutOfRange, UI::AcceptScreenSize(store, u"0"));
  EXPECT_FALSE(ScreenSizeUnknown(store));
}

TEST_F(ScreenSizeTest, AFailedWriteIsReported) {
  // A SQLite connection keeps the VFS it was opened with, so the store is reopened once the
  // failing one exists.
  CloseSettingsStore();
  testdata::FailSwitchVfs vfs;
  ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
  vfs.FailNextDatabaseWrite(SQLITE_IOERR_WRITE);
  EXPECT_EQ(ScreenSizeAnswer::kStoreFailed, UI::AcceptScreenSize(SettingsStore(), u"21.5"));
  EXPECT_TRUE(vfs.tripped());
  vfs.FailNextDatabaseWrite(SQLITE_FULL);
  EXPECT_FALSE(UI::CancelScreenSize(SettingsStore()));
  // Closed while vfs is still alive; TearDown would run only after it is destroyed.
  CloseSettingsStore();
}

TEST_F(ScreenSizeTest, NoStoreOpenStillAnswers) {
  CloseSettingsStore();
  // Starts at a value no accepted text gives, so 17 can only come from the call.
  float inches = -1;
  EXPECT_EQ(ScreenSizeAnswer::kStored, UI::AcceptScreenSize(SettingsStore(), u"17", &inches));
  EXPECT_EQ(17.0f, inches);
  EXPECT_TRUE(UI::CancelScreenSize(SettingsStore()));
}

}  // namespace
}  // namespace Velmar
