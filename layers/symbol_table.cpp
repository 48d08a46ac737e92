/*
 * Fills the point, line and area style tables from JSON text and finds styles by name. Load parses
 * each element's instructions against a presentation library, clones those that Keeps accepts for
 * the table's kind, and indexes the stored style in byName. The default texts come from module
 * resources and use the library already loaded, so that library must be in place first.
 */
#include "layers/symbol_table.h"

#include <nlohmann/json.hpp>

#include "core/module_resource.h"
#include "s52/inst_parser.h"
#include "s52/pres_lib_loader.h"

namespace Velmar {

SymbolTable g_pointStyles(SymbolTable::kPoint);
SymbolTable g_lineStyles(SymbolTable::kLine);
SymbolTable g_areaStyles(SymbolTable::kArea);

namespace {

// Returns the element's string member, or null when absent or not a string.
const std::string* StringMember(const nlohmann::json& element, const char* key) {
  if (!element.is_object()) return nullptr;
  const auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

bool SymbolTable::Keeps(uint8_t type) const {
  switch (kind) {
    case kPoint: return type == InstBS::kSY || type == InstBS::kSYD;
    case kLine: return type == InstBS::kLS || type == InstBS::kLC || type == InstBS::kSL;
    case kArea:
      return type == InstBS::kLS || type == InstBS::kLC || type == InstBS::kAC || type == InstBS::kAP ||
             type == InstBS::kSL;
    default: return false;
  }
}

bool SymbolTable::Load(std::string_view text) { return Load(text, LoadedPresLib()); }

bool SymbolTable::Load(std::string_view text, const PresLib* lib) {
  if (!lib || kind < kPoint || kind > kArea) return false;
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_array()) return false;

  // Clearing waits until the text has parsed as an array, so a failed load keeps the earlier
  // styles. A successful load invalidates pointers that Find returned before.
  entries.clear();
  byName.clear();
  for (const nlohmann::json& element : root) {
    const std::string* name = StringMember(element, "name");
    const std::string* inst = StringMember(element, "inst");
    if (!name || !inst) continue;
    auto style = std::make_unique<SymbolStyle>();
    style->name = *name;
    InstList parsed;
    ParseStyleInstructions(*inst, lib, parsed);
    for (size_t i = 0; i < parsed.size(); ++i) {
      // A style that loses all its instructions here is still stored, so Find returns it with an
      // empty list.
      if (Keeps(parsed[i]->type)) style->instructions.Append(parsed[i]->Clone());
    }
    // With duplicate names the last element wins the lookup, though the earlier style stays in
    // entries.
    byName.insert_or_assign(style->name, style.get());
    entries.push_back(std::move(style));
  }
  return true;
}

const SymbolStyle* SymbolTable::Find(std::string_view name) const {
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

std::string DefaultStylesText(int32_t resourceId) {
  const std::string name = std::to_string(resourceId);
  ResourceView view;
  // The name holds only ASCII digits, so widening it character by character is exact. On failure
  // the empty result is not valid JSON, and Load rejects it.
  if (!LoadModuleResource(u"", std::u16string(name.begin(), name.end()), u"STRING", view)) return {};
  return std::string(reinterpret_cast<const char*>(view.data), size_t(view.size));
}

// The tables load independently, so one failure does not stop the others. The result runs from 0,
// as when no presentation library is loaded, to 3.
int LoadDefaultSymbolTables() {
  int loaded = 0;
  loaded += g_pointStyles.Load(DefaultStylesText(kPointStylesResource)) ? 1 : 0;
  loaded += g_lineStyles.Load(DefaultStylesText(kLineStylesResource)) ? 1 : 0;
  loaded += g_areaStyles.Load(DefaultStylesText(kAreaStylesResource)) ? 1 : 0;
  return loaded;
}

}  // namespace Velmar
