#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "panels/info_block.h"
#include "ui/group.h"

namespace Velmar {
class Canvas;
class SidePanelBlock;
class uiRoot;
class uiShelf;
}  // namespace Velmar

namespace UI {

// Panel types of the side-panel blocks the tool bar opens.
inline constexpr int32_t kAisSearchPanel = 1;
inline constexpr int32_t kSettingsPanel = 5;
// The history playback bar, present only while playback is on.
inline constexpr uint32_t kPlaybackBarId = 1019;

// How the tool bar gets the block of one panel type. The screens that own
// the blocks fill the table at start-up; a type without a maker, or a maker
// that returns null, opens nothing.
struct PanelBlockMaker {
  std::function<Velmar::SidePanelBlock*()> make;
  // Run once the block is in the shelf's model, before the shelf reloads
  // (the meeting block builds its rows then, the route block its list).
  std::function<void(Velmar::SidePanelBlock& block)> afterAppend;
};
std::map<int32_t, PanelBlockMaker>& PanelBlockMakers();

// The narrow strip along the window's left edge (view 101) with the five
// buttons that put one tool's block into the side panel (view 119): settings,
// meeting, plots, ship search and routes. It owns no data; it replaces the
// side panel's block, moves the playback bar clear of the panel and ends the
// chart tool modes the tool panel may have left on. UI thread only.
class ToolBar : public Velmar::uiGroup {
 public:
  ToolBar();
  // Creates the five buttons. REQUIRES: the bar is in the root's pack.
  void Build();

  static void DrawButton(Velmar::uiView* view, Velmar::Canvas* canvas);
  static void DrawLabel(Velmar::uiView* view, Velmar::Canvas* canvas, std::u16string_view text);
  // The PNG resource icon, 6 units high from top, centred between left and
  // right, at the opacity of the colour scheme; nothing when it is missing.
  static void DrawIcon(uint32_t resourceId, Velmar::Canvas* canvas, float left, float top, float right, float bottom);

  // The click actions; each does nothing when the view is not hosted.
  void OpenSettings(Velmar::uiView* clicked);
  void OpenMeeting(Velmar::uiView* clicked);
  void OpenPlots(Velmar::uiView* clicked);
  void OpenShips(Velmar::uiView* clicked);
  void OpenRoutes(Velmar::uiView* clicked);
  // The onClose of every block the bar opens: moves the playback bar back
  // against the tool bar.
  static void onBlockClosed(Velmar::uiRoot& root);

 private:
  // The shared steps: the side panel emptied and the new block appended.
  // Returns the block, or null when nothing was opened.
  Velmar::SidePanelBlock* OpenBlock(Velmar::uiRoot& root, int32_t type, bool scrollTo);
};

// Takes every block out of the shelf's model, last first, and deletes it;
// neither runs onClose nor reloads (the list lets go of the blocks' views
// first and shows nothing until the next reload). Returns how many went.
size_t ClearPanelBlocks(Velmar::uiShelf& shelf);
// Takes the first block of that panel type out of the shelf (clearing the
// edited object), reloads the shelf and deletes the block; onClose does not
// run. Nothing when the shelf holds none.
void RemovePanelBlock(Velmar::uiShelf& shelf, int32_t key);

// Makes the tool bar at its place in the root group and builds it.
Velmar::uiView* MakeToolBar(Velmar::uiRoot& root);

}  // namespace UI
