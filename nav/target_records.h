#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/geodesy.h"

namespace Velmar {

struct AisAtoNReport;
struct Mercator;

// The registry's two lighter records besides full targets, and the key of the
// 1-degree cells by which the target server versions its replies. Guarded by
// the registry mutex like the targets.

// A position-only vessel, as the target server reports wide areas.
struct CompactTarget {
  uint32_t mmsi = 0;
  int64_t time = 0;          // seconds since 1970
  int32_t lat = 2147483647;  // millionths of a degree; INT_MAX unknown
  int32_t lon = 2147483647;
  double x = kUnsetValue;  // Web-Mercator metres
  double y = kUnsetValue;
};

// An aid to navigation (AIS message 21 or the target server).
struct AtoNRecord {
  uint32_t mmsi = 0;
  int64_t time = 0;
  uint8_t aidType = 0;
  uint8_t accuracy = 0;
  int32_t lat = 2147483647;
  int32_t lon = 2147483647;
  double x = kUnsetValue;
  double y = kUnsetValue;
  uint16_t length = 0;  // decimetres
  uint16_t width = 0;
  uint16_t left = 0;
  uint16_t trail = 0;
  uint8_t epfd = 0;
  uint8_t offPosition = 0;
  uint8_t virtualAid = 0;
  uint8_t assignedMode = 0;
  std::string name;    // name and name extension; empty when none
  uint8_t source = 0;  // 1 local AIS, 2 target server

  // Takes a decoded AIS message 21 with a valid position (any other changes
  // nothing); withName also replaces the name by the report's name and its
  // extension. Source becomes local AIS.
  void UpdateFromAis(const AisAtoNReport& report, bool withName, const Mercator& proj);

  // Reads one aid-to-navigation record of the target server from
  // bytes[pos..) and moves pos past it. A record arriving less than 30 s after
  // local AIS data is skipped (false). A record that runs past the end of
  // bytes changes nothing, returns false and sets pos to the end, so a reader
  // of a run of records stops there.
  bool ReadServerRecord(std::span<const uint8_t> bytes, size_t& pos, const Mercator& proj);
};

// The key of a 1-degree cell: latitude degree in the high 16 bits, longitude
// degree in the low 16 bits, each two's complement. Keys order as unsigned
// numbers.
using CellKey = uint32_t;

// Returns the key of the cell holding a position in millionths of a degree:
// each coordinate floored to whole degrees, the longitude clamped to
// -180..179 and the latitude to -90..89.
CellKey CellKeyOf(int32_t lonMicroDeg, int32_t latMicroDeg);

// Returns the signed whole degrees a key holds.
inline int16_t CellLatDeg(CellKey key) { return static_cast<int16_t>(key >> 16); }
inline int16_t CellLonDeg(CellKey key) { return static_cast<int16_t>(key & 0xFFFFu); }

}  // namespace Velmar
