#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Velmar {

// One vessel record of the ships data server.
struct ShipBlock {
  int32_t id = 0;  // the server's record number
  uint32_t mmsi = 0;
  uint16_t length = 0;  // decimetres
  uint16_t width = 0;
  uint16_t left = 0;
  uint16_t trail = 0;
  std::string name;
  std::string callSign;
  uint32_t imo = 0;
  uint8_t shipType = 0;
  uint8_t source = 0;
};

// One downloaded block of the ships database: its version and its records.
struct ShipBlockData {
  int64_t version = 0;
  std::vector<ShipBlock> ships;
};

// The largest block the decoder inflates; a block that claims more is broken.
inline constexpr size_t kMaxShipBlockBytes = 64u << 20;

// Reads a block message: one MessagePack array of the version (an integer)
// and an array of records, each an array of up to 11 elements in ShipBlock's
// field order (missing trailing elements leave their fields 0 or empty). A
// value of another type or out of its field's range, a count or length
// running past the bytes make the whole block invalid (bytes after the message
// are ignored):
// false, with out unspecified.
bool DecodeShipBlock(std::span<const uint8_t> message, ShipBlockData& out);

// Inflates a downloaded block (zlib or gzip, at most kMaxShipBlockBytes) and
// decodes it. False when either step fails.
bool InflateShipBlock(std::span<const uint8_t> body, ShipBlockData& out);

}  // namespace Velmar
