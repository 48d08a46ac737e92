// Numbers and addresses typed into the device forms, the boarding form, the
// heading popup and the screen-size question: what lies outside its range is
// refused with the message that says so, the settings store and the values
// in force stay as they were and the form stays open; entries in range are
// taken.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "nav/own_ship.h"
#include "screens/routes/server_form.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/heading_popup.h"
#include "screens/settings/screen_size_dialog.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/edit_view_ex.h"
#include "ui/selection_form.h"

namespace Velmar {
namespace {

// Stands in for the settings row behind the server form. It keeps the last text handed to it, so a
// refused entry that still reached the row shows up as a change from "old".
class NoRow : public UI::SelectionTarget {
 public:
  void SetValueText(const std::u16string& text) override { value = text; }
  std::u16string value;
};

enum class Entry { kServer, kSerial, kBoarding, kHeading, kScreenSize };

struct Case {
  Entry entry;
  std::vector<const char*> texts;  // the form's fields in order
  const char* refusal;             // "" when taken
};

class TypedValuesTest : public test::DeviceFormsTest {
 protected:
  // The heading cases show their popup on host_.root, so it is closed before the base class takes
  // down its own part of the fixture.
  void TearDown() override {
    UI::CloseManualHeadingPopup();
    DeviceFormsTest::TearDown();
  }

  // The keys any of these forms writes, as stored.
  static std::map<std::string, std::string> Stored() {
    // A form that starts to write another key needs that key here too, or a refused entry that
    // stored it would go unnoticed. Width, Left and Trail are compared through this map alone; the
    // field checks in the test cover only length and draught.
    std::map<std::string, std::string> out;
    for (const char* key : {"PosDev", "WifiHost", "WifiPort", "ComPort", "ComBaudRate", "Length", "Width", "Left",
                            "Trail", "Draught", "Manual", "ScreenSize"}) {
      out[key] = SettingsStore().Get(key);
    }
    return out;
  }
  // The macro only turns off Clang's static lock checking for this function; the mutex is still
  // taken for the read.
  static uint16_t FixedHeading() NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(g_ownShip.mutex);
    return g_ownShip.fixedHeading;
  }
  template <class F>
  F* Open(F* form) {
    EXPECT_NE(host_.root.OpenForm(form, UI::ColorFromWord(0x50000000), false), nullptr);
    host_.root.Layout();
    return form;
  }

  // Types the texts into the entry's form and confirms them. Returns what
  // the user is told; open tells whether the form is still there.
  std::string Enter(const Case& c, bool& open) {
    // Whatever toast the previous case left is dealt with and forgotten first, so the text read at
    // the end belongs to this entry.
    host_.root.toastHolder().Step(host_.root);
    ForgetToast();
    // at() throws when a case lists fewer texts than its form has fields, instead of reading past
    // the end.
    const auto text = [&c](size_t i) { return std::string(c.texts.at(i)); };
    switch (c.entry) {
      case Entry::kServer: {
        auto* form = Open(new UI::ServerForm(&row_));
        form->hostField->SetText(ToWide(text(0)));
        form->portField->SetText(ToWide(text(1)));
        // Save returns true when the entry was taken, so open is derived from its result. The
        // serial form works the same way.
        open = !form->Save();
        break;
      }
      case Entry::kSerial: {
        auto* form = Open(new UI::COMSettingForm());
        form->portField->SetText(ToWide(text(0)));
        form->baudField->SetText(ToWide(text(1)));
        open = !form->Save();
        break;
      }
      case Entry::kBoarding: {
        auto* form = Open(dynamic_cast<UI::BoardSetting*>(UI::MakeBoardSetting()));
        // This order fixes the order of the texts in a boarding case: {"185", "126", "5", "100",
        // "800"} puts 126 in the width field and 800 in the draught field.
        UI::EditView* fields[] = {form->length, form->width, form->toPort, form->toStern, form->draught};
        for (size_t i = 0; i < 5; ++i) fields[i]->editView->SetText(text(i));
        // Dimensions in range are stored before boarding, which has no target
        // here and fails with a toast of its own.
        const int result = form->Accept();
        open = result != kBoarded;
        // Only -1 goes on to have its toast read as a refusal. Other results return "" here, so
        // the toast of the failed boarding is not mistaken for one. Open then stays true unless
        // the result is kBoarded, which does no harm because the test checks open for refused
        // entries only.
        if (result != -1) return "";
        break;
      }
      case Entry::kHeading: {
        UI::ShowManualHeadingPopup(host_.root);
        open = !UI::ApplyHeadingText(text(0));
        break;
      }
      case Entry::kScreenSize: {
        // No form or toast is involved: the answer itself is turned into the refusal text, and an
        // answer other than kOutOfRange gives "". The early return skips the toast reading below.
        const UI::ScreenSizeAnswer answer = UI::AcceptScreenSize(SettingsStore(), ToWide(text(0)));
        open = answer != UI::ScreenSizeAnswer::kStored;
        return answer == UI::ScreenSizeAnswer::kOutOfRange ? std::string(Ranges::kScreenSizeInches.refusal) : "";
      }
    }
    host_.root.toastHolder().Step(host_.root);
    // For an entry that was taken the expected text is "", so a stray toast after a successful
    // Save or heading also fails the case.
    return ToNarrow(ToastText());
  }

  NoRow row_;
};

TEST_F(TypedValuesTest, OutOfRangeIsRefusedWithItsMessageAndNothingStored) {
  // The messages are spelled out instead of taken from the range definitions, so a changed limit
  // or wording fails here until this list follows.
  constexpr const char* kPort = "端口应为 1-65535 之间的整数";
  constexpr const char* kHost = "服务器地址不合法";
  constexpr const char* kComPort = "串口号应为 1-1024 之间的整数";
  constexpr const char* kBaud = "波特率应为 4800、9600、38400、115200 等标准值";
  constexpr const char* kHeading = "船首向应在 0-359 度之间";
  constexpr const char* kScreen = "屏幕尺寸应在 9-200 英寸之间";
  // Several rows sit on either side of a limit: length 1021 is taken and 1022 refused, width 125
  // and 126, port distance 62 and 63, draught 2549 and 2550. Blanks around a host are accepted ("
  // gps.local "), but a blank inside one is not ("10.0.0 .7").
  const Case cases[] = {
      {Entry::kServer, {"127.0.0.1", "99999"}, kPort},
      {Entry::kServer, {"127.0.0.1", "0"}, kPort},
      {Entry::kServer, {"127.0.0.1", "-1"}, kPort},
      {Entry::kServer, {"127.0.0.1", "80.5"}, kPort},
      {Entry::kServer, {"127.0.0.1", ""}, kPort},
      {Entry::kServer, {"", "4001"}, "请输入服务器地址"},
      {Entry::kServer, {"  ", "4001"}, "请输入服务器地址"},
      {Entry::kServer, {"10.0.0 .7", "4001"}, kHost},
      {Entry::kServer, {"主机", "4001"}, kHost},
      {Entry::kServer, {"...", "4001"}, kHost},
      {Entry::kServer, {" gps.local ", "65535"}, ""},
      {Entry::kServer, {"::1", "1"}, ""},
      {Entry::kServer, {"[fe80::1]", "2"}, ""},
      {Entry::kServer, {"user:pw@10.0.0.7", "4001"}, kHost},
      {Entry::kServer, {"gps:local", "4001"}, kHost},
      {Entry::kSerial, {"0", "4800"}, kComPort},
      {Entry::kSerial, {"1025", "4800"}, kComPort},
      {Entry::kSerial, {"3", "1234"}, kBaud},
      {Entry::kSerial, {"3", "1e5"}, kBaud},
      {Entry::kSerial, {"96", "921600"}, ""},
      {Entry::kBoarding, {"1022", "20", "5", "100", "800"}, "输入船长非法"},
      {Entry::kBoarding, {"185", "126", "5", "100", "800"}, "输入船宽非法"},
      {Entry::kBoarding, {"185", "20", "63", "100", "800"}, "输入左舷距非法"},
      {Entry::kBoarding, {"185", "20", "5", "-1", "800"}, "输入船尾距非法"},
      {Entry::kBoarding, {"185", "20", "5", "100", "2550"}, "输入吃水非法"},
      {Entry::kBoarding, {"185", "20", "5", "100", "x"}, "输入吃水非法"},
      {Entry::kBoarding, {"1021", "125", "62", "510", "2549"}, ""},
      {Entry::kHeading, {"360"}, kHeading},
      {Entry::kHeading, {"-0.01"}, kHeading},
      {Entry::kHeading, {"north"}, kHeading},
      {Entry::kHeading, {""}, kHeading},
      {Entry::kHeading, {"359"}, ""},
      {Entry::kScreenSize, {"0"}, kScreen},
      {Entry::kScreenSize, {"201"}, kScreen},
      {Entry::kScreenSize, {"13.3"}, ""},
  };
  // The store is not reset between cases, so values taken by one row are the starting point of the
  // next. Each snapshot is therefore made inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.entry)) + ": " + c.texts.front());
    const std::map<std::string, std::string> before = Stored();
    // This has to be a copy: a reference would follow the live settings and compare them with
    // themselves below.
    const AppSettings settingsBefore = AppSettings::Instance();
    const uint16_t headingBefore = FixedHeading();
    row_.value = u"old";
    bool open = false;
    EXPECT_EQ(Enter(c, open), c.refusal);
    if (*c.refusal == 0) {
      if (c.entry == Entry::kHeading) {
        // The heading in force is held in hundredths of a degree, so 359 typed becomes 35900.
        EXPECT_EQ(FixedHeading(), 35900);
      } else {
        // A taken entry must differ from what is already stored. Repeating an accepted row
        // straight after itself would fail here.
        EXPECT_NE(Stored(), before);
      }
    } else {
      EXPECT_TRUE(open);
      EXPECT_EQ(Stored(), before);
      EXPECT_EQ(row_.value, u"old");
      EXPECT_EQ(FixedHeading(), headingBefore);
      const AppSettings& now = AppSettings::Instance();
      EXPECT_EQ(now.wifiHost, settingsBefore.wifiHost);
      EXPECT_EQ(now.wifiPort, settingsBefore.wifiPort);
      EXPECT_EQ(now.comPort, settingsBefore.comPort);
      EXPECT_EQ(now.comBaudRate, settingsBefore.comBaudRate);
      EXPECT_EQ(now.posDev, settingsBefore.posDev);
      EXPECT_EQ(now.length, settingsBefore.length);
      EXPECT_EQ(now.draughtMm, settingsBefore.draughtMm);
    }
    // Refused forms and the boarding form are still open at this point. Closing them all gives the
    // next case an empty root.
    while (host_.root.CloseTopForm()) {
    }
  }
}

}  // namespace
}  // namespace Velmar
