#include "app/panel_setting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/kv_table.h"

namespace Velmar {
namespace {

using Json = nlohmann::json;

std::string ReadSetting(KvTable* store) {
  if (!store || !store->IsOpen()) return std::string();
  return store->Get(kPanelSettingKey);
}

void WriteSetting(KvTable* store, const Json& value) {
  if (store && store->IsOpen()) store->Set(kPanelSettingKey, value.dump());
}

// The stored value when it parses as an object with a version; else null.
Json ReadWritable(KvTable* store) {
  const std::string stored = ReadSetting(store);
  if (stored.empty()) return nullptr;
  Json value = Json::parse(stored, nullptr, false);
  if (value.is_discarded() || !value.is_object() || !value.contains("version")) return nullptr;
  return value;
}

bool IsHidden(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("visible");
  return it != entry.end() && it->is_boolean() && !it->get<bool>();
}

bool HasType(const Json& entry, int32_t type) {
  if (!entry.is_object()) return false;
  auto it = entry.find("panel");
  return it != entry.end() && it->is_number() && *it == type;
}

Json TypeOf(const Json& entry) { return entry.is_object() && entry.contains("panel") ? entry["panel"] : Json(); }

// Appends a hidden entry unless one of its type was appended before.
void AppendHiddenOnce(const Json& entry, Json& list, std::vector<Json>& hiddenTypes) {
  const Json type = TypeOf(entry);
  if (std::find(hiddenTypes.begin(), hiddenTypes.end(), type) != hiddenTypes.end()) return;
  hiddenTypes.push_back(type);
  list.push_back(entry);
}

// A stored block type as the integer it names (a fraction cut off); false
// when it lies outside the 32-bit range, where no block type can be.
bool BlockTypeOf(const Json& number, int32_t& type) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (number.is_number_unsigned()) {
    if (number.get<uint64_t>() > uint64_t(kMax)) return false;
  } else if (number.is_number_integer()) {
    if (number.get<int64_t>() < kMin || number.get<int64_t>() > kMax) return false;
  } else {
    const double value = number.get<double>();
    // Not-a-number fails both comparisons.
    if (!(value > double(kMin) - 1 && value < double(kMax) + 1)) return false;
  }
  type = number.get<int32_t>();
  return true;
}

// The blocks a stored list asks for, in order. False on an entry whose
// "panel" is no number or whose "visible" is no boolean; an entry whose
// number is out of range asks for no block.
bool ReadVisibleTypes(const Json& panels, std::vector<int32_t>& types) {
  for (const Json& entry : panels) {
    if (!entry.is_object() || !entry.contains("panel")) continue;
    const Json& type = entry["panel"];
    auto visible = entry.find("visible");
    if (!type.is_number() || visible == entry.end() || !visible->is_boolean()) return false;
    int32_t blockType = 0;
    if (visible->get<bool>() && BlockTypeOf(type, blockType)) types.push_back(blockType);
  }
  return true;
}

std::vector<std::pair<const uiRoot*, PanelColumn*>>& Columns() {
  static std::vector<std::pair<const uiRoot*, PanelColumn*>> columns;
  return columns;
}

}  // namespace

void RegisterPanelColumn(const uiRoot* root, PanelColumn* column) {
  auto& columns = Columns();
  columns.erase(std::remove_if(columns.begin(), columns.end(), [root](const auto& e) { return e.first == root; }),
                columns.end());
  if (root && column) columns.emplace_back(root, column);
}

PanelColumn* PanelColumnOf(const uiRoot* root) {
  for (const auto& entry : Columns()) {
    if (entry.first == root) return entry.second;
  }
  return nullptr;
}

std::string DefaultPanelSetting() {
  Json panels = Json::array();
  for (int32_t type : kDefaultPanelTypes) panels.push_back(Json{{"panel", type}, {"visible", true}});
  return Json{{"panels", panels}, {"version", kPanelSettingVersion}}.dump();
}

void AddDefaultPanels(PanelColumn& column, KvTable* store) {
  for (int32_t type : kDefaultPanelTypes) column.AppendBlock(type);
  const std::string value = DefaultPanelSetting();
  if (!value.empty() && store && store->IsOpen()) store->Set(kPanelSettingKey, value);
}

void LoadPanels(PanelColumn& column, KvTable* store) {
  const std::string stored = ReadSetting(store);
  const Json value = stored.empty() ? Json() : Json::parse(stored, nullptr, false);
  const bool usable = value.is_object() && value.contains("version") && value["version"].is_string() &&
                      value["version"].get<std::string>() == kPanelSettingVersion;
  if (!usable) {
    AddDefaultPanels(column, store);
    return;
  }
  auto panels = value.find("panels");
  if (panels == value.end() || !panels->is_array()) return;
  std::vector<int32_t> types;
  // A list that fails part-way is not half used: the defaults come alone.
  if (!ReadVisibleTypes(*panels, types)) {
    column.RemoveAllBlocks();
    AddDefaultPanels(column, store);
    return;
  }
  for (int32_t type : types) column.AppendBlock(type);
}

void SavePanelOrder(const PanelColumn& column, KvTable* store) {
  const Json stored = ReadWritable(store);
  if (stored.is_null()) return;
  Json list;
  auto panels = stored.find("panels");
  if (panels != stored.end() && panels->is_array()) {
    list = Json::array();
    std::vector<Json> hiddenTypes;
    size_t walkedTo = 0;  // entries before this one have been met by some walk
    for (int32_t type : column.BlockTypes()) {
      for (size_t k = 0; k < panels->size(); ++k) {
        const Json& entry = (*panels)[k];
        walkedTo = std::max(walkedTo, k + 1);
        if (HasType(entry, type)) {
          list.push_back(entry);
          break;
        }
        if (IsHidden(entry)) AppendHiddenOnce(entry, list, hiddenTypes);
      }
    }
    // Panels the user removed stay in the setting, at the end.
    for (size_t k = walkedTo; k < panels->size(); ++k) {
      if (IsHidden((*panels)[k])) AppendHiddenOnce((*panels)[k], list, hiddenTypes);
    }
  }
  WriteSetting(store, Json{{"panels", list}, {"version", stored["version"]}});
}

void HidePanel(int32_t type, KvTable* store) {
  const Json stored = ReadWritable(store);
  if (stored.is_null()) return;
  Json list;
  auto panels = stored.find("panels");
  if (panels != stored.end() && panels->is_array()) {
    list = Json::array();
    for (Json entry : *panels) {
      if (HasType(entry, type)) entry["visible"] = false;
      list.push_back(std::move(entry));
    }
  }
  WriteSetting(store, Json{{"panels", list}, {"version", stored["version"]}});
}

}  // namespace Velmar
