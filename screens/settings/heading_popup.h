#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/form.h"

namespace Velmar {
class uiRoot;
}  // namespace Velmar

namespace UI {

// The small popup that fixes the own ship's heading by hand while it is open.
// However it goes (its close button, or a root that destroys its views), its
// destruction ends the override, so the fixed heading never outlives it.
// UI thread only.
class ManualHeadingPopup : public Velmar::uiForm {
 public:
  ~ManualHeadingPopup() override;
};

// Opens the popup in the root's root group, switching the override on with
// the current heading; nothing when it is already open.
void ShowManualHeadingPopup(Velmar::uiRoot& root);
// Closes the open popup (its close button).
void CloseManualHeadingPopup();
// The open popup, or null.
ManualHeadingPopup* OpenHeadingPopup();
// Applies the field's text as the fixed heading (the field's edit finished):
// a decimal number rounded to hundredths within 0..359°. The field is
// rewritten only when the value changed. Any other text is refused with a
// toast saying why, and the field shows the heading in force again; false
// then.
bool ApplyHeadingText(const std::string& utf8);
// Hundredths of a degree of a text that is one decimal number (blanks around
// it allowed), rounded half away from zero; nothing for any other text or a
// heading outside 0..35900.
std::optional<uint16_t> HeadingHundredths(const std::string& utf8);
// Hundredths of a degree as the field shows them: 9000 "90", 12345 "123.45".
std::string HeadingText(uint16_t hundredths);

}  // namespace UI
