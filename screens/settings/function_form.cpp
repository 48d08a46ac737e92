/*
 * Lets the user switch the information panels on and off and reorder them, and keeps the result as
 * JSON in the key store. The constructor lays out the form and then fills the shelf from the
 * stored value, or from the defaults when that value cannot be used. A tap on a row flips its
 * switch and calls back into SaveAndApply, which rebuilds the live panel column and stores all
 * rows in their present order. The shelf's model is therefore the only record of the order while
 * the form is open.
 */
#include "screens/settings/function_form.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "app/main_chart_window.h"
#include "app/panel_setting.h"
#include "core/kv_table.h"
#include "s52/canvas.h"
#include "screens/settings/form_parts.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Json = nlohmann::json;
using Velmar::Canvas;
using Velmar::Color;
using Velmar::uiView;

constexpr uint32_t kRoot = Velmar::kUiRootGroupId;
constexpr Color kFormFill = ColorFromWord(0xd0808080);
constexpr Color kMask = ColorFromWord(0x50000000);
constexpr int32_t kFormPanels[] = {0, 1, 2, 3, 4, 5, 7};

struct PanelName {
  int32_t id;
  const char16_t* label;
};
// Covers the same ids as kFormPanels; an id without an entry here is shown as "未命名".
constexpr PanelName kPanelNames[] = {{0, u"连接状态"}, {1, u"航行信息"}, {2, u"当前航线"}, {3, u"运动态势"},
                                     {4, u"本船信息"}, {5, u"靠泊"},     {7, u"光标"}};

// The form's default value: the seven panels, all visible.
std::string DefaultFormValue() {
  Json panels = Json::array();
  // Each inner pair starts with a string, so the JSON library builds an object such as
  // {"panel":0,"visible":true} and not an array.
  for (int32_t id : kFormPanels) panels.push_back(Json{{"panel", id}, {"visible", true}});
  return Json{{"panels", panels}, {"version", Velmar::kPanelSettingVersion}}.dump();
}

bool StoreOpen(Velmar::KvTable* store) { return store && store->IsOpen(); }

}  // namespace

std::u16string PanelLabel(int32_t panelId) {
  for (const PanelName& name : kPanelNames) {
    if (name.id == panelId) return name.label;
  }
  return u"未命名";
}

BkFunctionItem::BkFunctionItem(int32_t id) : panelId(id) {
  gap = 0.5f;
  background = ColorFromWord(0xe83b494b);
  hoverColour = ColorFromWord(0xe89a860f);
  pressedColour = ColorFromWord(0xe89a860f);
  label = PanelLabel(id);
  dragDirections = 1;
  if (switchView) switchView->on = true;
  SetTap([this] { Toggle(); });
}

// The new state is in the switch and in lastState before onChange runs, because SaveAndApply reads
// the switches of all rows.
void BkFunctionItem::Toggle() {
  if (!switchView) return;
  switchView->on = !switchView->on;
  lastState = switchView->on;
  if (onChange) onChange(lastState);
}

FunctionForm::FunctionForm(Velmar::uiRoot* r, Velmar::KvTable* s)
    : root(r), rows(new TransShelf()), store(s), version(Velmar::kPanelSettingVersion) {
  id = kFormId;
  SetLeftAnchor(FormAt(0.5f, kRoot, 0.5f));
  SetWidth(FormSize(60));
  SetTopAnchor(FormAt(0.5f, kRoot, 0.45f));
  SetHeight(FormSize(57));
  beforePaint = [](uiView* self, Canvas* c) { Velmar::DrawViewFrame(c, self, kFormFill, Color(), 0); };
  Velmar::uiPack& inner = innerPack();

  auto* title = new FormTitle();
  title->Init(FormTitle::kDefaultId);
  title->title = u"面板设置";
  title->showClose = true;
  title->showBack = false;
  title->OnClose = [title] { CloseTopFormOf(title); };
  if (!inner.AddView(title)) {
    delete title;
  } else {
    title->UpdateButtons();
  }

  rows->id = kRowsId;
  rows->barColor = ColorFromWord(0xff808080);
  rows->SetLeftAnchor(FormAt(0, kRoot, 0));
  rows->SetRightAnchor(FormAt(1, kRoot, 1));
  rows->SetTopAnchor(FormAt(0, FormTitle::kDefaultId, 1));
  rows->SetBottomAnchor(FormAt(1, kRoot, 1));
  // A drop only reorders the rows; the next switch change stores the order.
  rows->OnBlockMoved = [](Velmar::uiBlock*) {};
  if (!inner.AddView(rows)) {
    delete rows;
    rows = nullptr;
    // LoadRows works on the shelf without a null check, so construction has to end here when the
    // pack refuses it.
    return;
  }
  if (root) rows->ToggleDragView(root);
  LoadRows();
}

FunctionForm::~FunctionForm() = default;

// The switch is set directly and not through Toggle, so filling the shelf does not trigger a save
// for each row.
void FunctionForm::AppendRow(int32_t panelId, bool visible) {
  auto* row = new BkFunctionItem(panelId);
  row->onChange = [this](bool) { SaveAndApply(); };
  if (row->switchView) row->switchView->on = visible;
  row->lastState = visible;
  if (!rows->shelfModel()->Append(row)) delete row;
}

// Remove takes the block out of the model before it is deleted, which keeps the model free of
// dangling pointers and lets the loop end.
void FunctionForm::ClearRows() {
  Velmar::uiShelfModel* model = rows->shelfModel();
  while (!model->blocks.empty()) {
    Velmar::uiBlock* block = model->blocks.back();
    model->Remove(block);
    delete block;
  }
}

// The defaults are also written to the store at once, so that the next load finds a usable value.
// The live panel column is left alone until a switch changes.
void FunctionForm::AddDefaultRows() {
  // Rows read before a failure would list a panel twice.
  ClearRows();
  for (int32_t panelId : kFormPanels) AppendRow(panelId, true);
  rows->Reload();
  const std::string value = DefaultFormValue();
  if (!value.empty() && StoreOpen(store)) store->Set(Velmar::kPanelSettingKey, value);
}

void FunctionForm::LoadRows() {
  const std::string stored = StoreOpen(store) ? store->Get(Velmar::kPanelSettingKey) : std::string();
  if (stored.empty()) return AddDefaultRows();
  // With exceptions turned off, malformed text yields a discarded value that the next test
  // catches. A value with another version is dropped as a whole.
  const Json value = Json::parse(stored, nullptr, false);
  if (value.is_discarded() || !value.is_object() || !value.contains("version") || !value["version"].is_string() ||
      value["version"].get<std::string>() != Velmar::kPanelSettingVersion) {
    return AddDefaultRows();
  }
  auto panels = value.find("panels");
  if (panels != value.end() && panels->is_array()) {
    for (const Json& entry : *panels) {
      // The checks run from left to right, so a key is read only after it is known to exist. The
      // parser keeps 5 as unsigned, while -1 and 5.0 fail, and the upper limit makes the later
      // cast to int32_t exact. One bad entry replaces the whole list with the defaults.
      const bool usable = entry.is_object() && entry.contains("panel") && entry["panel"].is_number_unsigned() &&
                          entry["panel"].get<uint64_t>() <= uint64_t(INT32_MAX) && entry.contains("visible") &&
                          entry["visible"].is_boolean();
      if (!usable) return AddDefaultRows();
      AppendRow(int32_t(entry["panel"].get<uint64_t>()), entry["visible"].get<bool>());
    }
  }
  rows->Reload();
}

// Without a panel column or its shelf view nothing is changed and nothing is stored. Otherwise the
// column is emptied and refilled from the top row down.
void FunctionForm::SaveAndApply() {
  Velmar::PanelColumn* column = root ? Velmar::PanelColumnOf(root) : nullptr;
  if (!column || !root->FindView(Velmar::kInfoShelfId)) return;
  column->RemoveAllBlocks();
  Json panels = Json::array();
  for (Velmar::uiBlock* block : rows->shelfModel()->blocks) {
    auto* row = dynamic_cast<BkFunctionItem*>(block);
    if (!row) continue;  // the placeholder of a lifted row
    const bool on = row->switchView && row->switchView->on;
    // Hidden rows are stored too, so they keep their place. With rows 2 on, 0 off and 1 on, the
    // column gets panels 2 and 1 while the store gets all three in that order.
    panels.push_back(Json{{"panel", row->panelId}, {"visible", on}});
    if (on) column->AppendBlock(row->panelId);
  }
  root->SetVisibility(Velmar::kInfoShelfId, 0);
  root->Layout();
  root->redraw = true;
  if (StoreOpen(store)) store->Set(Velmar::kPanelSettingKey, Json{{"panels", panels}, {"version", version}}.dump());
}

void OpenFunctionForm(Velmar::uiRoot& root, Velmar::KvTable* store) {
  root.OpenForm(new FunctionForm(&root, store), kMask, false);
}

}  // namespace UI
