#pragma once

#include <functional>

namespace Velmar {

class uiRoot;
class uiView;

// The screens that frame the chart: the title bar (view 112), the tool bar
// (101), the other-tools panel (1018) and the chart tool panel (1017). Each
// maker builds its view, adds it to the root group and returns it; a maker
// that is empty, or returns null, leaves the window's stand-in in place. The
// screens' subsystems fill them at start-up, before the window opens.
// UI thread only.
struct FrameScreens {
  std::function<uiView*(uiRoot& root)> makeAppTitle;
  std::function<uiView*(uiRoot& root)> makeToolBar;
  std::function<uiView*(uiRoot& root)> makeOtherTools;
  std::function<uiView*(uiRoot& root)> makeChartTools;
};
FrameScreens& TheFrameScreens();

// What the title bar does to the program's window, filled by the main dialog
// while it is open; both are empty otherwise.
struct WindowControls {
  // true: a frame of half the screen; false: full screen.
  std::function<void(bool windowed)> setWindowMode;
  std::function<void()> minimise;
};
WindowControls& TheWindowControls();

}  // namespace Velmar
