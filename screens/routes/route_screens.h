#pragma once

namespace UI {

// Installs the frame screens of this subsystem (title bar, tool bar,
// other-tools panel, chart tool panel) as the main window's makers and the side panel's removal by
// type. Call once at start-up, before the main window opens.
void RegisterRouteScreens();

}  // namespace UI
