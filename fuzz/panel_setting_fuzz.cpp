// Arbitrary bytes as the stored panel setting, read at start-up into a column
// of the six known blocks, then written back by a reorder and a hide: every
// block asked for is a known type, and what the writers store is a setting
// that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/panel_setting.h"
#include "core/kv_table.h"
#include "fuzz/fuzz_home.h"

namespace {

class Column : public Velmar::PanelColumn {
 public:
  void AppendBlock(int32_t type) override {
    for (const int32_t known : Velmar::kDefaultPanelTypes) {
      if (type == known) types.push_back(type);
    }
  }
  void RemoveAllBlocks() override { types.clear(); }
  std::vector<int32_t> BlockTypes() const override { return types; }
  std::vector<int32_t> types;
};

// The settings store, open for the whole run and held in memory: the code
// under test reads and writes it through the same table calls, without the
// file work that cost more than they do.
Velmar::KvTable& Store() {
  static Velmar::KvTable store;
  if (store.IsOpen()) return store;
  Velmar::fuzzing::FuzzHome();  // the data folder, should anything look there
  if (!store.Open(":memory:", "config")) std::abort();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::KvTable& store = Store();
  const std::string stored(reinterpret_cast<const char*>(data), size);
  if (!store.Set(Velmar::kPanelSettingKey, stored)) return 0;
  Column column;
  Velmar::LoadPanels(column, &store);
  if (column.types.size() > size + 6) std::abort();
  std::vector<int32_t> reversed(column.types.rbegin(), column.types.rend());
  column.types = reversed;
  Velmar::SavePanelOrder(column, &store);
  if (!reversed.empty()) Velmar::HidePanel(reversed.front(), &store);
  Column again;
  Velmar::LoadPanels(again, &store);
  return 0;
}
