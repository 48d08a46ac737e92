#pragma once

#include <cstdint>
#include <string>

#include "ui/form.h"

namespace Velmar {

class uiRoot;

// The main dialog's About box: the caption "关于 Pelorin", the application's
// icon, the line "Pelorin，" with the program's version and " 版" (for
// version 1.0: "Pelorin，1.0 版") and the button "确定". While it is open the
// main tick does not run (the chart UI state's About-open flag); closing it
// in any way (the button, its title's close, Escape, which the main dialog
// turns into Return) clears the flag. UI thread only.
class AboutBox : public uiForm {
 public:
  static constexpr uint32_t kFormId = 1004;
  static constexpr uint32_t kOkId = 2;
  static constexpr uint32_t kLineId = 3;

  AboutBox();
  // Clears the About-open flag.
  ~AboutBox() override;

  // The box's line for a version: "Pelorin，" version " 版".
  static std::u16string LineText(const std::string& version);
};

// Opens the About box modally on the root unless one is open; true when it
// opened.
bool OpenAboutBox(uiRoot& root);

}  // namespace Velmar
