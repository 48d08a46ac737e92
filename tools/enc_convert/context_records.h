#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "chart/cell_geometry.h"
#include "core/geo_types.h"
#include "tools/enc_convert/cell_topology.h"
#include "tools/enc_convert/s57_cell.h"

namespace Velmar {

// Precomputes the symbology context records the conditional procedures read:
// kind 1 for a topmark on a floating object, kind 2 for a light with the
// sectors of the other lights at its position, kind 3 for a danger with the
// DRVAL1 of the depth areas it lies in or crosses, kind 4 for a depth area
// with what lies across each of its edges.
class ContextRecords {
 public:
  // Both are borrowed and must outlive this object.
  ContextRecords(const S57Cell& cell, const CellTopology& topology);

  // Returns the record of the feature, or null when it gets none.
  std::shared_ptr<const CellGeometry> Of(size_t feature) const;

 private:
  using Position = std::pair<int32_t, int32_t>;

  std::shared_ptr<const CellGeometry> Topmark(size_t feature) const;
  std::shared_ptr<const CellGeometry> Light(size_t feature) const;
  std::shared_ptr<const CellGeometry> Danger(size_t feature) const;
  std::shared_ptr<const CellGeometry> DepthArea(size_t feature) const;
  // True when the feature's point or shape lies in or crosses the area.
  bool Meets(size_t feature, size_t area) const;
  Position PositionOf(size_t feature) const;

  const S57Cell& cell_;
  const CellTopology& topology_;
  std::map<Position, bool> floating_;  // positions of buoys, light floats and light vessels
  std::map<Position, std::vector<size_t>> lights_;
  std::vector<size_t> depthAreas_;
};

// Returns the DRVAL1 (or another depth attribute) of a feature in metres;
// kUnsetValue when absent or empty.
double DepthAttribute(const S57Cell::Feature& feature, std::string_view acronym);

}  // namespace Velmar
