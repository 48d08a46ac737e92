#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "s52/inst.h"

namespace Velmar {

class PresLib;

// One named style the user gives to marks and correction objects: its UI name
// and its presentation instructions (only those of the table's kind).
struct SymbolStyle {
  std::string name;  // UTF-8
  InstList instructions;
};

// A table of named styles of one kind (1 point, 2 line, 3 area), loaded from
// a JSON array of {"name": ..., "inst": ...} objects whose "inst" is a
// ";"-separated style instruction text. The table owns its styles; byName
// points into them (a repeated name maps to its last style, both are listed).
// No lock: loaded on the UI thread while no layer that reads it draws (before
// drawing starts, or inside the render pause).
class SymbolTable {
 public:
  enum Kind : uint8_t { kPoint = 1, kLine = 2, kArea = 3 };

  explicit SymbolTable(uint8_t kind) : kind(kind) {}
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // Replaces the contents from a JSON text with names resolved in the loaded
  // presentation library. Returns true when the text was an array and was
  // loaded; false (the table unchanged) without a library, for a kind other
  // than 1 to 3, for text that is not JSON or a root that is not an array.
  bool Load(std::string_view text);
  // The same with a given library (null: no library).
  bool Load(std::string_view text, const PresLib* lib);

  // Returns the style of that name, or null.
  const SymbolStyle* Find(std::string_view name) const;

  // True when instructions of this type code belong to styles of this kind.
  bool Keeps(uint8_t instructionType) const;

  uint8_t kind;
  std::vector<std::unique_ptr<SymbolStyle>> entries;  // in the order of the array
  std::map<std::string, SymbolStyle*, std::less<>> byName;
};

// The three program-wide tables.
extern SymbolTable g_pointStyles;
extern SymbolTable g_lineStyles;
extern SymbolTable g_areaStyles;

// The numbers of the compiled-in default tables (UTF-8 JSON texts).
inline constexpr int32_t kPointStylesResource = 130;
inline constexpr int32_t kLineStylesResource = 131;
inline constexpr int32_t kAreaStylesResource = 132;

// Returns the text of a compiled-in default table; empty when the program
// carries none of that number.
std::string DefaultStylesText(int32_t resourceId);

// Loads the three tables from their compiled-in defaults. Returns how many
// loaded. REQUIRES: no layer draws meanwhile (before drawing starts, or
// inside the render pause).
int LoadDefaultSymbolTables();

}  // namespace Velmar
