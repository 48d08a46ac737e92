// The serial-port form and the port list through the toolkit's input: a fake
// tty class tree whose ttyUSB0 is the slave of a pseudo-terminal, the list it
// gives, the choice, the save with its stored keys and summary, and the
// position device then applied reading a recorded receiver log into the own
// ship.
#include "screens/settings/com_setting_form.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell_settings_targets.h"
#include "core/text_util.h"
#include "nav/com_thread.h"
#include "nav/nav_queries.h"
#include "nav/serial_port.h"
#include "screens/settings/device_forms.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/pseudo_terminal.h"
#include "ui/edit_view.h"
#include "ui/text_list.h"

namespace Velmar {
namespace {

using UI::COMSettingForm;
using UI::EnumComForm;

// Height of a list row in pixels: 8 / 0.2 is 40. TapRow relies on it to hit the middle of a row.
constexpr float kRowPx = 8 / 0.2f;

using test::Pty;

// A tty class tree listing ttyUSB0 (COM33) and a device folder whose ttyUSB0
// is the pty's slave.
class ComSettingFormTest : public test::DeviceFormsTest {
 protected:
  void SetUp() override {
    DeviceFormsTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path root = sys_.path();
    // The port's folder lies two levels below the folder that holds the product text, and the
    // class entry reaches it through a link, as in Linux's sysfs.
    fs::create_directories(root / "devices/usb1/1-1/1-1:1.0/ttyUSB0");
    std::ofstream(root / "devices/usb1/1-1/product") << "GPS Receiver\n";
    fs::create_directories(root / "class/tty/ttyUSB0");
    // A relative link target counts from the folder holding the link, class/tty/ttyUSB0, so three
    // steps up lead back to the root of the tree.
    fs::create_directory_symlink("../../../devices/usb1/1-1/1-1:1.0/ttyUSB0", root / "class/tty/ttyUSB0/device");
    SetTtyClassRoot((root / "class/tty").string());
    // A fatal failure in SetUp skips the test body, though TearDown still runs.
    ASSERT_FALSE(pty_.slaveName.empty());
    // Opening ttyUSB0 in the device folder now opens the pty's slave, so bytes written to the
    // master arrive as if a receiver had sent them.
    ASSERT_EQ(0, ::symlink(pty_.slaveName.c_str(), dev_.File("ttyUSB0").c_str()));
    COMBase::SetDeviceRoot(dev_.path());
  }
  // The port is closed first, while the pty and the temporary folders still exist; as members they
  // are destroyed only after TearDown.
  void TearDown() override {
    CloseSerialPort();
    COMBase::SetDeviceRoot("");
    SetTtyClassRoot("");
    DeviceFormsTest::TearDown();
  }

  // Opens the serial-port form from a view of the root, as the settings
  // page's row does.
  COMSettingForm* OpenForm(std::function<void(const std::string&)> onSaved) {
    // ASSERT macros need a function returning void, so this one only records the failure; callers
    // check the returned pointer for null.
    EXPECT_TRUE(UI::OpenComSettingForm(&host_.root.rootGroup(), std::move(onSaved)));
    return dynamic_cast<COMSettingForm*>(Form(COMSettingForm::kFormId));
  }
  std::vector<std::string> ListRows() {
    // A missing form or list gives no rows, which still differs from the shortest real list, the
    // one row "取消".
    auto* form = dynamic_cast<EnumComForm*>(Form(EnumComForm::kFormId));
    return form && form->list ? form->list->textModel()->rows : std::vector<std::string>{};
  }
  void TapRow(uint32_t index) {
    auto* form = dynamic_cast<EnumComForm*>(Form(EnumComForm::kFormId));
    ASSERT_TRUE(form && form->list);
    const RectF f = form->list->frame;
    // The list's frame is relative to the form's inner pack, so the pack's origin is added to
    // reach window coordinates. Row 1 is tapped 1.5 * 40 = 60 pixels below the list's top, which
    // holds while the list is not scrolled.
    TapAt((f.left + f.right) / 2 + form->innerPack().originX,
          f.top + (float(index) + 0.5f) * kRowPx + form->innerPack().originY);
  }

  testdata::TempFolder sys_{"device-forms-sys"};
  testdata::TempFolder dev_{"device-forms-dev"};
  Pty pty_;
};

TEST_F(ComSettingFormTest, ChosenPortIsStoredAndTheAppliedDeviceMovesTheOwnShip) {
  // Values unlike the ones chosen later, so the fields show that they were filled from the
  // settings and that the save replaced them.
  AppSettings::Instance().comPort = 4;
  AppSettings::Instance().comBaudRate = 4800;
  std::vector<std::string> summaries;
  // Applying the device inside the callback means that the port is already opened when the OK tap
  // returns.
  COMSettingForm* form = OpenForm([&](const std::string& summary) {
    summaries.push_back(summary);
    AppSettings::Instance().ApplyPositionDevice(ShellSettingsTargets());
  });
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(u"4", form->portField->text);
  EXPECT_EQ(u"4800", form->baudField->text);

  TapView(COMSettingForm::kFormId, COMSettingForm::kChooseId);
  // "取消" takes row 0, so the first port is row 1.
  EXPECT_EQ((std::vector<std::string>{"取消", "COM33"}), ListRows());
  TapRow(1);
  // The choice closes the list alone and puts just the number into the form beneath; nothing is
  // stored before OK.
  EXPECT_EQ(nullptr, Form(EnumComForm::kFormId));
  ASSERT_EQ(form, Form(COMSettingForm::kFormId));
  EXPECT_EQ(u"33", form->portField->text);

  form->baudField->SetText(u"115200");
  TapView(COMSettingForm::kFormId, COMSettingForm::kOkId);
  EXPECT_EQ(nullptr, Form(COMSettingForm::kFormId));
  EXPECT_EQ((std::vector<std::string>{"COM33 : 115200"}), summaries);
  KvTable& store = SettingsStore();
  // Saving also switches the position source to 2, besides storing the port and the rate.
  EXPECT_EQ("2", store.Get("PosDev"));
  EXPECT_EQ("33", store.Get("ComPort"));
  EXPECT_EQ("115200", store.Get("ComBaudRate"));
  ASSERT_TRUE(g_comPort.IsOpen()) << g_comPort.lastError();
  EXPECT_EQ(33, g_comPort.portNumber());

  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/furuno_gl_ga.log", std::ios::binary);
  std::ostringstream log;
  log << in.rdbuf();
  // A log that failed to open would read as empty, so this stops the test here instead of letting
  // it wait for a position that cannot come.
  ASSERT_GT(log.str().size(), 1000u);
  ASSERT_EQ(ssize_t(log.str().size()), ::write(pty_.master, log.str().data(), log.str().size()));
  // The position changes some time after the write, so it is polled up to a limit. The tolerance
  // of 0.01 degrees is about 1.1 km in latitude.
  EXPECT_TRUE(test::WaitFor(
      [] {
        double lon = 0, lat = 0;
        GetOwnShipPosition(lon, lat);
        return std::abs(lat - 59.950) < 0.01 && std::abs(lon - 11.011) < 0.01;
      },
      20000));
}

TEST_F(ComSettingFormTest, ListChoicesAndTapsOutside) {
  struct Case {
    const char* item;
    const char16_t* field;  // after the choice
  };
  // The prefix matches in either case and must be followed by digits: cOm7 gives 7, while COM,
  // "取消" and CX9 leave the 5 in place.
  const Case cases[] = {{"COM12", u"12"}, {"cOm7", u"7"}, {"COM", u"5"}, {"取消", u"5"}, {"CX9", u"5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The list writes into this field through a pointer, so the field has to outlive it; each
    // choice closes the list before the field goes out of scope.
    Velmar::uiEditView field;
    field.text = u"5";
    auto* list = new EnumComForm(&field);
    ASSERT_NE(nullptr, host_.root.OpenForm(list, Color(60, 60, 60, 0x50), true));
    list->Choose(c.item);
    EXPECT_EQ(nullptr, Form(EnumComForm::kFormId));
    EXPECT_EQ(c.field, field.text);
  }

  // A tap beside the list closes the list alone; beside the form, nothing.
  ASSERT_NE(OpenForm(nullptr), nullptr);
  TapView(COMSettingForm::kFormId, COMSettingForm::kChooseId);
  ASSERT_NE(nullptr, Form(EnumComForm::kFormId));
  TapAt(5, 5);
  EXPECT_EQ(nullptr, Form(EnumComForm::kFormId));
  ASSERT_NE(nullptr, Form(COMSettingForm::kFormId));
  TapAt(5, 5);
  EXPECT_NE(nullptr, Form(COMSettingForm::kFormId));
  TapView(COMSettingForm::kFormId, COMSettingForm::kCancelId);
  EXPECT_EQ(nullptr, Form(COMSettingForm::kFormId));
  // Cancelling wrote nothing, so the key still reads as empty.
  EXPECT_EQ("", SettingsStore().Get("PosDev"));

  // Without a tty tree the list holds "取消" alone.
  SetTtyClassRoot(sys_.File("missing"));
  // The root now names a folder that does not exist; the form must still open and its list must
  // still offer a way out.
  ASSERT_NE(OpenForm(nullptr), nullptr);
  TapView(COMSettingForm::kFormId, COMSettingForm::kChooseId);
  EXPECT_EQ((std::vector<std::string>{"取消"}), ListRows());
}

TEST_F(ComSettingFormTest, SaveTakesWholeNumbersThePortCanUse) {
  struct Case {
    const char16_t* port;
    const char16_t* baud;
    const char* toast;  // empty: taken
  };
  // Each refused row has one bad field, so the toast tells which check stopped it. Spaces around
  // 1024 are accepted, and 1024 is the upper edge. 2147483648 is one above INT32_MAX and the
  // twenty nines exceed 64 bits, so neither may wrap into range. 8192 is a whole number but not a
  // standard rate.
  const Case cases[] = {
      {u"3", u"115200", ""},
      {u" 1024 ", u"4800", ""},
      {u"1.5", u"38400", "串口号应为 1-1024 之间的整数"},
      {u"", u"38400", "串口号应为 1-1024 之间的整数"},
      {u"COM3", u"9600", "串口号应为 1-1024 之间的整数"},
      {u"0", u"9600", "串口号应为 1-1024 之间的整数"},
      {u"1025", u"9600", "串口号应为 1-1024 之间的整数"},
      {u"2147483648", u"9600", "串口号应为 1-1024 之间的整数"},
      {u"3", u"", "波特率应为 4800、9600、38400、115200 等标准值"},
      {u"3", u"fast", "波特率应为 4800、9600、38400、115200 等标准值"},
      {u"3", u"8192", "波特率应为 4800、9600、38400、115200 等标准值"},
      {u"3", u"-9600", "波特率应为 4800、9600、38400、115200 等标准值"},
      {u"3", u"99999999999999999999", "波特率应为 4800、9600、38400、115200 等标准值"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNarrow(c.port) + " / " + ToNarrow(c.baud));
    // No refused row types 7 or 4800, so a setting changed despite the refusal would show below.
    // The reset is needed in each round because a taken row overwrites the settings and the stored
    // key.
    AppSettings::Instance().comPort = 7;
    AppSettings::Instance().comBaudRate = 4800;
    AppSettings::Instance().posDev = 1;
    ASSERT_TRUE(SettingsStore().Set("ComPort", "7"));
    ForgetToast();
    std::string summary;
    COMSettingForm* form = OpenForm([&](const std::string& s) { summary = s; });
    ASSERT_NE(form, nullptr);
    form->portField->SetText(c.port);
    form->baudField->SetText(c.baud);
    TapView(COMSettingForm::kFormId, COMSettingForm::kOkId);
    const bool taken = *c.toast == 0;
    EXPECT_EQ(ToNarrow(ToastText()), c.toast);
    EXPECT_EQ(Form(COMSettingForm::kFormId) == nullptr, taken);
    if (taken) {
      // Built from the settings, so this checks that the summary and the saved values agree: "
      // 1024 " with 4800 gives "COM1024 : 4800".
      EXPECT_EQ("COM" + std::to_string(AppSettings::Instance().comPort) + " : " +
                    std::to_string(AppSettings::Instance().comBaudRate),
                summary);
      EXPECT_EQ(2, AppSettings::Instance().posDev);
      EXPECT_EQ(std::to_string(AppSettings::Instance().comPort), SettingsStore().Get("ComPort"));
    } else {
      EXPECT_EQ("", summary);
      EXPECT_EQ(7, AppSettings::Instance().comPort);
      EXPECT_EQ(4800, AppSettings::Instance().comBaudRate);
      EXPECT_EQ(1, AppSettings::Instance().posDev);
      EXPECT_EQ("7", SettingsStore().Get("ComPort"));
      // The refused form is still open and its callback refers to this round's summary, so it is
      // closed before that goes out of scope.
      host_.root.CloseTopForm();
    }
  }
  // A closed store still changes the settings and calls back.
  CloseSettingsStore();
  // This part comes last because the store stays closed for the rest of the test.
  std::string summary;
  COMSettingForm* form = OpenForm([&](const std::string& s) { summary = s; });
  ASSERT_NE(form, nullptr);
  form->portField->SetText(u"4");
  form->baudField->SetText(u"9600");
  TapView(COMSettingForm::kFormId, COMSettingForm::kOkId);
  EXPECT_EQ("COM4 : 9600", summary);
}

}  // namespace
}  // namespace Velmar
