// Arbitrary bytes as a downloaded ships-database block: the first byte
// chooses whether the rest is decoded as the MessagePack message itself or
// inflated first. A decoded block must hold only what fits its fields.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "nav/ship_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  Velmar::ShipBlockData block;
  const bool ok = (data[0] & 1) ? Velmar::InflateShipBlock(rest, block) : Velmar::DecodeShipBlock(rest, block);
  if (ok && block.ships.size() > size) std::abort();
  return 0;
}
