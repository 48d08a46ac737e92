#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The cells of a store that did not open, each with the reason and the
// state its file was in then. A failure is said once for its reason, and
// never kept for good: the UI thread's tick looks whether the file changed
// since (ChangedFiles; a copy mended, a mode changed, a file back after its
// deletion), and Open tries a cell again once kRetryAfterNs passed whatever
// the file (a failure of the moment: no memory, no descriptor left).
// No lock of its own: the catalogue's store mutex guards every call.
class CellFailures {
 public:
  static constexpr int64_t kRetryAfterNs = int64_t{60} * 1000 * 1000 * 1000;

  // Remembers that the cell at path did not open, for why; true when why is
  // to be said (not the reason last said for the cell).
  bool Record(const std::string& name, const std::string& path, const std::string& why);
  // Forgets the cell; the next failure is said again.
  void Forget(const std::string& name);
  void Clear();
  bool Holds(const std::string& name) const { return failed_.count(name) != 0; }
  // True when the cell failed and kRetryAfterNs has not passed since.
  bool Fresh(const std::string& name) const;
  // The cells, looked at from after the last one looked at, at most
  // maxLooks, whose file is not as it was at the failure; their failures
  // are left for the caller to drop.
  std::vector<std::string> ChangedFiles(size_t maxLooks);
  size_t size() const { return failed_.size(); }

 private:
  struct Failure {
    std::string path;
    bool present = false;  // the file was there, as id says
    FileIdentity id;
    int64_t atNs = 0;  // steady clock
    std::string said;
  };
  std::map<std::string, Failure> failed_;
  std::string lastLooked_;
};

// Keeps the 20 most recently used ".vec" cells of the data folder open, with
// the SCAMIN table of "global.smc" (and the display settings' overrides) and
// the feature mask of "global.ftb" applied, and remembers the cells that
// failed to open (CellFailures: until their file changes, or a while has
// passed). A cell's records are checked once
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
  // missing file (not remembered) or a cell that failed (remembered, and
  // tried again once CellFailures::kRetryAfterNs passed).
  std::shared_ptr<VECFile> Open(const std::string& name, const CellCipherKey* key);
  // Forgets the cell (open or failed).
  void Drop(const std::string& name);
  // The open cells (at most maxLooks looked at, in turn) whose file is no
  // longer the one they were read from: replaced, written or gone.
  std::vector<std::string> ChangedOpenFiles(size_t maxLooks);
  // Writes the SCAMIN overrides into the cell's groups, scaled by the
  // projection's scale factor at the cell's centre.
  void ApplyScaminOverrides(VECFile& cell) const;

  // True when the name is known (open or failed).
  bool Lists(const std::string& name) const { return cells_.count(name) != 0 || failures_.Holds(name); }
  bool empty() const { return cells_.empty() && failures_.size() == 0; }
  CellFailures& failures() { return failures_; }
  const CellFailures& failures() const { return failures_; }
  // Cells that opened on a try after they had failed, since Init.
  uint64_t recoveries() const { return recoveries_; }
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
  std::map<std::string, std::shared_ptr<VECFile>> cells_;  // the open cells
  std::list<std::string> recency_;                         // least recently used first
  std::string lastLooked_;                                 // where ChangedOpenFiles ended
  CellFailures failures_;
  uint64_t recoveries_ = 0;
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
// the stores that failed to open as the cell store does (CellFailures),
// naming each in the log once with the reason. Stores are handed out shared
// like cells.
// No lock of its own: the catalogue's store mutex guards every call.
class VdeCellStore {
 public:
  static constexpr size_t kCapacity = 10;

  // Forgets everything, then takes the folder.
  void Init(std::string_view folder);
  void Clear();
  std::shared_ptr<DataSource> Open(const std::string& name);
  void Drop(const std::string& name);

  bool Lists(const std::string& name) const { return cells_.count(name) != 0 || failures_.Holds(name); }
  bool empty() const { return cells_.empty() && failures_.size() == 0; }
  size_t openCount() const { return recency_.size(); }
  CellFailures& failures() { return failures_; }
  const CellFailures& failures() const { return failures_; }
  uint64_t recoveries() const { return recoveries_; }

 private:
  std::string folder_;
  std::map<std::string, std::shared_ptr<DataSource>> cells_;  // the open stores
  std::list<std::string> recency_;
  CellFailures failures_;
  uint64_t recoveries_ = 0;
};

}  // namespace Velmar
