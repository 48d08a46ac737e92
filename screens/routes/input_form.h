#pragma once

#include <functional>
#include <string>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
class uiRoot;
}  // namespace Velmar

namespace UI {

class FormTitle;
class TextView;

// The modal one-line input (view 1001): a label, one text field with an
// error line under it, "确定" and "取消". It knows nothing of the value's
// meaning; the caller sets the texts, may ask for a decimal number and checks
// the range in onAccept. UI thread only.
class InputForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1001, kLabelId = 1, kFieldId = 2, kOkId = 3, kCancelId = 4, kErrorId = 5;

  InputForm();
  ~InputForm() override;

  // Given the text on each "确定" that passed the number check; true closes
  // the form, false empties the field and frames it red. Empty: accept all.
  std::function<bool(std::u16string text)> onAccept;
  // The field's text at the last "确定".
  std::u16string text;
  bool numericOnly = false;
  FormTitle* title = nullptr;          // owned by the inner pack
  TextView* label = nullptr;           // owned by the inner pack
  bool errorShown = false;             // the number check failed
  Velmar::uiEditView* edit = nullptr;  // owned by the inner pack
  TextView* errorLabel = nullptr;      // owned by the inner pack
  // Grey text of the empty field; "请输入..." once drawn empty.
  std::u16string placeholder;
  // False after onAccept refused: the field frame is red until typing.
  bool fieldNormal = true;
  // Why onAccept refuses a text, shown on the error line after a refusal
  // until the user types again; empty: the frame alone tells.
  std::u16string refusal;

  // The "确定" step: number check, onAccept, close.
  void Accept();
  // Opens the form on the root, masked, not closed by an outside click.
  // Takes the form; false (form deleted) when the root refuses it.
  static bool Open(Velmar::uiRoot& root, InputForm* form);

 private:
  void PaintField(Velmar::Canvas* canvas);
};

}  // namespace UI
