/*
 * Turns the edge references of S-57 features into projected point runs, edge uses with flag bytes,
 * and an index from each edge back to its features. The constructor does all the work: BuildShape
 * projects an edge through EdgeId when it is first met, then a second pass fills users_ from the
 * finished shapes. Edge ids are positions in edges_, while the maps are keyed by rcid.
 */
#include "tools/enc_convert/cell_topology.h"

#include <algorithm>

#include "tools/enc_convert/enc_converter.h"

namespace Velmar {
namespace {

constexpr int32_t kEdgeRecord = 130;

// The flag makes the first point replace the box; otherwise its initial values would count as a
// corner.
void Grow(RectI& box, IntPoint p, bool& first) {
  if (first) {
    box = RectI{p.x, p.y, p.x, p.y};
    first = false;
    return;
  }
  box.left = std::min(box.left, p.x);
  box.top = std::min(box.top, p.y);
  box.right = std::max(box.right, p.x);
  box.bottom = std::max(box.bottom, p.y);
}

}  // namespace

// Quality sits in the low four bits, flags above: quality 4, reversed and masked gives 0x34.
uint8_t EdgeUseFlags(const S57Cell::SpatialRef& ref, int32_t edgeQuapos, bool area) {
  uint8_t flags = static_cast<uint8_t>(edgeQuapos & 0x0F);
  if (ref.ornt == 2) flags |= 0x20;
  if (ref.mask == 1) flags |= 0x10;
  if (area && ref.usag == 3) flags |= 0x80;
  return flags;
}

CellTopology::CellTopology(const S57Cell& cell) : cell_(cell), shapes_(cell.features.size()) {
  for (size_t i = 0; i < cell.features.size(); ++i) BuildShape(cell.features[i], shapes_[i]);
  for (size_t i = 0; i < cell.features.size(); ++i) {
    for (int32_t rcid : shapes_[i].edgeRcids) {
      std::vector<size_t>& users = users_[rcid];
      // Features come in rising order, so checking the last entry is enough to list a feature once
      // when it uses an edge twice.
      if (users.empty() || users.back() != i) users.push_back(i);
    }
  }
}

const std::vector<size_t>& CellTopology::UsersOf(int32_t edgeRcid) const {
  static const std::vector<size_t> kNone;
  const auto it = users_.find(edgeRcid);
  return it == users_.end() ? kNone : it->second;
}

int32_t CellTopology::EdgeId(const S57Cell::Edge& edge) {
  const auto it = edgeIds_.find(edge.rcid);
  if (it != edgeIds_.end()) return it->second;
  std::vector<IntPoint> points;
  points.reserve(edge.pointsDeg.size());
  for (const auto& [lon, lat] : edge.pointsDeg) points.push_back(EncConverter::ToWorld(lon, lat));
  edges_.push_back(std::move(points));
  const auto id = static_cast<int32_t>(edges_.size() - 1);
  edgeIds_[edge.rcid] = id;
  return id;
}

// Walks the edges in pointer order; an area ring closes when the walk comes
// back to the node it started from, a line run breaks where an edge does not
// start at the previous one's end.
void CellTopology::BuildShape(const S57Cell::Feature& feature, Shape& shape) {
  const bool area = feature.prim == 3;
  bool inRun = false;
  int32_t runStartNode = 0, lastNode = 0, ringUses = 0;
  bool first = true;
  for (const S57Cell::SpatialRef& ref : feature.refs) {
    const auto it = cell_.edges.find(ref.rcid);
    if (ref.rcnm != kEdgeRecord || it == cell_.edges.end()) continue;
    const S57Cell::Edge& edge = it->second;
    const int32_t id = EdgeId(edge);
    shape.uses.push_back({id, EdgeUseFlags(ref, edge.quapos, area)});
    shape.edgeRcids.push_back(edge.rcid);
    const bool reversed = ref.ornt == 2;
    const int32_t from = reversed ? edge.endNode : edge.startNode;
    const int32_t to = reversed ? edge.startNode : edge.endNode;
    // A copy, since reversing must not alter the edge other features share.
    std::vector<IntPoint> walked = edges_[size_t(id)];
    if (reversed) std::reverse(walked.begin(), walked.end());
    if (inRun && !area && from != lastNode) inRun = false;
    if (!inRun) {
      shape.runs.emplace_back();
      runStartNode = from;
      inRun = true;
      ringUses = 0;
    }
    std::vector<IntPoint>& run = shape.runs.back();
    // Later edges drop their first point, the node already in the run: edges of 3 and 4 points
    // give 6.
    run.insert(run.end(), walked.begin() + (run.empty() ? 0 : 1), walked.end());
    for (IntPoint p : walked) Grow(shape.box, p, first);
    ++ringUses;
    lastNode = to;
    // An edge that starts and ends at one node closes a ring alone, with size 1.
    if (area && to == runStartNode) {
      shape.ringSizes.push_back(ringUses);
      inRun = false;
    }
  }
  // A ring left open still gets its size, so an area has one size per run.
  if (area && inRun) shape.ringSizes.push_back(ringUses);
}

}  // namespace Velmar
