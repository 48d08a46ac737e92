// Runs arbitrary bytes through the stored tile-record decoder; a decoded
// record must encode back to the same bytes (an ETag that fits).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/fixed_buffer.h"
#include "view/tile_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::TileRecord record;
  if (!record.Decode(data, size)) return 0;
  const auto again = record.Encode();
  if (size_t(again->size()) != size || std::memcmp(again->data(), data, size) != 0) __builtin_trap();
  return 0;
}
