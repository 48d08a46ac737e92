#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

struct CellEntry;
class VECFile;

// The berthing edges of one chart cell (floating docks, land areas, pontoons,
// shoreline constructions): parts of at least two points each, in world
// centimetres, one after another. useCount counts the callers reading the
// set outside the cache lock; a set in use is never freed.
struct BerthData {
  std::vector<int32_t> partSizes;
  std::vector<IntPoint> points;
  int32_t useCount = 0;             // guarded by the owning cache's mutex
  const CellEntry* cell = nullptr;  // the cell it was built for; not owned
};

// The S-57 classes whose edges are berths: FLODOC, LNDARE, PONTON, SLCONS.
bool IsBerthClass(int32_t objectClass);

// Calls onEdge with the points of every edge of the cell's berth-class lines
// and areas, each edge once (by its reference) however many features share
// it; with a box, only features whose entries meet it. Edges that cannot be
// read are skipped.
void ForEachBerthEdge(const VECFile& cell, const RectI* boxCm,
                      const std::function<void(const IntPoint* points, int32_t count)>& onEdge);

// Returns the berth data of an open cell: every berth edge of two points or
// more as one part (use count 0).
std::unique_ptr<BerthData> BuildBerthData(const VECFile& cell);
// The same for a catalogue cell opened through the catalogue; null when its
// cell file cannot be opened.
std::unique_ptr<BerthData> BuildBerthData(const CellEntry* cell);

// Returns the catalogue cell of kind 0 whose box (edges included) holds the
// world point and that is drawn on top of the others there; null without a
// catalogue or a covering cell.
const CellEntry* FindChartCellAt(double xM, double yM);

// The berth data of the cells the ships were lately in, shared by the render
// thread (AIS ship layer) and the UI thread (own-ship layer). The sets are
// listed oldest first (by addition or last use); from three sets on, each
// prune frees the oldest one not in use.
class BerthCache {
 public:
  BerthCache() = default;
  BerthCache(const BerthCache&) = delete;
  BerthCache& operator=(const BerthCache&) = delete;

  bool Contains(const CellEntry* cell) const EXCLUDES(mutex_);
  // Stores a set built outside the lock, after a prune, unless the cell got
  // one meanwhile (another thread built it too): then the new set is freed
  // and the live one stays. Returns true when stored.
  bool Store(std::unique_ptr<BerthData> set) EXCLUDES(mutex_);
  // Returns the cell's set, moved to the newest place with its use count
  // raised, or null. The caller reads it without the lock and then Releases.
  BerthData* Acquire(const CellEntry* cell) EXCLUDES(mutex_);
  // Lowers the use count (not below 0) and prunes.
  void Release(BerthData* set) EXCLUDES(mutex_);
  // Frees at most one set: the oldest with a use count of 0 or less, when
  // three or more are held.
  void Prune() EXCLUDES(mutex_);
  size_t Size() const EXCLUDES(mutex_);
  // Frees every set. REQUIRES: no set is in use (tests; a reloaded catalogue).
  void Clear() EXCLUDES(mutex_);

 private:
  void PruneLocked() REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::unordered_map<const CellEntry*, BerthData*> byCell_ GUARDED_BY(mutex_);
  std::list<std::unique_ptr<BerthData>> order_ GUARDED_BY(mutex_);  // oldest first
};

extern BerthCache g_berthCache;

// Makes sure the cell's berth data is in the cache: builds it (outside the
// lock) when missing. Nothing for null or a cell that cannot be read.
void PrepareBerthData(const CellEntry* cell);
void PruneBerthCache();

}  // namespace Velmar
