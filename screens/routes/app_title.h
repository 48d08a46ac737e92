#pragma once

#include <functional>
#include <string>

#include "ui/group.h"

namespace Velmar {
class Canvas;
class uiRoot;
}  // namespace Velmar

namespace UI {

// The bar in the window's top right corner (view 112): the local date and
// time and four buttons that show or hide the information column (view
// 111), minimise the program, switch between full screen and a window, and
// quit. The information column and the chart tool panel take their width
// from it. UI thread only.
class AppTitle : public Velmar::uiGroup {
 public:
  AppTitle();
  // Creates the four buttons. REQUIRES: the bar is in the root's pack.
  void Build();

  // The clock text of the program clock's now: "%m-%d %H:%M" in local time,
  // empty when the time cannot be formed.
  static std::u16string ClockText();

  bool fullScreen = true;
  // What the buttons call; by default the main dialog's window controls and
  // the program's quit request. Tests replace them.
  std::function<void(bool windowed)> setWindowMode;
  std::function<void()> minimise;
  std::function<void()> quit;

 private:
  void ToggleInfoColumn(Velmar::uiView* clicked);
  static void DrawButton(Velmar::uiView* view, Velmar::Canvas* canvas);
  void DrawGlyph(Velmar::uiView* view, Velmar::Canvas* canvas) const;
};

// Makes the title bar at its place in the root group and builds it.
Velmar::uiView* MakeAppTitle(Velmar::uiRoot& root);

}  // namespace UI
