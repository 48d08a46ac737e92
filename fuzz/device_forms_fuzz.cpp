// Feeds arbitrary texts to the device forms: the serial-port form's save
// and its port list's item click, the range-ring form's two readings and the
// screen-size check. Each must hold its promises: a saved summary matches
// the stored numbers, which the serial port can use, and a refused save
// changes nothing; only an item beginning with com in any case changes the
// field, the ring count is never negative, the spacing is -1 or not negative,
// and a stored screen size lies within 9..200.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app_settings.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "fuzz/fuzz_bytes.h"
#include "nav/serial_port.h"
#include "screens/settings/circle_form.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/screen_size_dialog.h"
#include "ui/edit_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::fuzzing::Bytes in{data, size};
  const std::u16string port = Velmar::ToWide(in.Text(40));
  const std::u16string baud = Velmar::ToWide(in.Text(40));
  const std::string item = in.Text(40);
  const std::u16string rest = Velmar::ToWide(std::string(reinterpret_cast<const char*>(in.p), in.n));

  // No store is open: the save changes the settings and calls back only.
  Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
  {
    UI::COMSettingForm form;
    form.portField->text = port;
    form.baudField->text = baud;
    std::string summary;
    form.onSaved = [&](const std::string& s) { summary = s; };
    const Velmar::AppSettings before = settings;
    if (form.Save()) {
      if (summary != "COM" + std::to_string(settings.comPort) + " : " + std::to_string(settings.comBaudRate) ||
          settings.posDev != 2 || settings.comPort < 1 || settings.comPort > 1024 ||
          !Velmar::COMBase::SupportsBaudRate(settings.comBaudRate)) {
        __builtin_trap();
      }
    } else if (!summary.empty() || settings.comPort != before.comPort || settings.comBaudRate != before.comBaudRate ||
               settings.posDev != before.posDev) {
      __builtin_trap();
    }
  }
  {
    // A folder that does not exist: the list holds "取消" alone.
    Velmar::SetTtyClassRoot("/nonexistent-tty-class");
    Velmar::uiEditView field;
    field.text = u"keep";
    UI::EnumComForm list(&field);
    list.Choose(item);
    if (field.text != u"keep") {
      std::string head = item.substr(0, 3);
      for (char& c : head) c = char(Velmar::ToUpperAscii(static_cast<unsigned char>(c)));
      if (head != "COM" || item.size() <= 3) __builtin_trap();
    }
  }
  if (UI::CircleForm::ParseRingCount(port) < 0) __builtin_trap();
  const float spacing = UI::CircleForm::ParseSpacing(rest);
  if (!(spacing == -1.0f || spacing >= 0)) __builtin_trap();

  float inches = -1;
  if (UI::AcceptScreenSize(Velmar::SettingsStore(), rest, &inches) == UI::ScreenSizeAnswer::kStored &&
      !(inches >= 9 && inches <= 200)) {
    __builtin_trap();
  }
  return 0;
}
