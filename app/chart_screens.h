#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "app/side_panel_block.h"
#include "ui/form.h"
#include "ui/shelf.h"

namespace Velmar {

class KvTable;
class uiRoot;

// Panel types of the editing shelf (view 119).
inline constexpr int32_t kObjectListPanel = 11;
inline constexpr int32_t kRoutePanel = 12;
inline constexpr int32_t kRouteEditorPanel = 13;
inline constexpr int32_t kMarkEditorPanel = 14;
inline constexpr int32_t kObjectQueryPanel = 16;
// The list view of the object-query panel.
inline constexpr uint32_t kObjectQueryListId = 174;

// A map tip as the chart window reuses it: a form among the root group's
// children whose user value is not 0. The tip screen derives from it.
class MapTipForm : public uiForm {
 public:
  MapTipForm() { userValue = 1; }
  // The ship shown; kNoMmsi for a point tip.
  virtual uint32_t ShownMmsi() const = 0;
  virtual bool Pinned() const = 0;
  // Fill a new tip, window pixels.
  virtual void ShowShip(float x, float y, uint32_t mmsi) = 0;
  virtual void ShowPoint(float x, float y) = 0;
  // Move a shown tip to another ship or point, window pixels.
  virtual void UpdateShipTip(float x, float y, uint32_t mmsi) = 0;
  virtual void UpdatePointTip(float x, float y) = 0;
};

// The mark list panel (type 11): the ids of the marks selected in it.
class MarkListPanel : public SidePanelBlock {
 public:
  int32_t Key() const override { return kObjectListPanel; }
  virtual std::set<int32_t>& SelectedMarkIds() = 0;
};

// A coordinate editor of the editing shelf: the mark editor (type 14) or the
// route editor (type 13).
class CoordinateEditorPanel : public uiBlock {
 public:
  // Clears the selection of its point list.
  virtual void ResetSelection() = 0;
  // Selects the point of that index in its list (-1: none).
  virtual void SelectPoint(int32_t index) = 0;
  // Run when the editor closes.
  std::function<void()> onClose;
};

// The object-query panel (type 16) with its list view 174.
class ObjectQueryPanel : public uiBlock {
 public:
  int32_t Key() const override { return kObjectQueryPanel; }
  // Sets the list's selection to -1 and reloads it.
  virtual void ResetListSelection() = 0;
};

// The screens the chart window opens, filled by the screens' subsystems at
// start-up; an empty member leaves that step out. UI thread only.
struct ChartScreens {
  // A new map tip at window pixels; the window adds it to the root group.
  std::function<MapTipForm*(float x, float y)> makeMapTip;
  // Opens the tide panel of a station (its key in the tide data set).
  std::function<void(uiRoot& root, const std::string& station, float x, float y)> showTidePanel;
  // Takes the panel of that type out of the editing shelf.
  std::function<void(uiShelf& shelf, int32_t type)> removePanelBlock;
  // New coordinate editors of the edited mark (type 14) and route (type 13).
  std::function<CoordinateEditorPanel*()> makeMarkEditor;
  std::function<CoordinateEditorPanel*()> makeRouteEditor;
  // New panels that take a closing editor's place: the mark list (type 11)
  // and the route panel (type 12); empty or null leaves the place empty.
  std::function<uiBlock*()> makeObjectListPanel;
  std::function<uiBlock*()> makeRoutePanel;
  // Rebuilds the route panel's route list from the route stores and reloads
  // it (a route editor closed over it).
  std::function<void(uiBlock& routePanel)> reloadRouteList;
  // Starts a fresh pending-mark record after a mark was saved.
  std::function<void()> startPendingMark;
  // Shows a notice's text; the default is a message titled "通告" over the
  // chart (ui/message_form.h).
  std::function<void(const std::string& text)> showNoticeBox;
  // Runs once when the window's UI tree is built: the start-up version check
  // and the user agreement. store may be null.
  std::function<void(uiRoot& root, KvTable* store)> onUiBuilt;
};
ChartScreens& TheChartScreens();

}  // namespace Velmar
