#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "chart/cell_writer.h"
#include "core/geo_types.h"
#include "tools/enc_convert/s57_cell.h"

namespace Velmar {

// The projected geometry of a cell's features: every edge once in world
// centimetres, and per line or area feature its edge uses (with their flags)
// and the point runs they walk (rings of an area, connected runs of a line).
class CellTopology {
 public:
  struct Shape {
    std::vector<CellWriter::EdgeUse> uses;    // edge ids are indexes into edges()
    std::vector<int32_t> edgeRcids;           // the S-57 edge of each use
    std::vector<int32_t> ringSizes;           // areas: uses per ring
    std::vector<std::vector<IntPoint>> runs;  // walked points per ring or run
    RectI box;
  };

  // Projects the edges and builds each feature's shape; features without
  // edges get an empty one.
  explicit CellTopology(const S57Cell& cell);

  const std::vector<std::vector<IntPoint>>& edges() const { return edges_; }
  const Shape& ShapeOf(size_t feature) const { return shapes_[feature]; }
  // The features (indexes) that use the S-57 edge.
  const std::vector<size_t>& UsersOf(int32_t edgeRcid) const;

 private:
  int32_t EdgeId(const S57Cell::Edge& edge);
  void BuildShape(const S57Cell::Feature& feature, Shape& shape);

  const S57Cell& cell_;
  std::vector<std::vector<IntPoint>> edges_;
  std::map<int32_t, int32_t> edgeIds_;  // rcid -> index
  std::vector<Shape> shapes_;
  std::map<int32_t, std::vector<size_t>> users_;
};

// Returns the position quality bits, the masked, reversed and data-limit
// flags of one edge use.
uint8_t EdgeUseFlags(const S57Cell::SpatialRef& ref, int32_t edgeQuapos, bool area);

}  // namespace Velmar
