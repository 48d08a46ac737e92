/*
 * Reads berth edges out of chart cells and keeps the results in a cache shared between threads.
 * PrepareBerthData builds a missing set without the lock and stores it; a reader then calls
 * Acquire, reads the set unlocked and hands it back with Release. In the cache, order_ owns the
 * sets and gives their age while byCell_ finds them by cell, so the two must change together under
 * mutex_. Storing, releasing and pruning can each free one idle set.
 */
#include "layers/berth_cache.h"

#include <unordered_set>

#include "chart/chart_catalog.h"
#include "chart/vec_file.h"

namespace Velmar {

BerthCache g_berthCache;

namespace {

constexpr int32_t kClassFlodoc = 57;
constexpr int32_t kClassLndare = 71;
constexpr int32_t kClassPonton = 95;
constexpr int32_t kClassSlcons = 122;
constexpr uint8_t kLine = 2;
constexpr uint8_t kArea = 3;
constexpr size_t kPruneFrom = 3;

// The offset fills the upper 32 bits and the size the lower: offset 1 and size 16 give
// 0x100000010. Going through uint32_t stops a negative size from spreading its sign into the
// offset's half.
uint64_t EdgeKey(int32_t offset, int32_t size) { return (uint64_t(uint32_t(offset)) << 32) | uint32_t(size); }

// Reads one feature's edge references and hands every edge not seen yet on.
void ReadFeatureEdges(const VECFile& cell, const VECFile::Iterator& it, uint8_t primitive, VECFile::AreaData& record,
                      VECFile::PointData& points, std::unordered_set<uint64_t>& seen,
                      const std::function<void(const IntPoint*, int32_t)>& onEdge) {
  const bool read = primitive == kArea ? record.Read(cell, it.GeometryOffset(), it.GeometrySize())
                                       : record.ReadLine(cell, it.GeometryOffset(), it.GeometrySize());
  if (!read) return;
  for (int32_t i = 0; i < record.edgeCount(); ++i) {
    // An edge is marked as seen before it is read, so one that cannot be read is not tried again
    // for the next feature sharing it.
    if (!seen.insert(EdgeKey(record.EdgeOffset(i), record.EdgeSize(i))).second) continue;
    if (points.Read(cell, record.EdgeOffset(i), record.EdgeSize(i))) onEdge(points.points(), points.count());
  }
}

}  // namespace

bool IsBerthClass(int32_t objectClass) {
  return objectClass == kClassFlodoc || objectClass == kClassLndare || objectClass == kClassPonton ||
         objectClass == kClassSlcons;
}

void ForEachBerthEdge(const VECFile& cell, const RectI* boxCm,
                      const std::function<void(const IntPoint* points, int32_t count)>& onEdge) {
  // One set of keys serves the whole cell, so an edge shared by a land area and a shoreline
  // construction is reported once. The two buffers below are reused from edge to edge; onEdge must
  // copy the points it wants to keep.
  std::unordered_set<uint64_t> seen;
  VECFile::AreaData record;
  VECFile::PointData points;
  for (const ObjectGroup& group : cell.groups()) {
    if (!IsBerthClass(group.objectClass) || (group.primitive != kLine && group.primitive != kArea)) continue;
    VECFile::Iterator it;
    if (boxCm) {
      it.InitInRect(cell, group, *boxCm);
    } else {
      it.Init(cell, group);
    }
    while (it.Next()) ReadFeatureEdges(cell, it, group.primitive, record, points, seen, onEdge);
  }
}

std::unique_ptr<BerthData> BuildBerthData(const VECFile& cell) {
  auto set = std::make_unique<BerthData>();
  ForEachBerthEdge(cell, nullptr, [&set](const IntPoint* p, int32_t n) {
    // Edges of 4, 1 and 3 points give the part sizes 4 and 3 and seven points. The sizes must add
    // up to the number of points, as they are the only marks between parts.
    if (n < 2) return;
    set->partSizes.push_back(n);
    set->points.insert(set->points.end(), p, p + n);
  });
  return set;
}

std::unique_ptr<BerthData> BuildBerthData(const CellEntry* cell) {
  if (!cell) return nullptr;
  const std::shared_ptr<VECFile> file = ChartCatalog::Instance().OpenVecCell(*cell);
  if (!file) return nullptr;
  std::unique_ptr<BerthData> set = BuildBerthData(*file);
  // The overload for an open file leaves the cell null; the cache needs it as its key.
  set->cell = cell;
  return set;
}

const CellEntry* FindChartCellAt(double xM, double yM) {
  const ChartCatalog& catalog = ChartCatalog::Instance();
  if (!catalog.root()) return nullptr;
  const CellEntry* top = nullptr;
  for (const auto& [name, entry] : catalog.cells()) {
    const CellEntry* c = entry.get();
    if (!c || c->dataKind != 0) continue;
    if (xM < c->boxM.left || xM > c->boxM.right || yM < c->boxM.top || yM > c->boxM.bottom) continue;
    // A candidate replaces the current choice when that one is ordered before it, so the last in
    // CellEntryBefore's order wins, whatever order the catalogue lists its cells in.
    if (!top || CellEntryBefore(top, c)) top = c;
  }
  return top;
}

bool BerthCache::Contains(const CellEntry* cell) const {
  MutexLock lock(mutex_);
  return byCell_.count(cell) != 0;
}

bool BerthCache::Store(std::unique_ptr<BerthData> set) {
  if (!set) return false;
  MutexLock lock(mutex_);
  // A set another thread stored first is the one callers may be reading.
  if (byCell_.count(set->cell)) return false;
  // Pruning comes before the insertion, as the new set has a use count of 0 and could otherwise be
  // freed at once. With three idle sets held, the oldest goes and the new one makes three again.
  PruneLocked();
  // The raw pointer must be taken before the next line moves the set away and leaves the
  // unique_ptr null.
  byCell_[set->cell] = set.get();
  order_.push_back(std::move(set));
  return true;
}

BerthData* BerthCache::Acquire(const CellEntry* cell) {
  MutexLock lock(mutex_);
  const auto found = byCell_.find(cell);
  if (found == byCell_.end()) return nullptr;
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    if (it->get() == found->second) {
      // Splicing relinks the list node without moving the set, so pointers held by byCell_ and by
      // readers stay valid.
      order_.splice(order_.end(), order_, it);
      break;
    }
  }
  // The count rises under the same lock as the lookup, so no prune can free the set in between.
  ++found->second->useCount;
  return found->second;
}

void BerthCache::Release(BerthData* set) {
  MutexLock lock(mutex_);
  if (set && set->useCount > 0) --set->useCount;
  // This runs even for a null set. A set that was kept only because it was in use can go now.
  PruneLocked();
}

void BerthCache::Prune() {
  MutexLock lock(mutex_);
  PruneLocked();
}

// Walks from the oldest set and frees the first idle one, then returns because the iterator is
// gone. If every set is in use none is freed, and the cache grows past three.
void BerthCache::PruneLocked() {
  if (order_.size() < kPruneFrom) return;
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    if ((*it)->useCount > 0) continue;
    // Only the entry that names this very set goes, never a live set's.
    const auto entry = byCell_.find((*it)->cell);
    if (entry != byCell_.end() && entry->second == it->get()) byCell_.erase(entry);
    order_.erase(it);
    return;
  }
}

size_t BerthCache::Size() const {
  MutexLock lock(mutex_);
  return order_.size();
}

void BerthCache::Clear() {
  MutexLock lock(mutex_);
  byCell_.clear();
  order_.clear();
}

void PrepareBerthData(const CellEntry* cell) {
  // The check only saves a needless build, since Store looks again under its own lock. A failed
  // build gives null, which is not remembered, so an unreadable cell is tried again on the next
  // call.
  if (!cell || g_berthCache.Contains(cell)) return;
  g_berthCache.Store(BuildBerthData(cell));
}

void PruneBerthCache() { g_berthCache.Prune(); }

}  // namespace Velmar
