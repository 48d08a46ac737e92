#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
class uiTextList;
}  // namespace Velmar

namespace UI {

// The serial-port form (view 1008): port and baud rate of the positioning
// device. "选择" lists the ports present; "确定" stores both numbers when the
// serial port can use them, makes the serial port the position source and
// hands "COM<port> : <baud>" to onSaved. It never opens the port itself. UI
// thread only.
class COMSettingForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1008;
  static constexpr uint32_t kPortFieldId = 3;
  static constexpr uint32_t kBaudFieldId = 4;
  static constexpr uint32_t kOkId = 5;
  static constexpr uint32_t kCancelId = 6;
  static constexpr uint32_t kChooseId = 7;

  COMSettingForm();
  ~COMSettingForm() override;

  // The save of "确定". A port or baud rate that the serial port cannot use
  // is refused with a toast saying why: nothing is stored and the form stays
  // open. Returns whether the fields were taken.
  bool Save();
  // Why the typed port and baud rate are refused, empty when both are whole
  // numbers the serial port takes; then port and baud get them.
  static std::string_view Refusal(std::u16string_view portText, std::u16string_view baudText, int32_t& port,
                                  int32_t& baud);

  std::function<void(const std::string& summaryUtf8)> onSaved;

  Velmar::uiEditView* portField = nullptr;  // owned by the inner pack
  Velmar::uiEditView* baudField = nullptr;  // owned by the inner pack
};

// The list of the machine's serial ports (view 8) over the serial-port form:
// "取消" and then "COMn" for each port; a chosen port puts its number into
// the target field. Any choice closes the list. UI thread only.
class EnumComForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 8;
  static constexpr uint32_t kListId = 1;

  explicit EnumComForm(Velmar::uiEditView* targetField);
  ~EnumComForm() override;

  // What choosing the item does to the target: "COM" in any case followed
  // by more text puts that rest into the field.
  void Choose(const std::string& itemUtf8);

  Velmar::uiEditView* target;          // not owned; may be null
  Velmar::uiTextList* list = nullptr;  // owned by the inner pack
};

}  // namespace UI
