#pragma once

namespace UI {

// Installs the settings block as the tool bar's block of panel type 5 and
// the settings pages built so far in the page factory. Call once at
// start-up, before the main window opens.
void RegisterSettingsScreens();

}  // namespace UI
