#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "chart/projected_outline.h"
#include "core/geometry_i.h"

namespace Velmar {

// Names an outline projected under one linear part of a drawing transform.
struct ProjectedKey {
  uint64_t cellSerial = 0;
  int64_t offset = 0;
  int32_t size = 0;
  int32_t rings = 0;
  int32_t tolerance = 0;
  bool rotated = false;
  double fwd[4] = {};  // the transform's fwd[0], fwd[1], fwd[3], fwd[4]

  // The key of a record projected under the transform's linear part; rings
  // is -1 for a line's coordinate block.
  static ProjectedKey Of(uint64_t cellSerial, int64_t offset, int32_t size, int32_t rings, const DrawTransform& t);

  // Equal when every field has the same bits.
  bool operator==(const ProjectedKey& o) const;
};

struct ProjectedKeyHash {
  size_t operator()(const ProjectedKey& k) const;
};

// The area outlines (world units) built from cell records, so that the tiles
// of a render and the renders after it, which read the same areas again and
// again, build each outline once. Keys are the cell's open serial, the record's
// offset and size and the number of rings it was read with. It also keeps the
// outlines and edges projected for the drawing transforms of those renders
// (ProjectedOutline), which the tiles of one render share. A memo is active
// on one thread only, while an OutlineSharingScope of that thread lives;
// elsewhere nothing is kept.
class OutlineMemo {
 public:
  // The outlines kept at most, in points; one more starts the memo afresh.
  static constexpr int64_t kMaxPoints = int64_t{1} << 21;

  // Copies the kept outline into out; false when none is kept.
  bool Find(uint64_t cellSerial, int64_t offset, int32_t size, int32_t rings, GeometryI& out) const;
  // Keeps a copy of the outline, forgetting the others first when it would
  // overrun the budget; one larger than the budget is not kept.
  void Keep(uint64_t cellSerial, int64_t offset, int32_t size, int32_t rings, const GeometryI& outline);
  int64_t points() const { return points_; }
  size_t size() const { return outlines_.size(); }
  void Clear();

  // The projected outlines kept at most, in points; one more starts them
  // afresh.
  static constexpr int64_t kMaxProjectedPoints = int64_t{1} << 20;
  // The projected outline kept under the key; null when none is.
  const ProjectedOutline* FindProjected(const ProjectedKey& key) const;
  // Keeps the outline, forgetting the other projected ones first when it
  // would overrun their budget, and returns it; null when it alone is larger
  // than the budget.
  const ProjectedOutline* KeepProjected(const ProjectedKey& key, std::unique_ptr<ProjectedOutline> outline);
  size_t projectedCount() const { return projected_.size(); }

  // The memo of the calling thread's innermost scope; null outside one.
  static OutlineMemo* Active();

 private:
  using Key = std::tuple<uint64_t, int64_t, int32_t, int32_t>;
  std::map<Key, std::unique_ptr<GeometryI>> outlines_;
  int64_t points_ = 0;
  std::unordered_map<ProjectedKey, std::unique_ptr<ProjectedOutline>, ProjectedKeyHash> projected_;
  int64_t projectedPoints_ = 0;
};

// Makes a memo the calling thread's active one for its lifetime, and restores
// the one before (scopes nest): a fresh one of its own, or the caller's, which
// then keeps its outlines from one scope to the next.
class OutlineSharingScope {
 public:
  OutlineSharingScope();
  // REQUIRES: the memo outlives the scope.
  explicit OutlineSharingScope(OutlineMemo& memo);
  ~OutlineSharingScope();
  OutlineSharingScope(const OutlineSharingScope&) = delete;
  OutlineSharingScope& operator=(const OutlineSharingScope&) = delete;

 private:
  OutlineMemo own_;
  OutlineMemo* previous_ = nullptr;
};

// Copies a geometry's points and parts into another; false when it cannot
// grow.
bool CopyGeometry(const GeometryI& from, GeometryI& to);

}  // namespace Velmar
