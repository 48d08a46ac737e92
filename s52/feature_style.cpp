/*
 * Turns a feature table's stored style bytes into an instruction list.
 */
#include "s52/feature_style.h"

#include <cstdint>
#include <vector>

#include "core/feature_table.h"
#include "s52/inst.h"

namespace Velmar {

bool LoadStyle(FeatureTable& table, InstList& list, const PresLib* lib) {
  FreeInstList(list);
  std::vector<uint8_t> body;
  if (!table.ReadStyle(body)) return false;
  if (!ReadInstList(list, body, lib)) {
    // Instructions read before the bad record are still in the list.
    FreeInstList(list);
    return false;
  }
  return true;
}

}  // namespace Velmar
