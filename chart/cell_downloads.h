#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/file_util.h"
#include "core/geo_types.h"

namespace Velmar {

class ChartCatalog;
class ChartFileSource;
struct ActiveChartView;
class Workspace;

// Brings the chart files from the storage space and keeps the catalogue and
// its cell stores in step with the files on disk: a scheduling step on every
// engine tick queues the global files, then the cells of the chart views
// (mode 1) or of the whole catalogue (mode 2); five handlers of the
// workspace's signals load, clear, reload or drop what changed. The
// catalogue is loaded through CatalogRepair, which mends a damaged one.
//
// Everything runs on the UI thread. Changes to the catalogue and its stores
// run through the display-settings change or with the render thread paused
// (core/engine_state.h); redraws are asked for with MarkDisplaySettingsChanged.
// The files come through ChartFiles() and the views through the installed
// ActiveCharts.
class CellDownloads {
 public:
  static constexpr uint8_t kModeNone = 0;
  static constexpr uint8_t kModeViews = 1;
  static constexpr uint8_t kModeAll = 2;

  explicit CellDownloads(ChartCatalog& catalog) : catalog_(catalog) {}
  CellDownloads(const CellDownloads&) = delete;
  CellDownloads& operator=(const CellDownloads&) = delete;

  // The one scheduler, over the one catalogue.
  static CellDownloads& Instance();

  // One scheduling step: first the cells that did not open whose file
  // changed since are let be tried again (RecheckFailedCells), then the
  // downloads.
  void ScheduleStep();
  // Lets the cells that did not open whose file changed since be tried
  // again, and open cells whose file was replaced be read anew (their file
  // events, with the render thread paused), looking at
  // most at kFailureLooksPerStep of them; asks for a redraw when any was,
  // or when a cell that had failed opened on a later try, so that what was
  // drawn without it is drawn again.
  void RecheckFailedCells();
  static constexpr size_t kFailureLooksPerStep = 64;
  // Looks at the files of at most kFileLooksPerStep catalogued VEC cells, in
  // turn from where the last look ended, so that a cell file replaced while
  // no view opens it (a version of itself covering other ground, its box
  // elsewhere) is seen within a few steps: a file other than the one the
  // catalogue's record of the cell was read from (CellEntry::coverageFile),
  // changed since it was last looked at, makes the coverage look due
  // (FillCatalogCoverage), which reads its box and coverage again. True
  // when it did.
  bool LookForReplacedCellFiles();
  static constexpr size_t kFileLooksPerStep = 256;
  // Once per catalogue loaded, and again once a cell's file changed, when
  // it lists cells whose coverage is to be read (without it, or not
  // vouched for as their file's: ChartCatalog::CellsWithCoverageToRead)
  // whose files are present: posts the task that reads theirs and writes
  // it into the catalogue (CoverageFillTask), unless one runs. True when it
  // posted one.
  bool FillCatalogCoverage();
  // Runs the mode change through the display-settings change when the mode
  // differs: forgets the views' boxes and starts the all-cells walk anew.
  // Returns true when it ran.
  bool SetDownloadMode(uint8_t mode);

  // The workspace's signals. Each first brings the file source's snapshot of
  // present files up to date (Refresh, or Forget for files about to go).
  void OnStateChanged();
  void OnFileListLoaded();
  void OnFileListCleared();
  void OnFilesChanged(const std::set<std::string>& names, bool present);
  void OnListRefreshed(bool changed);

  // Reload one global index of the VEC store (when it exists) and ask for a
  // redraw.
  void ReloadScaminTable();
  void ReloadFeatureMask();
  // Hands each (name, kind) to the catalogue's file events; asks for a
  // redraw when any did something. The paused form runs with the render
  // thread paused.
  void ApplyChartFileEvents(const std::vector<std::pair<std::string, int>>& events);
  void ApplyChartFileEventsPaused(const std::vector<std::pair<std::string, int>>& events);

  // Connects the five handlers to the workspace's signals (state, list
  // loaded, list cleared, files, list refreshed); Disconnect undoes it. The
  // workspace must outlive the connection: disconnect before either goes.
  void Connect(Workspace& workspace);
  void Disconnect();

  uint8_t downloadMode() const { return downloadMode_; }
  bool allCellsQueued() const { return allCellsQueued_; }
  // registry id -> world box last queued for that view (mode 1).
  const std::map<int32_t, RectD>& lastViewBoxes() const { return lastViewBoxes_; }

 private:
  bool QueueGlobalFiles(ChartFileSource& files);
  void ScheduleViews(ChartFileSource& files);
  void QueueView(ChartFileSource& files, const ActiveChartView& chart, const RectD& boxM);
  void ScheduleAllCells(ChartFileSource& files);
  // True when the cell is among the cells of an active view.
  bool IsCellInAView(const std::string& cellName) const;
  // The active charts with a viewport of both sizes above 0.
  std::vector<ActiveChartView> ShownCharts() const;

  ChartCatalog& catalog_;
  uint8_t downloadMode_ = kModeViews;
  bool allCellsQueued_ = false;
  std::map<int32_t, RectD> lastViewBoxes_;
  int32_t lastWorkspaceState_ = 0;
  uint64_t seenRecoveries_ = 0;
  uint64_t filledLoad_ = 0;  // the catalogue load whose coverage was looked at
  bool coverageLookDue_ = false;  // a cell's file changed since the last look
  // The rolling look at the cells' files: the load it looks at, the name it
  // ended on, and each file seen that the catalogue's record does not
  // vouch for, as it was seen.
  uint64_t filesLookedLoad_ = 0;
  std::string filesLookedUpTo_;
  std::map<std::string, FileIdentity> unvouchedFilesSeen_;
  Workspace* workspace_ = nullptr;
  int32_t connectionIds_[5] = {};
};

// The scheduler's entry points as the engine calls them, on the one
// scheduler: each housekeeping step schedules the downloads, and makes a
// catalogue lacking cells' coverage whole (FillCatalogCoverage) on the
// process's task manager.
void ScheduleCellDownloads();
bool SetDownloadMode(uint8_t mode);

}  // namespace Velmar
