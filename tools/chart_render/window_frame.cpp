#include "window_frame.h"

#include <cstdlib>

#include "app/main_chart_window.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/route_screens.h"
#include "ui/color_scheme.h"
#include "ui/root_window.h"

namespace scene {

WindowFrame::WindowFrame() = default;
WindowFrame::~WindowFrame() = default;

bool WindowFrame::Open(int32_t width, int32_t height, double lonDeg, double latDeg, double scale, uint8_t palette,
                       std::string& why) {
  using namespace Velmar;
  // Headless whatever the desktop: the frames go into pictures.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  KvTable& store = SettingsStore();
  if (store.IsOpen()) {
    store.SetDouble("ChartCenterX", lonDeg);
    store.SetDouble("ChartCenterY", latDeg);
    store.SetDouble("ChartScale", scale);
  }
  UI::RegisterRouteScreens();
  window_ = MainChartWindow::Open(width, height, &store);
  if (!window_) {
    why = "--window: the window cannot be opened on SDL's dummy video driver";
    return false;
  }
  UI::SetColorScheme(palette);
  width_ = width;
  height_ = height;
  return true;
}

bool WindowFrame::Draw(Velmar::Image& picture, std::string& why) {
  using namespace Velmar;
  if (!window_) {
    why = "--window: no window";
    return false;
  }
  if (!picture.Create(width_, height_)) {
    why = "no memory for the picture";
    return false;
  }
  Canvas canvas;
  if (!canvas.BeginImage(picture)) {
    why = "cannot draw the picture";
    return false;
  }
  canvas.BeginDraw();
  window_->window().DrawFrame(canvas, width_, height_);
  canvas.EndDraw();
  canvas.ReleaseResources();
  return true;
}

std::vector<int32_t> WindowFrame::PanelKeys() {
  return window_ ? window_->panelColumn().BlockTypes() : std::vector<int32_t>();
}

}  // namespace scene
