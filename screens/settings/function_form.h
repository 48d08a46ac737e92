#pragma once

#include <cstdint>
#include <string>

#include "screens/settings/settings_rows.h"
#include "ui/form.h"

namespace Velmar {
class KvTable;
class uiRoot;
}  // namespace Velmar

namespace UI {

class TransShelf;

// One row of the panel settings form: a switch row keyed by its panel id.
// A tap anywhere on it inverts the switch and reports the new state.
class BkFunctionItem : public BkStSwitchItem {
 public:
  explicit BkFunctionItem(int32_t panelId);
  int32_t Key() const override { return panelId; }
  // Inverts the switch, keeps the state and calls onChange with it.
  void Toggle();

  int32_t panelId;
  bool lastState = true;
};

// The row label of a panel id ("未命名" for ids without a panel).
std::u16string PanelLabel(int32_t panelId);

// The form (view 1007) that orders and hides the information panels beside
// the chart: one switch row per panel, rows dragged into order in rearrange
// mode. Every switch change rebuilds the root's panel column in row order
// and stores the choice. UI thread only.
class FunctionForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1007;
  static constexpr uint32_t kRowsId = 129;

  // Builds the rows from the stored setting of the store (null or closed:
  // the defaults, nothing stored).
  FunctionForm(Velmar::uiRoot* root, Velmar::KvTable* store);
  ~FunctionForm() override;

  // Rebuilds the root's panel column from the rows and stores the rows;
  // nothing without a column.
  void SaveAndApply();

  Velmar::uiRoot* root;    // not owned
  TransShelf* rows;        // owned by the form's view tree
  Velmar::KvTable* store;  // not owned
  // The version written by a save: always the current one, so that a stored
  // value of another version is replaced rather than kept unreadable.
  std::string version;

 private:
  void LoadRows();
  void AddDefaultRows();
  void AppendRow(int32_t panelId, bool visible);
  void ClearRows();
};

// Opens the panel settings form in the root over the settings store.
void OpenFunctionForm(Velmar::uiRoot& root, Velmar::KvTable* store);

}  // namespace UI
