/*
 * Resolves a colour token on demand against the active palette's table, repeating the lookup only
 * when Get sees a different table address.
 */
#include "s52/named_color.h"

#include <utility>

#include "s52/display_settings.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"

namespace Velmar {

NamedColor NamedColor::ByName(std::string colourToken) {
  NamedColor c;
  c.byName = 1;
  c.token = std::move(colourToken);
  return c;
}

NamedColor NamedColor::Fixed(Color colour) {
  NamedColor c;
  c.cached = colour;
  return c;
}

Color NamedColor::Get() {
  if (!byName) return cached;
  const PresLib* lib = LoadedPresLib();
  if (!lib) return cached;
  const ColorTable* active = lib->colors.Table(GlobalDisplaySettings().palette);
  if (!active || active == table) return cached;
  // Recorded before the lookup, so a token without a colour is also cached, as Color(), and not
  // searched again for this table.
  table = active;
  const int32_t index = lib->colors.IndexOf(token);
  const Color* colour = index >= 0 ? active->At(index) : nullptr;
  cached = colour ? *colour : Color();
  return cached;
}

}  // namespace Velmar
