#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "ui/list.h"
#include "ui/text_source.h"

namespace Velmar {

class uiForm;
class uiViewList;

// The model of a view list: wraps each row view in a pack the first time the
// row scrolls in and keeps that pack for the row afterwards. Owns the packs
// and the wrapper forms, never the row views.
class uiViewListModel : public uiListModel {
 public:
  explicit uiViewListModel(uiViewList* owner) : list(owner) {}
  ~uiViewListModel() override { DropPacks(); }

  uint32_t Count() override;
  uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t index, uiPack* pack) override;
  void ItemSize(uint32_t index, float* width, float* height) override;

  // Deletes every kept pack and wrapper, leaving the row views detached.
  void DropPacks();

  uiViewList* list;  // not owned
  std::map<uint32_t, uiPack*> packs;
  std::set<uiForm*> wrappers;

 private:
  // The gap before every row and after the last, pixels.
  float Spacing() const;
};

// A list of views built once: the owner appends each row as a view and its
// extent along the list's axis, then reloads. Owns the row views and its model.
// UI thread only.
class uiViewList : public uiList {
 public:
  struct Row {
    uiView* view = nullptr;  // owned
    uiDynLength extent;      // empty: 0
  };

  uiViewList();
  ~uiViewList() override;

  // Appends a row; nothing for a null view. The owner reloads when done.
  void AddItem(uiView* view, const uiDynLength& extent);
  // Hands every row view to the caller, in order, and leaves the list
  // without rows. The views come out of the shown packs first.
  void TakeItems(std::vector<uiView*>& out);
  // Row views survive a reload and are wrapped again when shown.
  void Reload() override;

  std::vector<Row> rows;
  int32_t spacingUnit = 0;  // 1 units
  float spacing = 0;

  uiViewListModel* viewModel() const { return model_; }

 private:
  uiViewListModel* model_;  // owned
};

}  // namespace Velmar
