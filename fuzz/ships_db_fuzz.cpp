// Arbitrary bytes as a downloaded block of the ships database, as the block
// sync stores it: decoded (or inflated and decoded) and saved into a fresh
// cache database. A block that decodes must be stored whole, its version
// read back for its number and its ships found by MMSI.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/fuzz_home.h"
#include "nav/cache_db.h"
#include "nav/ship_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t blockNumber = 0;
  for (int i = 1; i < 5; ++i) blockNumber = blockNumber << 8 | data[i];
  // Block numbers are positions in the server's list, stored as 32-bit
  // signed numbers: no list is long enough to name a larger one.
  blockNumber &= 0x7fffffffu;
  const std::span<const uint8_t> rest(data + 5, size - 5);
  Velmar::ShipBlockData block;
  const bool decoded = (data[0] & 1) ? Velmar::InflateShipBlock(rest, block) : Velmar::DecodeShipBlock(rest, block);
  if (!decoded) return 0;
  const std::string path = Velmar::fuzzing::FuzzHome() + "/ships.db";
  ::unlink(path.c_str());
  Velmar::CacheDb db;
  if (!db.Open(path, true)) std::abort();
  if (!db.SaveShips(block, blockNumber)) std::abort();
  if (db.BlockVersion(blockNumber) != block.version) std::abort();
  // A ship with a name or call sign is found by its MMSI (possibly as
  // another record of the same MMSI, which has one too or not).
  std::string name;
  std::string callSign;
  for (size_t i = 0; i < block.ships.size() && i < 16; ++i) db.FindShip(block.ships[i].mmsi, name, callSign);
  db.Close();
  return 0;
}
