#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "app/chart_screens.h"

namespace UI {

class uiGroupList;

// The plot list block (panel type 11): the pilot's plots grouped by type,
// zoomed to with a tap, added through the add-plot form, deleted after a
// confirmation or handed to the mark editor, which takes the block's place.
// It publishes its selection for the chart's selection layer after every
// change and withdraws it when it goes. Its pack owns its views; a shelf
// owns the block. UI thread only.
class BkObjectList : public Velmar::MarkListPanel {
 public:
  static constexpr uint32_t kAddId = 1, kDeleteId = 2, kEditId = 3, kListId = 143;

  BkObjectList();
  ~BkObjectList() override;

  float Width() const override;
  float Height() const override;
  std::set<int32_t>& SelectedMarkIds() override;

  uiGroupList* list() const { return list_; }
  // Reloads the model and the list, then publishes the (empty) selection.
  void ReloadList();

  void ZoomToSelection();
  void OpenAddForm();
  // Opens the add-plot form over the root; the registration fills it.
  static inline std::function<void(Velmar::uiRoot& root)> openAddForm;
  void DeleteSelected();
  // The confirm action of "删除".
  void DeleteIds(const std::set<int32_t>& ids);
  void EditSelected();
  void ShowMessage(const char16_t* title, const char16_t* text);
  void Close();

 private:
  void Toast(const char* utf8) const;

  uiGroupList* list_ = nullptr;  // owned by the pack
};

// The plot list block in the root's side-panel shelf, or null.
BkObjectList* PlotListIn(Velmar::uiRoot* root);

// Opens a confirm form over the root, masked and not closed by an outside
// click; without ok it only tells.
void OpenPlotConfirm(Velmar::uiRoot& root, const char16_t* title, const char16_t* message, std::function<void()> ok);

// Installs the plot list block as the tool bar's type-11 block and the chart
// screens' object list panel.
void RegisterObjectListBlock();

}  // namespace UI
