/*
 * Runs the main chart window without a screen: it opens it, draws frames into pictures, passes
 * pointer input to its UI root and reads back what the panels and the toast hold. Open has to
 * succeed first; until then Draw fails with a reason, input is dropped and the queries return
 * empty results. Open and LoadHomeSettings work on the same settings store.
 */
#include "window_frame.h"

#include <cstdlib>

#include "app/app_settings.h"
#include "app/render_driver.h"
#include "app/shell_settings_targets.h"
#include "app/main_chart_window.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/root_window.h"
#include "ui/shelf.h"
#include "ui/toast.h"

namespace scene {

void LoadHomeSettings() {
  using namespace Velmar;
  KvTable& store = SettingsStore();
  if (!store.IsOpen()) return;
  // The shared settings have to be filled from the store before ApplyValues hands them to their
  // targets.
  AppSettings& settings = AppSettings::Instance();
  settings.ReadFrom(store);
  LoadCompositeStyles(store);
  settings.ApplyValues(ShellSettingsTargets());
}

// Defined here because unique_ptr needs the complete MainChartWindow type to delete it, and the
// header only declares that class.
WindowFrame::WindowFrame() = default;
WindowFrame::~WindowFrame() = default;

bool WindowFrame::Open(int32_t width, int32_t height, double lonDeg, double latDeg, double scale, uint8_t palette,
                       std::string& why) {
  using namespace Velmar;
  // Headless whatever the desktop: the frames go into pictures.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  KvTable& store = SettingsStore();
  if (store.IsOpen()) {
    // The view is stored before the window opens, since the window is given this same store.
    store.SetDouble("ChartCenterX", lonDeg);
    store.SetDouble("ChartCenterY", latDeg);
    store.SetDouble("ChartScale", scale);
    // The home's screen size gives the pixel size the program would take on
    // a screen of the picture's size, so the two draw the same column.
    AppSettings settings;
    settings.screenSize = store.GetFloat("ScreenSize");
    settings.UpdatePixelSize(width, height);
    SetPixelSize(settings.pixelSizeMm);
  }
  window_ = MainChartWindow::Open(width, height, &store);
  if (!window_) {
    why = "--window: the window cannot be opened on SDL's dummy video driver";
    return false;
  }
  // One turn of the window's timer lays the tree out at the pixel size.
  window_->OnTimer();
  UI::SetColorScheme(palette);
  // Draw creates its picture from this size, so it matches the opened window.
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

std::vector<int32_t> WindowFrame::SidePanelKeys() {
  std::vector<int32_t> keys;
  // The cast gives null both for a missing view and for one of another type, so either case
  // returns an empty list.
  auto* shelf = window_ ? dynamic_cast<Velmar::uiShelf*>(window_->root().FindView(Velmar::kEditShelfId)) : nullptr;
  if (shelf) {
    for (Velmar::uiBlock* block : shelf->shelfModel()->blocks) keys.push_back(block->Key());
  }
  return keys;
}

int32_t WindowFrame::OpenForms() {
  return window_ ? int32_t(window_->root().nextFormId() - Velmar::kUiFirstFormWrapperId) : 0;
}

std::string WindowFrame::ToastText() {
  auto* toast = window_ ? dynamic_cast<Velmar::uiToast*>(window_->root().FindView(Velmar::kUiToastId)) : nullptr;
  // A visibility of 0 means shown; a hidden toast reads the same as none.
  return toast && toast->visibility == 0 ? Velmar::ToNarrow(toast->text) : std::string();
}

void WindowFrame::Tap(float x, float y) {
  if (!window_) return;
  Velmar::uiRoot& root = window_->root();
  // The move comes first so that the press lands where the root already has the pointer.
  root.OnMouseMove(x, y);
  root.OnMouseDown(x, y);
  root.OnMouseUp(x, y);
  root.OnTimer();
  root.Layout();
}

void WindowFrame::Hover(float x, float y) {
  if (window_) window_->root().OnMouseMove(x, y);
}

void WindowFrame::Press(float x, float y) {
  if (!window_) return;
  window_->root().OnMouseMove(x, y);
  // The button stays down: unlike Tap, this runs no release, timer step or layout.
  window_->root().OnMouseDown(x, y);
}

}  // namespace scene
