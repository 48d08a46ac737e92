#pragma once

#include <cstdint>
#include <string>

#include "core/geo_types.h"

namespace Velmar {

class uiRoot;
class uiShelf;
struct ChartScreens;
struct ChartUiState;

// What the object being edited is, set by the screens that start an edit:
// a user mark (0) or a route of the local store (1) with its name.
struct ChartEditTarget {
  enum Kind : int32_t { kUserMark = 0, kLocalRoute = 1 };
  int32_t kind = kUserMark;
  std::string routeName;
};
ChartEditTarget& TheChartEditTarget();

// What the pointer does to the objects edited on the chart: it selects,
// places, drags and deletes EBLs and range rings, binds their ends and
// centres to the own ship or a target, adds and moves the points of a mark
// or a route and saves each change at once, keeping the coordinate editors
// of the editing shelf (view 119) in step. It works on the process-wide edit
// state, the EBL, range-ring, user-mark and local route stores and the main
// chart. UI thread only; each store is locked only inside its own calls.
class ChartObjectEditing {
 public:
  // REQUIRES: root, state and screens outlive the object.
  ChartObjectEditing(uiRoot& root, ChartUiState& state, ChartScreens& screens);

  // The steps of the window's own button and move handlers, run before the
  // toolkit sees the event; window pixels.
  void OnLButtonDown(int32_t x, int32_t y);
  void OnMouseMove(int32_t x, int32_t y);
  void OnLButtonUp(int32_t x, int32_t y);
  // The press on the chart (the root group's mouse-down): grabs the edited
  // object's point under the pointer unless points are being appended.
  void OnChartPress(float x, float y);
  // The right press outside ruler mode: ends the current editing action.
  void OnChartRightPress();

  // Returns true when the EBL or range-ring tool consumed the click.
  bool ClickEbl(float x, float y);
  bool ClickFrm(float x, float y);
  // The click while an object is edited: adds the snap point and saves.
  void AddEditPoint(float x, float y);
  // Picks a user mark for the mark list or the coordinate editors.
  void PickUserMark(float x, float y);
  // Returns the id of the range-ring set with a ring under the point, -1
  // for none (always -1 unless the range-ring tool is on, or in ruler mode).
  int32_t HitTestFrm(float x, float y);
  // Returns the index of the edited object's point under the point, -1 for
  // none; a hit empties the selected indices first.
  int32_t PickEditPoint(float x, float y);
  // True when the point lies within 3 units of the own ship.
  bool IsOnOwnShip(float x, float y);
  // Shows the mark or route coordinate editor with the point selected.
  void OpenMarkEditor(int32_t index);
  void OpenRouteEditor(int32_t index);

  int32_t dragPointIndex() const { return dragPointIndex_; }

 private:
  void GrabRingAt(int32_t x, int32_t y);
  void DragGrabbedRing(int32_t x, int32_t y);
  uint32_t HoveredTarget(int32_t x, int32_t y);
  void UpdateSnapPoint(uint32_t target, int32_t x, int32_t y);
  bool DeleteByButton(float x, float y);
  void ReleaseRingDrag();
  void BindEblEnd(int32_t x, int32_t y);
  void BindFrmCentre(int32_t x, int32_t y);
  void DropDraggedPoint();
  bool SaveEditedObject(int32_t index);
  bool SaveAddedPoint(int32_t index);
  bool EblHit(float x, float y, int32_t& hitId, bool& placing);
  bool OnSelectedEblDeleteMark();
  void SelectEbl(int32_t id, IntPoint origin, IntPoint end);
  bool PlaceEblPoint();
  void RemoveEditingPanels();
  uiShelf* EditShelf();
  void OpenEditor(int32_t type, int32_t index);
  void SyncLayerFlags();
  void Toast(const char* utf8);

  uiRoot& root_;
  ChartUiState& state_;
  ChartScreens& screens_;
  int32_t pointerX_ = 0;
  int32_t pointerY_ = 0;
  int32_t pressX_ = 0;
  int32_t pressY_ = 0;
  int32_t dragPointIndex_ = -1;
};

}  // namespace Velmar
