/*
 * Looks up symbol indices and object-class codes by name and keeps them in one process-wide table.
 * ResolveWellKnownSymbols fills a local table and assigns it whole at the end, and
 * GetWellKnownSymbols returns a reference to the global one, so references taken earlier see the
 * new values.
 */
#include "s52/well_known_symbols.h"

#include <string>

#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s57_dictionary.h"

namespace Velmar {
namespace {

WellKnownSymbols g_wellKnown;

int16_t SymbolIndex(const PresLib& lib, const std::string& name) {
  const int32_t i = lib.symbols.Find(name);
  // An index beyond 16 bits becomes -1 instead of wrapping: 40000 would turn into -25536.
  return i >= 0 && i <= INT16_MAX ? int16_t(i) : int16_t(-1);
}

}  // namespace

const WellKnownSymbols& GetWellKnownSymbols() { return g_wellKnown; }

void ResolveWellKnownSymbols(const DisplaySettings& settings) {
  const PresLib* lib = LoadedPresLib();
  const S57Dictionary* dict = LoadedDictionary();
  // The table keeps its previous contents here.
  if (!lib || !dict) return;
  WellKnownSymbols w;
  // Only the address is stored, so the settings must outlive the table.
  w.settings = &settings;
  for (int i = 0; i < 6; ++i) {
    w.soundsFamily[i] = SymbolIndex(*lib, "SOUNDS" + std::to_string(i) + "0");
    w.soundgFamily[i] = SymbolIndex(*lib, "SOUNDG" + std::to_string(i) + "0");
  }
  for (int i = 0; i < 7; ++i) w.safconFamily[i] = SymbolIndex(*lib, "SAFCON" + std::to_string(i) + "0");
  w.soundsA1 = SymbolIndex(*lib, "SOUNDSA1");
  w.soundsB1 = SymbolIndex(*lib, "SOUNDSB1");
  w.soundsC2 = SymbolIndex(*lib, "SOUNDSC2");
  w.soundgB1 = SymbolIndex(*lib, "SOUNDGB1");
  w.soundgC2 = SymbolIndex(*lib, "SOUNDGC2");
  w.drgareCode = dict->FindObjectClass("DRGARE");
  w.depareCode = dict->FindObjectClass("DEPARE");
  w.coalneCode = dict->FindObjectClass("COALNE");
  w.obstrnCode = dict->FindObjectClass("OBSTRN");
  w.uwtrocCode = dict->FindObjectClass("UWTROC");
  g_wellKnown = w;
}

}  // namespace Velmar
