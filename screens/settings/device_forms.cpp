/*
 * Connects the device forms to the screens that open them, which know only the installed makers
 * and functions. The ring form's maker moves the caller's callback into the new form and leaves
 * opening it to the caller.
 */
#include "screens/settings/device_forms.h"

#include <utility>

#include "app/pelorin_app.h"
#include "screens/routes/tools_form.h"
#include "screens/settings/circle_form.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/screen_size_dialog.h"
#include "screens/settings/ship_status_icon.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/view.h"

namespace UI {
namespace {

constexpr uint32_t kFormMaskWord = 0x50000000;

}  // namespace

void RegisterDeviceForms() {
  SetShipStatusMaker([] { return new ShipStatusIcon(); });
  Velmar::SetScreenSizeDialog(RunScreenSizeDialog);
  RangeRingFormMaker() = [](RangeRingsChosen onChosen) -> Velmar::uiForm* {
    auto* form = new CircleForm();
    form->onResult = std::move(onChosen);
    return form;
  };
}

bool OpenComSettingForm(Velmar::uiView* caller, std::function<void(const std::string& summaryUtf8)> onSaved) {
  Velmar::uiRoot* root = caller ? caller->root() : nullptr;
  if (!root) return false;
  auto* form = new COMSettingForm();
  // The root owns the form only after a successful open; on failure it is deleted here and onSaved
  // is never called.
  if (!root->OpenForm(form, ColorFromWord(kFormMaskWord), false)) {
    delete form;
    return false;
  }
  form->onSaved = std::move(onSaved);
  return true;
}

}  // namespace UI
