#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

struct CellEntry;
class VECFile;

// The berth edges and soundings of one chart cell around a position, which
// the AIS ship layer keeps for its shallow-water check. Owned by the caller.
struct AreaFeatureSet {
  std::vector<int32_t> soundings;   // x, y (world centimetres), stored depth per sounding
  std::vector<IntPoint> segments;   // two points per berth segment, world centimetres
  uint32_t depthDivisor = 0;        // the cell's: depth = stored depth / divisor
  const CellEntry* cell = nullptr;  // not owned
  double lonDeg = 0;                // where the set was built
  double latDeg = 0;
};

// Returns the berth segments and soundings of the catalogue cell within the
// box 1500 m about the position (rhumb lines north, south, east and west);
// null without a catalogue or when the cell file cannot be opened.
std::unique_ptr<AreaFeatureSet> QueryCellFeaturesAround(const CellEntry* cell, double lonDeg, double latDeg);
// The same for an open cell file.
std::unique_ptr<AreaFeatureSet> QueryCellFeaturesAround(const VECFile& file, const CellEntry* cell, double lonDeg,
                                                        double latDeg);

}  // namespace Velmar
