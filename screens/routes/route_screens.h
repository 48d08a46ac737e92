#pragma once

namespace UI {

// Installs the frame screens of this subsystem (title bar, tool bar,
// other-tools panel, chart tool panel) as the main window's makers, the side
// panel's removal by type and this subsystem's tool-bar blocks (the meeting
// and route blocks). Call once at start-up, before the main window opens.
void RegisterRouteScreens();

}  // namespace UI
