#pragma once

#include <cstdint>
#include <string>

#include "s52/color.h"

namespace Velmar {

class ColorTable;

// A colour named by an S-52 colour token ("NODTA"), resolved in the colour
// table of the display settings' palette and cached until that table changes;
// or a fixed colour. Not locked: used by the thread that renders charts, and
// by display-settings changes while that thread is paused.
struct NamedColor {
  uint8_t byName = 0;                 // 0: the fixed colour in `cached`
  std::string token;                  // colour token when byName
  Color cached;                       // last resolved (or the fixed) colour
  const ColorTable* table = nullptr;  // table `cached` was resolved in; not owned

  static NamedColor ByName(std::string colourToken);
  static NamedColor Fixed(Color colour);

  // Returns the colour of the token in the active palette: the cached colour
  // when no presentation library is loaded, its palette has no table or the
  // table is unchanged; transparent black for a token the library lacks.
  Color Get();
};

}  // namespace Velmar
