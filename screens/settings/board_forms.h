#pragma once

#include <cstdint>
#include <string>

#include "ui/form.h"

namespace Velmar {
struct ValueRange;
class uiEditViewEx;
class uiSwitch;
}  // namespace Velmar

namespace UI {

class TextView;

// A labelled number field of the boarding form: the label on the left, the
// field filling the rest. UI thread only.
class EditView : public Velmar::uiForm {
 public:
  EditView();
  ~EditView() override;
  // Stores both texts and puts the value into the field.
  void SetTexts(const std::string& labelUtf8, const std::string& valueUtf8);
  // The field's UTF-8 text; "0" without a field.
  std::string FieldText() const;

  Velmar::Color labelColour{0x80, 0x80, 0x80, 0xFF};
  Velmar::Color secondColour{0xC8, 0xC8, 0xC8, 0xFF};
  std::string initialText;
  TextView* labelView = nullptr;
  Velmar::uiEditViewEx* editView = nullptr;
  float labelWidthMm = 20;
  float marginMm = 2;
  std::string labelText;
  std::string valueText;
};

// Starts virtual boarding of the picked target with the dimensions the pilot
// confirms. UI thread only.
class BoardSetting : public Velmar::uiForm {
 public:
  ~BoardSetting() override;
  // Fills the form from the picked target.
  void Build();
  // Checks, stores and boards; closes the form on success. Returns the
  // boarding result, or -1 when a field was refused.
  int Accept();

  std::u16string name = u"虚拟登船";
  EditView* length = nullptr;
  EditView* width = nullptr;
  EditView* toPort = nullptr;
  EditView* toStern = nullptr;
  EditView* draught = nullptr;
  Velmar::uiSwitch* aisGps = nullptr;  // only when a position device is set
};

// Ends virtual boarding, keeping the typed dimensions or not. UI thread only.
class ExitBoard : public Velmar::uiForm {
 public:
  ~ExitBoard() override;
  void Build();
  void Accept();

  Velmar::uiSwitch* keepDimensions = nullptr;
};

// A field's stored value: ten times its leading whole number (a fraction cut
// off), 0 when empty; false for a text without a leading number or a value
// outside the range. Worked in 64 bits.
bool BoardFieldValue(const std::string& text, const Velmar::ValueRange& range, int32_t& value);

// The two makers the other-tools panel opens.
Velmar::uiForm* MakeBoardSetting();
Velmar::uiForm* MakeExitBoard();

}  // namespace UI
