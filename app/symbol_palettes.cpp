/*
 * Keeps the three palettes in one static array that LoadSymbolPalettes fills and the three
 * accessors expose by reference. Loading replaces the vectors' contents in place, so a reference
 * to a palette stays valid across a reload, but pointers and iterators to its entries do not.
 * PaletteResourceText is separate: it only fetches text and leaves the palettes untouched.
 */
#include "app/symbol_palettes.h"

#include <nlohmann/json.hpp>

#include "core/module_resource.h"

namespace Velmar {
namespace {

// The index is not checked: only 0 (points), 1 (lines) and 2 (areas) are valid.
std::vector<SymbolPaletteEntry>& Palette(int which) {
  static std::vector<SymbolPaletteEntry> palettes[3];
  return palettes[which];
}

std::vector<SymbolPaletteEntry> ParsePalette(std::string_view text) {
  std::vector<SymbolPaletteEntry> entries;
  // With exceptions turned off, malformed text yields a discarded value, which is not an array and
  // so gives an empty palette.
  const nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
  if (!array.is_array()) return entries;
  for (const nlohmann::json& element : array) {
    if (!element.is_object()) continue;
    auto name = element.find("name");
    if (name == element.end() || !name->is_string()) continue;
    auto inst = element.find("inst");
    entries.push_back({name->get<std::string>(),
                       inst != element.end() && inst->is_string() ? inst->get<std::string>() : std::string()});
  }
  return entries;
}

}  // namespace

const std::vector<SymbolPaletteEntry>& PointSymbolPalette() { return Palette(0); }
const std::vector<SymbolPaletteEntry>& LineStylePalette() { return Palette(1); }
const std::vector<SymbolPaletteEntry>& AreaStylePalette() { return Palette(2); }

void LoadSymbolPalettes(std::string_view pointJson, std::string_view lineJson, std::string_view areaJson) {
  Palette(0) = ParsePalette(pointJson);
  Palette(1) = ParsePalette(lineJson);
  Palette(2) = ParsePalette(areaJson);
}

std::string PaletteResourceText(int id) {
  const std::string name = std::to_string(id);
  // Decimal digits are ASCII, so widening char by char gives correct UTF-16: 130 becomes u"130".
  const std::u16string wideName(name.begin(), name.end());
  ResourceView view;
  if (!LoadModuleResource(u"", wideName, u"STRING", view)) return std::string();
  return std::string(reinterpret_cast<const char*>(view.data), size_t(view.size));
}

}  // namespace Velmar
