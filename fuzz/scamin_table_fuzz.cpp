// Any bytes read as the SCAMIN table "global.smc": the reader must refuse or
// accept cleanly, leaving an empty table when it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chart/cell_store.h"
#include "core/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Velmar::MemReader reader(data, static_cast<int32_t>(size));
  Velmar::ScaminOverrides table;
  if (!Velmar::ReadScaminTable(reader, table) && !table.empty()) std::abort();
  return 0;
}
