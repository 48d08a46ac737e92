#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Receives a block's version, then each record in order, as a block is
// read; either returning false stops the read. An empty callable takes
// what it is given.
struct ShipBlockSink {
  std::function<bool(int64_t version)> version;
  std::function<bool(ShipBlock&& ship)> ship;
};

// Reads a downloaded block as InflateShipBlock does, a piece at a time:
// inflated in steps and decoded a record at a time into the sink, so that
// neither its inflated bytes nor its records are ever held whole (a block
// of a few kilobytes that inflates to millions of empty records costs no
// memory). Returns what InflateShipBlock would, or false when the sink
// stopped; the sink may have been handed part of a block that then fails.
bool ReadShipBlock(std::span<const uint8_t> body, const ShipBlockSink& sink);

}  // namespace Velmar
