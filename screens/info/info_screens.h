#pragma once

namespace UI {

// Gives the main chart window the screens of this subsystem it opens (the
// map tips) and the meeting list its ship cards. Called once by the program
// before the main window is built.
void RegisterInfoScreens();

}  // namespace UI
