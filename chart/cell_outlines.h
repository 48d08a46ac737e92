#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "core/geo_types.h"
#include "core/mutex.h"

namespace Velmar {

class VECFile;

// The coverage areas (CATCOV 1) of one cell file, each polygon as the cell
// holds it (world units; one ring without part sizes, or one size per ring),
// in the cell's order. Empty when the cell holds none or does not open: the
// frame then outlines the cell's box.
struct CellOutline {
  struct Polygon {
    std::vector<IntPoint> points;
    std::vector<int32_t> partSizes;

    // Copies the polygon into the shared scratch polygon (g_scratchGeometry)
    // exactly as the cell's walk leaves it there; false when it cannot grow.
    bool CopyToScratch() const;
  };
  std::vector<Polygon> polygons;
};

// Reads the coverage areas of an open cell into out (emptied first) with the
// drawing passes' shared records. False, out partial, when cancelled asks
// the walk to end; a walk the cell's records end early keeps what it read.
// REQUIRES: the render thread, or no render running.
bool ReadCellOutline(const VECFile& cell, CellOutline& out, const std::function<bool()>& cancelled);

// What a frame needs of the cells it outlines but does not draw, kept once
// per cell file: each cell's outline with the identity of the file it was
// read from. A frame finds it without opening the cell; a file that changed
// (another identity) is read again. Bounded: past kCapacity cells the one
// used least recently goes.
// Threads: found and kept by the render thread, dropped by the UI thread on
// a file's change signal; one lock guards the map, outlines are shared and
// never change once kept.
class CellOutlineCache {
 public:
  static constexpr size_t kCapacity = 4096;

  // The outline kept for the cell when it was read from the file of this
  // identity; null otherwise.
  std::shared_ptr<const CellOutline> Find(const std::string& name, const FileIdentity& id) EXCLUDES(mutex_);
  void Keep(const std::string& name, const FileIdentity& id, std::shared_ptr<const CellOutline> outline)
      EXCLUDES(mutex_);
  // Forgets the cell's outline; true when one was kept.
  bool Drop(const std::string& name) EXCLUDES(mutex_);
  void Clear() EXCLUDES(mutex_);

  // Outlines kept, and read (kept after a miss) since the start: a frame
  // that finds every outline reads none.
  size_t size() const EXCLUDES(mutex_);
  uint64_t reads() const EXCLUDES(mutex_);

 private:
  struct Kept {
    FileIdentity id;
    std::shared_ptr<const CellOutline> outline;
    uint64_t lastUse = 0;
  };

  mutable Mutex mutex_;
  std::map<std::string, Kept> kept_ GUARDED_BY(mutex_);
  uint64_t clock_ GUARDED_BY(mutex_) = 0;
  uint64_t reads_ GUARDED_BY(mutex_) = 0;
};

}  // namespace Velmar
