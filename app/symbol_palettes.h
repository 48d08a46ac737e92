#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// One style a user mark can take: its display name and its presentation
// instructions (possibly empty).
struct SymbolPaletteEntry {
  std::string name;
  std::string instructions;
};

// The three palettes of user-mark styles: point symbols, line styles and
// area styles. UI thread only.
const std::vector<SymbolPaletteEntry>& PointSymbolPalette();
const std::vector<SymbolPaletteEntry>& LineStylePalette();
const std::vector<SymbolPaletteEntry>& AreaStylePalette();

// Loads the three palettes from JSON arrays of {"name","inst"} (UTF-8), in
// this order. A text that is not such an array leaves its palette empty;
// elements without a string "name" are skipped, a missing "inst" is empty.
void LoadSymbolPalettes(std::string_view pointJson, std::string_view lineJson, std::string_view areaJson);

// The compiled-in palettes (string resources 130, 131 and 132); empty when
// the program was built without them.
std::string PaletteResourceText(int id);

}  // namespace Velmar
