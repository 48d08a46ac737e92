#pragma once

namespace UI {

// Gives the main chart window the screens of this subsystem it opens: the
// map tips, the ship search block of the tool bar, the weather panel of the
// other-tools panel and the meeting list's ship cards. Called once by the
// program, after the route screens, before the main window is built.
void RegisterInfoScreens();

}  // namespace UI
