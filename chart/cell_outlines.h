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

class GeometryI;
class VECFile;
struct CellRecords;

// What a cell covers, as its file holds it: the coverage areas (CATCOV 1)
// the frame outlines, the areas without coverage (CATCOV 2) and the cell box
// of its header, which the render passes' coverage masks mark (the box less
// the areas without coverage). Each polygon is as the cell holds it (world
// units; one ring without part sizes, or one size per ring), in the cell's
// order. No areas when the cell holds none or does not open: the frame then
// outlines the cell's box. Kept in the catalogue by the converter, so that
// neither an outline nor a coverage mask opens a cell.
struct CellOutline {
  struct Polygon {
    std::vector<IntPoint> points;
    std::vector<int32_t> partSizes;  // empty: one ring of all points

    // Copies the polygon into the shared scratch polygon (g_scratchGeometry)
    // exactly as the cell's walk leaves it there; false when it cannot grow.
    bool CopyToScratch() const;
  };
  std::vector<Polygon> polygons;    // CATCOV 1
  std::vector<Polygon> noCoverage;  // CATCOV 2
  RectD cellBoxM;                   // the header's box, Mercator metres
};

// The bounds of the outline's coverage areas of both kinds, in Mercator
// metres (world units / 100): the box a catalogue records for the cell, as
// a converter takes it from the cell's coverage. False, out unchanged, when
// the outline holds no point.
bool CoverageBoundsM(const CellOutline& outline, RectD& out);

// Reads the coverage areas and the box of an open cell into out (emptied
// first) with the drawing passes' shared records. False, out partial, when
// cancelled asks the walk to end; a walk the cell's records end early keeps
// what it read, and clears whole when given.
// REQUIRES: the render thread, or no render running.
bool ReadCellOutline(const VECFile& cell, CellOutline& out, const std::function<bool()>& cancelled);
// The same with records and a polygon of the caller's: any thread may read
// a cell it opened itself so.
bool ReadCellOutline(const VECFile& cell, CellOutline& out, const std::function<bool()>& cancelled,
                     CellRecords& records, GeometryI& polygon, bool* whole = nullptr);

// The coverage section of the catalogue, after its cell records: this magic
// (its last byte the version), the u32 record count, then each record after
// its u32 size, at most kMaxCoverageRecordBytes.
inline constexpr uint8_t kCoverageSectionMagic[4] = {'C', 'C', 'V', 1};
inline constexpr size_t kMaxCoverageRecordBytes = size_t{4} << 20;

// The catalogue's coverage record of one cell: u16 name length, the name,
// the box (four doubles), u32 polygon count, then per polygon the CATCOV
// value (u8, 1 or 2), u32 part count, the part sizes (int each), u32 point
// count and the points (int x, int y). Appends the record to out.
void AppendCoverageRecord(const std::string& name, const CellOutline& outline, std::vector<uint8_t>& out);
// Parses one coverage record of size bytes. False, with why, when a count
// runs past the record, a part size is negative or the sizes do not add up
// to the points, a value is not 1 or 2, or bytes are left over.
bool ParseCoverageRecord(const uint8_t* record, size_t size, std::string& name, CellOutline& out, std::string& why);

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
