// Feeds arbitrary bytes to the reader of focused-ship group bodies.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cloud/focused_ships.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> body(data, data + size);
  Velmar::FocusedShipMap ships;
  Velmar::FocusedShips::ReadGroup(body, ships);
  for (const auto& [mmsi, ship] : ships) {
    if (ship.mmsi != mmsi) __builtin_trap();
  }
  return 0;
}
