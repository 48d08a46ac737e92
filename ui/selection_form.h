#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/list.h"

namespace PPU {

// One choice of a selection: its label and its value, compared within 1e-6.
struct SelectionItem {
  std::u16string text;
  float value = 0;
};

}  // namespace PPU

namespace UI {

class uiSelectionList;

// What a selection form writes its chosen value into: the settings row that
// opened it.
class SelectionTarget {
 public:
  virtual ~SelectionTarget() = default;
  // Takes the chosen value as text ("%.1f").
  virtual void SetValueText(const std::u16string& text) = 0;
};

// The rows of a selection list: one self-painted pack per shown row, reused.
class uiSelectionModel : public Velmar::uiListModel {
 public:
  explicit uiSelectionModel(uiSelectionList* owner) : list(owner) {}
  ~uiSelectionModel() override;

  uint32_t Count() override { return uint32_t(items.size()); }
  Velmar::uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t, Velmar::uiPack* pack) override {
    if (pack) recycled.push_back(pack);
  }
  // Rows are 8 units of the display scale tall.
  void ItemSize(uint32_t index, float* width, float* height) override;

  int32_t selected = -1;
  uiSelectionList* list;                  // not owned
  std::vector<Velmar::uiPack*> recycled;  // owned
  std::vector<PPU::SelectionItem> items;

 private:
  void PaintRow(Velmar::uiView* view, Velmar::Canvas* canvas, uint32_t index);
  void ClickRow(uint32_t index);
};

// A list of choices with a selected row; shows "没有选择项" while empty.
class uiSelectionList : public Velmar::uiList {
 public:
  uiSelectionList();
  ~uiSelectionList() override;

  std::function<void()> OnSelectionChanged;
  std::function<void(PPU::SelectionItem)> OnItemChosen;
  uiSelectionModel* selectionModel() const { return model_; }

 private:
  uiSelectionModel* model_;  // owned
};

// The modal pick of one value from a short list, with "确定" and "取消". With
// a target (a settings row) OK also writes the value into it. UI thread only.
class SelectionForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1001;
  static constexpr uint32_t kOkId = 1;
  static constexpr uint32_t kCancelId = 2;
  static constexpr uint32_t kListId = 3;

  // The plain form, and the form of a settings row (grey background).
  SelectionForm();
  explicit SelectionForm(SelectionTarget* targetRow);

  // Takes the items and fits the height to them (45 units from five on);
  // an empty vector changes nothing.
  void SetItems(std::vector<PPU::SelectionItem> items);
  // Selects the first item within 1e-6 of the value; none matching: no change.
  void SelectValue(float value);
  // Returns the selected item, or an empty one (value 0) without selection.
  PPU::SelectionItem SelectedItem() const;

  std::function<void(PPU::SelectionItem)> OnConfirm;
  SelectionTarget* target = nullptr;  // not owned
  uiSelectionList* list = nullptr;    // owned by the inner pack

 private:
  void Build(bool withBackground);
  void Confirm();
};

}  // namespace UI
