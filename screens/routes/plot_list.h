#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/list.h"

namespace Velmar {
class UserMark;
}

namespace UI {

class uiGroupList;

// The rows of the plot list, rebuilt from the user-mark store at each
// reload: a header per plot type (ascending, so free plots come first), then
// that type's plots in the store's order. Plot rows point into the store's
// records, so the owner reloads after every change of the store; the model
// writes nothing into them (positions are kept here). UI thread only.
class GroupListModel : public Velmar::uiListModel {
 public:
  explicit GroupListModel(uiGroupList* owner) : list(owner) {}
  ~GroupListModel() override;

  uint32_t Count() override { return uint32_t(rows.size()); }
  Velmar::uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t, Velmar::uiPack* pack) override { spareRows.push_back(pack); }
  // Headers 10 units high, plots 15.
  void ItemSize(uint32_t index, float* width, float* height) override;

  void Reload();
  void PaintRow(Velmar::uiView* view, Velmar::Canvas* canvas, uint32_t index) const;
  // Reads Ctrl and Shift at the tap, then runs the list's callback.
  void TapRow(uint32_t index);

  uiGroupList* list;  // not owned
  std::set<int32_t> selection;
  int32_t anchor = -1;
  std::vector<Velmar::UserMark*> rows;     // headers owned below, plots by the store
  std::vector<int32_t> positions;          // per row: 1-based within its group, 0 a header
  std::vector<Velmar::uiPack*> spareRows;  // owned
  std::vector<std::unique_ptr<Velmar::UserMark>> headers;
};

// The grouped, scrolling plot list; owns its model.
class uiGroupList : public Velmar::uiList {
 public:
  uiGroupList();
  ~uiGroupList() override;

  GroupListModel* groupModel() const { return model_; }
  // A tap below the last row hits nothing.
  Velmar::uiView* HitTest(float x, float y, std::function<bool(Velmar::uiView*)> accept) override;

  // After every row tap: the plot's id, or the header's negative id.
  std::function<void(int32_t id)> onSelect;

 private:
  GroupListModel* model_;  // owned
};

// The warning text of a plot's lower band.
std::u16string PlotDistanceText(const Velmar::UserMark& mark);

}  // namespace UI
