#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "chart/cell_bytes_cache.h"
#include "chart/feature_mask.h"
#include "core/file_util.h"
#include "core/mercator.h"

namespace Velmar {

class CellCipherKey;
class DataSource;
class IReader;
class VECFile;

// SCAMIN overrides by (S-57 object class code, primitive 1 point, 2 line,
// 3 area): above 0 a scale denominator at the equator, 0 no SCAMIN, negative
// never drawn.
using ScaminKey = std::pair<int32_t, uint8_t>;
using ScaminOverrides = std::map<ScaminKey, int32_t>;

// Reads "global.smc" into out (emptied first): the magic "SMC", the count at
// offset 8, then 9-byte entries (object class, SCAMIN, primitive), a later
// entry for the same key replacing an earlier one. False, with out empty and
// why (may be null) saying what is wrong, for a short header or a bad magic,
// and for a short entry.
bool ReadScaminTable(IReader& in, ScaminOverrides& out, std::string* why = nullptr);

// Keeps the 20 most recently used ".vec" cells of the data folder open, with
// the SCAMIN table of "global.smc" (and the display settings' overrides) and
// the feature mask of "global.ftb" applied, and remembers the cells that
// failed to open until their file changes. A cell's records are checked once
// per file: reopened while its file is unchanged, it is not walked again, and
// its bytes, read whole once, are shared from a cache bounded in bytes
// (CellBytesCache::kMaxBytes, 64 MiB), so that an evicted cell reopens
// without reading its file again. Cells are handed out shared: an
// evicted or dropped cell closes when its last holder lets it go, and every
// cell keeps the feature mask it was bound to alive.
// Nothing a file holds or lacks stops the store: a global index that cannot
// be read or does not parse (a folder or a pipe in its place, no permission,
// garbage) is named in the log with the reason and the cells are drawn
// without it; one larger than its bound (core/file_bounds.h) is damaged and
// set aside as "global.smc.damaged-YYYYMMDD-HHMMSS" unread, named alike; a
// cell that does not open (a pipe in its place, larger than its bound) is
// named in the log and skipped. No file in its place is ever waited on.
// No lock of its own: the catalogue's store mutex guards every call.
class VecCellStore {
 public:
  static constexpr size_t kCapacity = 20;

  // Takes the folder and the projection of the SCAMIN scale factors, then
  // reads both global indexes.
  void Init(std::string_view folder, const Mercator& proj);
  // Closes every cell and forgets the failures; then, when asked, reads the
  // SCAMIN table and the feature mask again.
  void Reload(bool scamin, bool mask);
  // Returns the open cell, opening it when its file is present; null for a
  // missing file (not remembered) or a cell that failed (remembered).
  std::shared_ptr<VECFile> Open(const std::string& name, const CellCipherKey* key);
  // Forgets the cell (open or failed).
  void Drop(const std::string& name);
  // Writes the SCAMIN overrides into the cell's groups, scaled by the
  // projection's scale factor at the cell's centre.
  void ApplyScaminOverrides(VECFile& cell) const;

  // True when the name is known (open or failed).
  bool Lists(const std::string& name) const { return cells_.count(name) != 0; }
  bool empty() const { return cells_.empty(); }
  size_t openCount() const { return recency_.size(); }
  const std::list<std::string>& recency() const { return recency_; }
  const ScaminOverrides& scaminOverrides() const { return overrides_; }
  const FeatureMask& featureMask() const { return *mask_; }
  const std::string& folder() const { return folder_; }
  // Cell files opened, and record checks run, since Init: a cell file
  // whose records passed once is not checked again while it is unchanged.
  uint64_t opens() const { return opens_; }
  uint64_t recordChecks() const { return recordChecks_; }
  const CellBytesCache& bytes() const { return bytes_; }

 private:
  void LoadScamin();
  void LoadMask();
  void Touch(const std::string& name);
  void EvictOldest();

  std::string folder_;
  Mercator proj_ = Mercator::Wgs84();
  std::map<std::string, std::shared_ptr<VECFile>> cells_;  // null: failed to open
  std::list<std::string> recency_;                         // least recently used first
  // The file (by identity) whose records last passed the check, per cell:
  // the walk reads the whole cell, and an evicted cell reopened unchanged
  // needs no second one.
  std::map<std::string, FileIdentity> checked_;
  uint64_t opens_ = 0;
  uint64_t recordChecks_ = 0;
  CellBytesCache bytes_;
  ScaminOverrides overrides_;
  std::shared_ptr<const FeatureMask> mask_ = std::make_shared<FeatureMask>();
};

// Keeps the 10 most recently used ".vde" feature stores open, and remembers
// the stores that failed to open, naming each in the log once with the
// reason. Stores are handed out shared like cells.
// No lock of its own: the catalogue's store mutex guards every call.
class VdeCellStore {
 public:
  static constexpr size_t kCapacity = 10;

  // Forgets everything, then takes the folder.
  void Init(std::string_view folder);
  void Clear();
  std::shared_ptr<DataSource> Open(const std::string& name);
  void Drop(const std::string& name);

  bool Lists(const std::string& name) const { return cells_.count(name) != 0; }
  bool empty() const { return cells_.empty(); }
  size_t openCount() const { return recency_.size(); }

 private:
  std::string folder_;
  std::map<std::string, std::shared_ptr<DataSource>> cells_;
  std::list<std::string> recency_;
};

}  // namespace Velmar
