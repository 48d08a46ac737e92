#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/layer_factory.h"
#include "app/panel_setting.h"
#include "core/geo_types.h"

namespace Velmar {

struct ChartViewParams;

class Canvas;
class ChartGestures;
class ChartObjectEditing;
class KvTable;
class uiGroup;
class uiRoot;
class uiRootWindow;
class uiView;
struct ChartUiState;

// Fixed view ids of the main window.
inline constexpr uint32_t kToolBarId = 101;
inline constexpr uint32_t kInfoShelfId = 111;
inline constexpr uint32_t kAppTitleId = 112;
inline constexpr uint32_t kEditShelfId = 119;
inline constexpr uint32_t kChartToolsId = 1017;
inline constexpr uint32_t kOtherToolsId = 1018;

// The main chart window: one host window whose frame holds the chart image,
// the overlay layers, the notice icons and the UI tree, in that order. It
// builds the tree (title bar, tool bar and tool panels from the frame
// screens' makers, the information column from the stored panel setting and
// the editing shelf), repaints when the root asks, when the chart has a new
// image, when a drawing that changes with time asked for its frame
// (PaintClock) or once a second (while the About box is open only for the
// box),
// turns arrow keys, Z and X into chart moves, ends following the own ship
// when a drag or an arrow pushes the ship out of the chart the panels leave
// free, copies the picked target's MMSI on Ctrl+C, opens the About box on Alt+Space (the system-menu key), and
// stores the chart view when it goes. UI thread only.
class MainChartWindow {
 public:
  // Opens the window of width x height pixels and builds its tree; null
  // without a display. The store is the settings store (it may be closed).
  static std::unique_ptr<MainChartWindow> Open(int width, int height, KvTable* store);
  // Stores the chart view where it changed.
  ~MainChartWindow();

  uiRootWindow& window() { return *window_; }
  uiRoot& root();
  PanelColumn& panelColumn() { return *panels_; }
  ChartUiState& state();
  ChartGestures& gestures() { return *gestures_; }
  ChartObjectEditing& editing() { return *editing_; }

  // Installs the chart's gestures on the root group (the chart gesture
  // subsystem fills it); called once while the tree is built.
  static std::function<void(uiRoot& root, ChartUiState& state)>& ChartGestureInstaller();

  // The pieces of the window's work, called by its event loop.
  void OnTimer();
  void OnKeyDown(uint32_t virtualKey);
  void DrawBelowTree(Canvas& canvas, int32_t width, int32_t height);
  // Puts the text on the clipboard.
  static void CopyTextToClipboard(const std::string& utf8);
  // Writes each of "ChartCenterX", "ChartCenterY" and "ChartScale" that the
  // chart's view has changed since it showed the stored view (or since the
  // last StoreView wrote it): a run without input leaves the stored keys as
  // they were, to the byte, and so does a key the user did not change
  // (another process's value of it stays). Values the store cannot take (a
  // full disk) are named in the log with why.
  void StoreView();

 private:
  MainChartWindow() = default;
  void BuildUi();
  void AddFrameScreens();
  void AddShelves();
  void FollowOffWhenPannedOut();
  void FollowOffWhenShipOutOfView();
  void PanByKey(float dxPx, float dyPx);
  void DrawNotices(Canvas& canvas, const ChartViewParams& painted);
  // Takes up settings another process wrote that the window itself shows:
  // the screen size (the tree's scale) and the panel column.
  void TakeUpSettings(const std::set<std::string, std::less<>>& keys);

  std::unique_ptr<uiRootWindow> window_;
  std::unique_ptr<PanelColumn> panels_;
  std::unique_ptr<ChartObjectEditing> editing_;
  std::unique_ptr<ChartGestures> gestures_;
  KvTable* store_ = nullptr;
  LayerCreationOptions layerOptions_;
  int64_t lastForcedRedrawMs_ = 0;
  int32_t settingsListener_ = 0;  // on SettingsFollower::taken
  // The view as the settings had it, shown at the first paint.
  double storedLon_ = 122.0;
  double storedLat_ = 31.0;
  double storedScale_ = 30000000;
  // The view in the chart's own numbers when it matched the store: as the
  // first paint showed the stored view, then as StoreView last wrote it.
  // Compared with the view's numbers, never with the stored text, which the
  // view does not hold to the last digit.
  struct ShownView {
    double lonDeg = 0;
    double latDeg = 0;
    double scale = 0;
  };
  std::optional<ShownView> shown_;
  static ShownView ViewNow();
};

// When following the own ship is on, keeps its current screen point in the
// state; the follow step holds the ship there.
void UpdateOwnShipScreenPoint(ChartUiState& state);

}  // namespace Velmar
