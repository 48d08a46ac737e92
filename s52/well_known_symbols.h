#pragma once

#include <cstdint>

namespace Velmar {

struct DisplaySettings;

// The symbol indices and object-class codes that the chart portrayal looks up
// once after the presentation library and the dictionary load. A digit symbol
// of a family is the family's first index plus the digit, so the library keeps
// each family's ten symbols consecutive. Indices are -1 and codes 0 when the
// library or dictionary lacks them.
struct WellKnownSymbols {
  const DisplaySettings* settings = nullptr;           // the global display settings; not owned
  int16_t soundsFamily[6] = {-1, -1, -1, -1, -1, -1};  // "SOUNDS00", "SOUNDS10" ... "SOUNDS50"
  int16_t soundsA1 = -1;
  int16_t soundsB1 = -1;
  int16_t soundsC2 = -1;
  int16_t soundgFamily[6] = {-1, -1, -1, -1, -1, -1};  // "SOUNDG00" ... "SOUNDG50"
  int16_t soundgB1 = -1;
  int16_t soundgC2 = -1;
  int16_t safconFamily[7] = {-1, -1, -1, -1, -1, -1, -1};  // "SAFCON00" ... "SAFCON60"
  int32_t drgareCode = 0;
  int32_t depareCode = 0;
  int32_t coalneCode = 0;
  int32_t obstrnCode = 0;
  int32_t uwtrocCode = 0;
};

// Returns the process-wide table; filled by ResolveWellKnownSymbols.
const WellKnownSymbols& GetWellKnownSymbols();

// Fills the table from the loaded library and dictionary and keeps a reference
// to the settings; does nothing while either is not loaded.
// REQUIRES: called on the thread that loads the library, before drawing starts.
void ResolveWellKnownSymbols(const DisplaySettings& settings);

}  // namespace Velmar
