// Builds the panel settings form from arbitrary stored text. Whatever the
// text, the form holds its promise: either it shows the stored rows and
// leaves the text alone, or it replaces the text with the default value and
// shows exactly the seven default rows (never rows read before a failure
// followed by the defaults).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/panel_setting.h"
#include "core/kv_table.h"
#include "fuzz/fuzz_home.h"
#include "screens/settings/function_form.h"
#include "ui/shelf.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Open for the whole run and held in memory: the form reads and writes it
  // through the same table calls, without the file work that cost more than
  // the form does.
  static Velmar::KvTable* store = [] {
    Velmar::fuzzing::FuzzHome();  // the data folder, should anything look there
    auto* table = new Velmar::KvTable();
    if (!table->Open(":memory:", "settings")) __builtin_trap();
    return table;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  store->Set(Velmar::kPanelSettingKey, text);
  UI::FunctionForm form(nullptr, store);
  const std::string after = store->Get(Velmar::kPanelSettingKey);
  if (after == text) return 0;
  static const int32_t kDefaults[] = {0, 1, 2, 3, 4, 5, 7};
  const auto& blocks = form.rows->shelfModel()->blocks;
  if (blocks.size() != 7) __builtin_trap();
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto* row = dynamic_cast<UI::BkFunctionItem*>(blocks[i]);
    if (!row || row->panelId != kDefaults[i] || !row->switchView->on) __builtin_trap();
  }
  return 0;
}
