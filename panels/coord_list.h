#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/list.h"

namespace UI {

class CCoordList;

// The rows of a coordinate list: one per point of the object being edited
// on the chart, with the point's number, latitude and longitude. The points
// and the checked rows live in the edited object; the model keeps only the
// anchor of Shift ranges and a pool of row packs. Owned by its list.
class CCoordModel : public Velmar::uiListModel {
 public:
  explicit CCoordModel(CCoordList* owner) : owner_(owner) {}
  // Deletes the pooled row packs.
  ~CCoordModel() override;

  uint32_t Count() override;
  // Returns a row pack (pooled or new) with its painter and click handler;
  // null for an index at or past Count.
  Velmar::uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t index, Velmar::uiPack* pack) override;
  void ItemSize(uint32_t index, float* width, float* height) override;

  // True when the row is checked (in the edited object's selected indices).
  static bool IsChecked(int32_t index);
  // Applies a click on row index with the Ctrl and Shift keys as given.
  void ClickRow(int32_t index, bool ctrl, bool shift);

  int32_t anchor = -1;  // start of the next Shift range, -1 none
  // Row packs made so far (live ones are those not in the pool).
  size_t PacksMade() const { return made_; }
  size_t PacksPooled() const { return pool_.size(); }

 private:
  void AddRange(int32_t index);
  void PaintRow(int32_t index, Velmar::uiView* view, Velmar::Canvas* canvas) const;

  CCoordList* owner_;                  // not owned
  std::vector<Velmar::uiPack*> pool_;  // owned
  size_t made_ = 0;
};

// The scrolling table of an edited mark's or route's points inside the
// coordinate editors; its checks are the edited object's selected indices,
// set by click, Ctrl-click and Shift-click as on a desktop list. Owns its
// model. UI thread only.
class CCoordList : public Velmar::uiList {
 public:
  CCoordList();
  ~CCoordList() override;

  // Called after every click on a row, with the row's 0-based index.
  std::function<void(int32_t index)> OnSelect;
  int32_t rowHeightMm = 6;

  CCoordModel& coordModel() { return *model_; }

 private:
  CCoordModel* model_;  // owned
};

}  // namespace UI
