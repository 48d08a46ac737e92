#pragma once

#include <functional>
#include <string>

namespace Velmar {
class uiView;
}

namespace UI {

// Installs the device forms where the earlier screens look for them: the
// painted status row of the connection block, the screen-size question of
// the start-up and the chart tool panel's range-ring form.
// Call once at start-up, before the main window opens.
void RegisterDeviceForms();

// Opens the serial-port form on the root of the caller's pack over a mask
// 0x50000000 (no close on an outside tap) and gives it onSaved. False, with
// nothing opened, when the caller has no root.
bool OpenComSettingForm(Velmar::uiView* caller, std::function<void(const std::string& summaryUtf8)> onSaved);

}  // namespace UI
