#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "core/geometry_i.h"

namespace Velmar {

// The area outlines (world units) built from cell records, so that the tiles
// of a render and the renders after it, which read the same areas again and
// again, build each outline once. Keys are the cell's open serial, the record's
// offset and size and the number of rings it was read with. A memo is active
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

  // The memo of the calling thread's innermost scope; null outside one.
  static OutlineMemo* Active();

 private:
  using Key = std::tuple<uint64_t, int64_t, int32_t, int32_t>;
  std::map<Key, std::unique_ptr<GeometryI>> outlines_;
  int64_t points_ = 0;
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
