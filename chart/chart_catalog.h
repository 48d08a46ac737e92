#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/cell_outlines.h"
#include "core/chart_view_params.h"
#include "core/ellipsoid.h"
#include "core/geo_types.h"
#include "core/mercator.h"
#include "core/mutex.h"

namespace Velmar {

class CellCipherKey;
class DataSource;
class IReader;
class VECFile;
class VecCellStore;
class VdeCellStore;

// One cell of the catalogue "cells.cat": a ".vec" cell (data kind 0) or a
// ".vde" feature store (1); other kinds are listed but never drawn.
struct CellEntry {
  uint8_t dataKind = 0;
  uint8_t usageBand = 0;    // 1 overview .. larger values more detailed
  uint8_t hidden = 0;       // non-zero: never drawn
  uint8_t transparent = 0;  // non-zero: adds no coverage and makes no cell redundant
  RectD boxM;               // Mercator metres: min x, min y, max x, max y
  std::string name;         // file name without folder and extension
  uint32_t compilationScale = 0;
  int32_t smallestDisplayScale = 0;  // largest denominator drawn at; <= 0 none
  int32_t largestDisplayScale = 0;   // smallest denominator drawn at; <= 0 none
  int32_t drawOrder = -1;            // >= 0 a fixed place; negative none
  // What the cell covers, from the catalogue's coverage section; null when
  // the catalogue holds none for it (then read from the cell when needed).
  std::shared_ptr<const CellOutline> coverage;
  // The cell file that coverage and the box were read from, as "cells.src"
  // vouches for them at the load (CoverageVouched); sizeBytes -1 when none
  // does. Frames believe the coverage only while this is the file in place.
  FileIdentity coverageFile;

  // The file name in the data folder: name + ".vec" or ".vde"; empty for
  // other kinds.
  std::string FileName() const;
  // True for a VEC cell whose coverage is to be read from its file into the
  // catalogue: it has none, or a record without any area, which an earlier
  // fill also wrote for a cell that did not open whole.
  bool CoverageToRead() const;
};

// The drawing order: a fixed draw order first decides (a cell without one
// before every cell with one), then the larger compilation scale denominator,
// the lower usage band, the lower data kind and the name in byte order.
bool CellEntryBefore(const CellEntry* a, const CellEntry* b);
// Larger box area first.
bool CellAreaGreater(const CellEntry* a, const CellEntry* b);

// A node of the catalogue's quad-tree: the union box of the cells below it,
// at most 16 cells of its own (more only past the depth limit) and four
// children (lower left, lower right, upper left, upper right), each owned and
// possibly null.
struct CatalogNode {
  RectD boxM;
  std::vector<const CellEntry*> cells;
  std::unique_ptr<CatalogNode> children[4];

  // Deletes the children and empties the cells and the box.
  void Reset();
  // Sets the box to the union of the cells' boxes.
  void FitCells(const std::vector<const CellEntry*>& list);
  // Sorts the cells by area (largest first), fits the node to them and splits
  // them down the tree.
  void Build(std::vector<const CellEntry*> list);
};

class ChartCatalog;

// Decides whether a cell is out of the scale range of a view (a value object
// built by SelectCells).
struct CellScaleFilter {
  const ChartCatalog& catalog;
  const ChartViewParams& view;
  float pixelSizeMm;

  bool IsOutOfScale(const CellEntry& cell) const;
  // The world length of mm millimetres on the screen.
  double WorldMetresOfMm(double mm) const;
  // The true scale denominator of the view at the cell's centre; k receives
  // the projection's scale factor there.
  double ScaleAtCell(const CellEntry& cell, double* k) const;
};

// Classifies a chart file name: 1 "cells.cat", 2 a ".vec" cell, 3
// "global.smc", 4 a ".vde" cell, 5 "global.ftb", 0 anything else. For cells,
// cellName receives the stem; it is emptied otherwise. Accepts '/' and '\' and
// a drive prefix; only the bare names count for the three index files.
int ChartFileKind(std::string_view fileName, std::string& cellName);

// True when the cell is flagged hidden or its name is in the display
// settings' hidden cells; false for null.
bool IsCellHidden(const CellEntry* cell);

// The process-wide catalogue of chart cells in the data folder: the cells of
// "cells.cat" indexed in a quad-tree, the selection and drawing order of the
// cells of a view, the projection records every world conversion uses, and
// the two bounded cell stores through which cells are opened.
//
// Threads: the cell list, the tree and the projection records change only in
// LoadCatalog and Clear, which run on the UI thread with the renderer paused;
// between those changes any thread may select. The stores are shared by the
// render thread and the UI thread and guarded by one mutex; open cells are
// shared, so a cell evicted or dropped stays alive until its last holder lets
// it go.
class ChartCatalog {
 public:
  ChartCatalog();
  ~ChartCatalog();
  ChartCatalog(const ChartCatalog&) = delete;
  ChartCatalog& operator=(const ChartCatalog&) = delete;

  // The one catalogue, its data folder "data" under the engine's base folder.
  static ChartCatalog& Instance();

  // Ignored while any cell is listed.
  void SetDataFolder(std::string_view path);
  // The data folder, ending in a separator; "data/" under the engine's base
  // folder when none was set; empty while there is neither.
  std::string DataFolder() const;

  // Replaces the content with "cells.cat" of the data folder. False, with
  // the catalogue empty and the reason in why (when given), for a missing,
  // short or malformed file, and for one that is not a regular file or is
  // larger than kMaxCatalogBytes (refused unread).
  // Coverage records after the cell records (written by the converter; see
  // ChartIndexWriter::AppendCoverageSection) are taken into the cells'
  // entries. Without them, or after other bytes, each cell's coverage is read
  // from the cell; a section of a later version is named in the log and left
  // unread. A section cut short or malformed makes the catalogue damaged.
  bool LoadCatalog(std::string* why = nullptr);
  // The same from any reader (the fuzz target reads memory); the cells'
  // records are vouched for by nothing until TakeCoverageSources.
  bool LoadCatalogFrom(IReader& reader, std::string* why = nullptr);
  // Takes from "cells.src" of the data folder the file each cell's box and
  // coverage were read from (CellEntry::coverageFile), for a catalogue
  // loaded from that folder's "cells.cat"; a damaged one is said.
  void TakeCoverageSources();
  // Back to the WGS-84 records (true-scale latitude kept), the stores closed
  // and deleted, no cells.
  void Clear();
  void RebuildIndex();

  // The cells to draw for the view's viewport, in drawing order.
  void SelectCellsForView(float pixelSizeMm, const ChartViewParams& view, std::vector<const CellEntry*>& out) const;
  // The same for a world box.
  void SelectCells(float pixelSizeMm, const ChartViewParams& view, const RectD& boxM,
                   std::vector<const CellEntry*>& out) const;
  // The view's viewport in world metres (no pan-limit clipping), clipped to
  // the root box; all zeros without a root.
  RectD ViewBox(const ChartViewParams& view) const;
  // Every cell of the subtree whose box strictly overlaps the box; a null
  // node means the root.
  void CollectCells(const CatalogNode* node, const RectD& boxM, std::vector<const CellEntry*>& out) const;

  // Opens the cell through its store (created on first use); null when the
  // store or the cell cannot be opened. The cell stays valid while held.
  std::shared_ptr<VECFile> OpenVecCell(const CellEntry& cell) EXCLUDES(storeMutex_);
  std::shared_ptr<DataSource> OpenVdeCell(const CellEntry& cell) EXCLUDES(storeMutex_);
  // The coverage outline of a VEC cell, for a frame that outlines the cell:
  // the catalogue's while its file is the one the coverage was read from
  // (coverageFile), or is not there; else kept once per cell file
  // (CellOutlineCache), so that the cell is opened and walked only when its
  // file is new to the catalogue or changed since. A coverage no record
  // vouches for is the catalogue's until a fill kept the file's own.
  // An open cell read from an older state of its file is dropped from the
  // store and opened again. Null when the cell's file is not present, or when
  // cancelled ended the read (nothing is kept then).
  // REQUIRES: the render thread, or no render running (the walk uses the
  // drawing passes' shared records).
  std::shared_ptr<const CellOutline> VecCellOutline(const CellEntry& cell, const std::function<bool()>& cancelled)
      EXCLUDES(storeMutex_);
  const CellOutlineCache& outlines() const { return outlines_; }
  // Keeps an outline read from the cell's file of that identity off the
  // render thread (CoverageFillTask), so that frames find it. Any thread.
  void KeepOutline(const std::string& name, const FileIdentity& id, std::shared_ptr<const CellOutline> outline);
  // Cell files the VEC store opened since it was made; 0 without a store.
  uint64_t VecCellOpens() const EXCLUDES(storeMutex_);
  // Closes every open VEC cell and deletes the VEC store; the next open
  // creates it again with its global indexes.
  void CloseVecCells() EXCLUDES(storeMutex_);
  // Reloads the VEC store's global indexes when the store exists; false
  // without one.
  bool ReloadVecIndexes(bool scamin, bool mask) EXCLUDES(storeMutex_);

  // The reaction to a changed chart file of that kind (ChartFileKind) and
  // cell name; returns whether anything was done.
  bool HandleFileEvent(int kind, const std::string& name) EXCLUDES(storeMutex_);

  // True when either store holds any cell name (open or failed).
  bool StoresHoldCells() const EXCLUDES(storeMutex_);
  // True when the cell's store remembers that it did not open: it covers
  // nothing, and makes no other cell redundant, until it opens again.
  bool CellDoesNotOpen(const CellEntry& cell) const EXCLUDES(storeMutex_);
  // The cells that did not open whose file changed since, and the open VEC
  // cells whose file is no longer the one they were read from (at most
  // maxLooks of each looked at, in turn), each with its file event kind (2
  // or 4) for HandleFileEvent, which lets them be tried again or read anew.
  // UI thread.
  std::vector<std::pair<std::string, int>> FailedCellsChanged(size_t maxLooks) EXCLUDES(storeMutex_);
  // Cells that opened on a later try after they had failed, in either
  // store, since the stores were made: what was drawn without them is to be
  // drawn again.
  uint64_t CellRecoveries() const EXCLUDES(storeMutex_);

  const std::map<std::string, std::unique_ptr<CellEntry>>& cells() const { return cells_; }
  const CatalogNode* root() const { return root_.get(); }
  const CellEntry* Find(const std::string& name) const;
  uint8_t ellipsoidKind() const { return ellipsoidKind_; }
  // What followed the cell records of the last load: nothing, a coverage
  // section this reader read whole, or bytes it left unread (a section of a
  // later version, or other bytes): a writer that rewrites the catalogue
  // from what it loaded would lose those.
  enum class Tail : uint8_t { kNone, kCoverage, kUnread };
  Tail tail() const { return tail_; }
  // The VEC cells listed without their coverage (CoverageToRead), in name
  // order.
  std::vector<std::string> CellsWithoutCoverage() const;
  // Those and the VEC cells whose coverage no record vouches for as their
  // file's in place (coverageFile), whose file is there: the coverage a
  // fill reads, in name order. Looks at each cell's file.
  std::vector<std::string> CellsWithCoverageToRead() const;
  // Counts the loads that took a catalogue in: one more for each.
  uint64_t loadSerial() const { return loadSerial_; }
  const Mercator& mercator() const { return mercator_; }
  const Ellipsoid& ellipsoid() const { return ellipsoid_; }

  // What the last load through CatalogRepair found wrong with "cells.cat"
  // and did about it; empty when it loaded as it was. UI thread only.
  const std::string& loadNote() const { return loadNote_; }
  void SetLoadNote(std::string note) { loadNote_ = std::move(note); }

  // The key context handed to every enciphered cell (null: none, and such
  // cells are refused); it must outlive the catalogue's use of it. Another
  // key closes the open cells, so that a cell refused under the old one is
  // tried again; the old key is no longer used once this returns.
  void SetKeyContext(const CellCipherKey* key) EXCLUDES(storeMutex_);
  const CellCipherKey* keyContext() const EXCLUDES(storeMutex_);

 private:
  void SetProjection(bool sphere);
  // Reads the coverage section that may follow the records; false, with
  // why, when it is cut short or malformed.
  bool ReadCoverageSection(IReader& in, std::string& why);
  void CollectCellsInScale(const CatalogNode* node, const RectD& boxM, const CellScaleFilter* filter,
                           std::vector<const CellEntry*>& out) const;
  void DropRedundantCells(const CellScaleFilter& filter, std::vector<const CellEntry*>& out) const;
  void ClearStores() EXCLUDES(storeMutex_);

  std::unique_ptr<CatalogNode> root_;
  std::map<std::string, std::unique_ptr<CellEntry>> cells_;
  uint8_t ellipsoidKind_ = 0;
  Tail tail_ = Tail::kNone;
  uint64_t loadSerial_ = 0;
  Mercator mercator_;
  Ellipsoid ellipsoid_;
  std::string dataFolder_;
  std::string loadNote_;
  mutable Mutex storeMutex_;
  const CellCipherKey* keyContext_ GUARDED_BY(storeMutex_) = nullptr;
  std::unique_ptr<VecCellStore> vecStore_ GUARDED_BY(storeMutex_);
  std::unique_ptr<VdeCellStore> vdeStore_ GUARDED_BY(storeMutex_);
  CellOutlineCache outlines_;  // its own lock
};

}  // namespace Velmar
