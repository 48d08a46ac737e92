#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "s52/color.h"
#include "s52/colour_adjusters.h"
#include "s52/symbol_lib.h"

namespace Velmar {

class ByteCursor;
class ColorSet;
class IReader;

// The colours of one palette, one per colour name of the owning set and in the
// same order. Owned by its ColorSet.
class ColorTable {
 public:
  explicit ColorTable(const ColorSet& owner) : owner(owner) {}
  ColorTable(const ColorTable&) = delete;
  ColorTable& operator=(const ColorTable&) = delete;

  // Reads one table body (palette id, colour count, red/green/blue triples)
  // and applies the adjuster registered for its palette, if any. False when the
  // count differs from the owner's number of names or the colours do not fit.
  bool Read(ByteCursor& in, const ColourAdjusterMap* adjusters);

  int32_t count() const { return static_cast<int32_t>(colors.size()); }
  // Returns the colour at a colour index, or null when out of range.
  const Color* At(int32_t index) const;
  // Returns the colour of a colour name, or null when the name is unknown.
  const Color* Find(std::string_view name) const;

  const ColorSet& owner;
  uint8_t paletteId = 0;  // 0 day, 1 dusk, 2 night
  std::vector<Color> colors;
};

// The colour names (their positions are the colour indices instructions store)
// and one colour table per palette id.
class ColorSet {
 public:
  ColorSet() = default;
  ColorSet(const ColorSet&) = delete;
  ColorSet& operator=(const ColorSet&) = delete;

  // Reads the colour-name section and the colour tables. On failure the set is
  // left empty.
  bool Read(IReader& reader, const ColourAdjusterMap* adjusters);
  void Clear();

  // Replaces the names (a repeated name maps to its later position) and drops
  // every table.
  void SetNames(std::vector<std::string> newNames);
  // Adds a table; false when its size differs from the number of names or the
  // palette already has one.
  bool AddTable(uint8_t paletteId, std::vector<Color> colours);

  // Returns the colour index of a name, or -1.
  int32_t IndexOf(std::string_view name) const;
  // Returns the name of a colour index; empty when out of range.
  std::string_view NameOf(int32_t index) const;
  // Returns the table of a palette, or null.
  const ColorTable* Table(uint8_t paletteId) const;

  std::vector<std::string> names;
  std::map<std::string, int32_t, std::less<>> nameIndex;
  std::map<uint8_t, std::unique_ptr<ColorTable>> tables;
};

// The presentation library: colour names and tables, point symbols, complex
// line styles and area patterns, each addressed by index. One process-wide
// instance is loaded at start-up and only read afterwards.
class PresLib {
 public:
  PresLib() = default;
  PresLib(const PresLib&) = delete;
  PresLib& operator=(const PresLib&) = delete;

  // Replaces the contents by the library read from the reader's position, with
  // the process-wide colour adjusters applied. False (and left empty) when the
  // reader is null or closed or the bytes are not a well-formed library.
  bool Read(IReader* reader);
  // The same with the given adjusters (null: colours as stored).
  bool Read(IReader* reader, const ColourAdjusterMap* adjusters);
  void Clear();

  // Resolves every symbol call of the three collections to its point symbol.
  // A call that names no symbol, that lies on a cycle of calls (a symbol
  // calling itself directly or through others) or that would nest calls deeper
  // than kMaxSymbolCallDepth is left unresolved, so drawing and bounds never
  // recurse without end. The readers run it; whoever fills the collections
  // another way runs it once they are complete.
  void ResolveSymbolCalls();

  int32_t version = 0;
  ColorSet colors;
  Symbols symbols;
  Linestyles linestyles;
  Patterns patterns;
};

}  // namespace Velmar
