// The device forms drawn headless in the day, dusk and night schemes against
// reference pictures (tests/support/image_compare.h says how to accept a new
// one): the serial-port form with its port list open, the range-ring form
// after a rejected spacing, and the screen-size question, also with its
// message for a size no screen has.
#include <gtest/gtest.h>

#include <string>

#include "core/value_ranges.h"
#include "nav/serial_port.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/settings/circle_form.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/screen_size_dialog.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/message_form.h"

namespace Velmar {
namespace {

// The index is the value given to UI::SetColorScheme, so the order must stay 0 day, 1 dusk, 2
// night. The words also end the reference pictures' file names, so changing one means renaming its
// pictures.
const char* const kSchemes[] = {"day", "dusk", "night"};

class DeviceFormsPictureTest : public test::DeviceFormsTest {
 protected:
  // The colour scheme, the tty class root and the spacing flag are program-wide and outlive the
  // fixture, so they are put back here; otherwise a later test in the same process would start
  // from this one's values.
  void TearDown() override {
    UI::SetColorScheme(0);
    SetTtyClassRoot("");
    UI::CircleForm::SpacingValid() = true;
    DeviceFormsTest::TearDown();
  }
  // A drawing that fails ends only this helper, before an unfinished image is compared. The
  // calling test goes on to its next scheme.
  void Hold(uiRoot& root, int width, int height, const std::string& name) {
    Image image;
    ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(root, width, height, image));
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data", name);
  }
  // The forms are opened over a half-transparent shade, so what lies beneath shows in the picture.
  // A plain fill of fixed colour keeps that part the same in each scheme, and the frame matches
  // the 420 x 320 that Hold is asked to draw.
  void Backdrop() {
    host_.root.rootGroup().frame = RectF{0, 0, 420, 320};
    host_.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
      c->SetFillColor(Color(120, 140, 150));
      c->DrawRect(v->frame, 0);
    };
  }
};

TEST_F(DeviceFormsPictureTest, SerialFormWithItsPortList) {
  namespace fs = std::filesystem;
  testdata::TempFolder sys("device-forms-sys");
  for (const char* tty : {"ttyS0", "ttyUSB1"}) {
    fs::create_directories(fs::path(sys.path()) / "devices" / tty);
    fs::create_directories(fs::path(sys.path()) / "class/tty" / tty);
    // The link target is relative to the link's own folder: from class/tty/ttyS0, three steps up
    // reach the temporary root, and devices/ttyS0 is found from there.
    fs::create_directory_symlink(std::string("../../../devices/") + tty,
                                 fs::path(sys.path()) / "class/tty" / tty / "device");
  }
  SetTtyClassRoot(sys.path() + "/class/tty");
  Backdrop();
  AppSettings::Instance().comPort = 3;
  AppSettings::Instance().comBaudRate = 38400;
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    auto* form = new UI::COMSettingForm();
    ASSERT_NE(nullptr, host_.root.OpenForm(form, Color(0, 0, 0, 0x50), false));
    form->baudField->SetText(u"");  // the hint shows
    // The closed form is pictured by day only; dusk and night tap the choose button first, so
    // their pictures show the list.
    if (scheme == 0) {
      Hold(host_.root, 420, 320, "serial_form_day");
    } else {
      TapView(UI::COMSettingForm::kFormId, UI::COMSettingForm::kChooseId);
      Hold(host_.root, 420, 320, std::string("serial_list_") + kSchemes[scheme]);
    }
    while (host_.root.CloseTopForm()) {
    }
  }
}

TEST_F(DeviceFormsPictureTest, RangeRingFormAfterARejectedSpacing) {
  Backdrop();
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    auto* form = new UI::CircleForm();
    form->onResult = [](uint32_t, float) { return 2; };
    ASSERT_NE(nullptr, host_.root.OpenForm(form, Color(0, 0, 0, 0x50), false));
    form->spacingField->SetText(u"5");
    form->countField->SetText(u"");
    // The texts are set directly, but OK is tapped through the root, so the refusal comes from the
    // form's own handling.
    TapView(UI::CircleForm::kFormId, UI::CircleForm::kOkId);
    Hold(host_.root, 420, 320, std::string("range_ring_form_") + kSchemes[scheme]);
    while (host_.root.CloseTopForm()) {
    }
    // The flag belongs to the class, not to one form, so closing the form does not reset it.
    // Without this line the next scheme would start with what this round left.
    UI::CircleForm::SpacingValid() = true;
  }
}

TEST_F(DeviceFormsPictureTest, ScreenSizeQuestion) {
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    // The question's views go straight into a root, not into a form. A new root of exactly the
    // question's size for each scheme keeps the views of the last round out of the picture.
    uiRoot root;
    root.rootGroup().frame = RectF{0, 0, float(UI::ScreenSizeDialog::kWidthPx), float(UI::ScreenSizeDialog::kHeightPx)};
    ASSERT_NE(nullptr, UI::ScreenSizeDialog::AddViews(
                           root, [] {}, [] {}));
    Hold(root, UI::ScreenSizeDialog::kWidthPx, UI::ScreenSizeDialog::kHeightPx,
         std::string("screen_size_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

// A size no screen has: the range's message over the question, in the
// program's own fonts, as the question's window shows it.
TEST_F(DeviceFormsPictureTest, ScreenSizeOutOfRange) {
  UI::SetColorScheme(0);  // as the program's start puts it in force
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, float(UI::ScreenSizeDialog::kWidthPx), float(UI::ScreenSizeDialog::kHeightPx)};
  uiEditView* field = UI::ScreenSizeDialog::AddViews(
      root, [] {}, [] {});
  ASSERT_NE(nullptr, field);
  field->text = u"5";
  ASSERT_EQ(UI::AcceptScreenSize(SettingsStore(), field->text), UI::ScreenSizeAnswer::kOutOfRange);
  // The message takes the range's own refusal text, so a change of that wording shows up as a
  // picture mismatch.
  ASSERT_NE(nullptr, UI::ShowMessage(root, UI::kScreenSizeTitle, Ranges::kScreenSizeInches.refusal));
  Hold(root, UI::ScreenSizeDialog::kWidthPx, UI::ScreenSizeDialog::kHeightPx, "screen_size_out_of_range");
}

}  // namespace
}  // namespace Velmar
