#pragma once

// The whole main chart window drawn headless for chart_render --window: the
// window opened on SDL's dummy video driver with the stored view of the home,
// its frames drawn into pictures instead of the screen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Velmar {
class Image;
class MainChartWindow;
}  // namespace Velmar

namespace scene {

// Loads the home's settings and hands their values to their users as the
// program's start does (the own ship's hull, the layers' display options,
// the alarms, the chart's presentation), without opening the position
// source, connecting the target server or recording history: the window is
// drawn as the program would show it. The tool's own options then come on
// top. Nothing when the home has no settings store.
void LoadHomeSettings();

class WindowFrame {
 public:
  WindowFrame();
  // Closes the window (which stores the view where it moved).
  ~WindowFrame();

  // Stores the view as the window's settings ("ChartCenterX", "ChartCenterY",
  // "ChartScale"), opens the window of width x height pixels and selects the
  // UI colour scheme of the palette (0 day, 1 dusk, 2 night). False with the
  // reason when there is no window.
  bool Open(int32_t width, int32_t height, double lonDeg, double latDeg, double scale, uint8_t palette,
            std::string& why);
  // Draws one frame into the picture (created at the window's size); the
  // first one creates the chart's layers and starts the render thread.
  bool Draw(Velmar::Image& picture, std::string& why);
  // The keys of the information column's blocks, top to bottom.
  std::vector<int32_t> PanelKeys();
  // The keys of the side panel's blocks, the open forms and the toast shown.
  std::vector<int32_t> SidePanelKeys();
  int32_t OpenForms();
  std::string ToastText();
  // Pointer input through the window's root, window pixels: a tap (move,
  // press, release), a resting pointer, a press held. Then the root's
  // timer steps once, so a toast asked for shows.
  void Tap(float x, float y);
  void Hover(float x, float y);
  void Press(float x, float y);
  // The window once open, else null.
  Velmar::MainChartWindow* mainWindow() { return window_.get(); }

 private:
  std::unique_ptr<Velmar::MainChartWindow> window_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace scene
