/*
 * Decides step by step which chart files to download and when cell coverage must be read again,
 * and passes workspace events on to the catalogue. ScheduleCellDownloads drives it: ScheduleStep
 * looks for failed and replaced cells and queues downloads by mode, then FillCatalogCoverage acts
 * on the coverageLookDue_ mark those looks may have set, so their order matters. Progress is kept
 * between steps in lastViewBoxes_, allCellsQueued_ and filesLookedUpTo_. Connect binds the event
 * handlers, which refresh the file source before they touch the catalogue.
 */
#include "chart/cell_downloads.h"

#include <algorithm>

#include "chart/active_charts.h"
#include "chart/catalog_repair.h"
#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/coverage_fill_task.h"
#include "chart/coverage_sources.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/sqlite_base.h"
#include "net/task_manager.h"
#include "net/workspace.h"

namespace Velmar {

namespace {

// Tried in this order, the catalogue first, since the cells to download are chosen from it.
constexpr const char* kGlobalFiles[] = {"cells.cat", "global.smc", "global.ftb"};

// Kind 0 is a ".vec" cell and kind 1 a ".vde" feature store.
bool IsCellKind(const CellEntry& cell) { return cell.dataKind == 0 || cell.dataKind == 1; }

}  // namespace

CellDownloads& CellDownloads::Instance() {
  static CellDownloads downloads(ChartCatalog::Instance());
  return downloads;
}

std::vector<ActiveChartView> CellDownloads::ShownCharts() const {
  std::vector<ActiveChartView> shown;
  const ActiveCharts* charts = InstalledActiveCharts();
  if (charts == nullptr) return shown;
  for (ActiveChartView& chart : charts->Snapshot()) {
    // A chart without width or height shows nothing and so asks for no cells.
    if (chart.view.viewportWidth > 0 && chart.view.viewportHeight > 0) shown.push_back(std::move(chart));
  }
  return shown;
}

void CellDownloads::ScheduleStep() {
  // Comes before the mode is looked at, so that failed and replaced cells are noticed with
  // downloads switched off too.
  RecheckFailedCells();
  if (downloadMode_ == kModeNone || (downloadMode_ == kModeAll && allCellsQueued_)) return;
  ChartFileSource& files = ChartFiles();
  // One global or all-cells download at a time, nothing against a list about
  // to change, and nothing while a failing storage service is left alone.
  if (files.HasDownloads(ChartFileSource::kGlobalTag) || files.RefreshingList() || files.HoldingOff()) return;
  // While a global file was just queued, cells wait for a later step.
  if (QueueGlobalFiles(files)) return;
  if (downloadMode_ == kModeViews) ScheduleViews(files);
  if (downloadMode_ == kModeAll) ScheduleAllCells(files);
}

void CellDownloads::RecheckFailedCells() {
  const std::vector<std::pair<std::string, int>> changed = catalog_.FailedCellsChanged(kFailureLooksPerStep);
  if (!changed.empty()) ApplyChartFileEventsPaused(changed);
  // A cell file replaced may hold other coverage than the catalogue's.
  if (!changed.empty()) coverageLookDue_ = true;
  // The result can be ignored here, as the call sets coverageLookDue_ itself.
  LookForReplacedCellFiles();
  // Tiles drawn while a cell did not open lack it.
  const uint64_t recoveries = catalog_.CellRecoveries();
  if (recoveries > seenRecoveries_) MarkDisplaySettingsChanged();
  seenRecoveries_ = recoveries;
}

// Goes round the catalogue by name, a bounded number of cells per call, resuming after
// filesLookedUpTo_. With cells A to E and a bound of 2, the calls would look at A B, C D, then E
// A. Returns whether a file was found whose coverage should be read again.
bool CellDownloads::LookForReplacedCellFiles() {
  // Another load brings other vouched identities, so what was seen against the former ones no
  // longer counts.
  if (catalog_.loadSerial() != filesLookedLoad_) {
    filesLookedLoad_ = catalog_.loadSerial();
    filesLookedUpTo_.clear();
    unvouchedFilesSeen_.clear();
  }
  const auto& cells = catalog_.cells();
  const std::string folder = catalog_.DataFolder();
  if (cells.empty() || folder.empty()) return false;
  bool due = false;
  auto it = cells.upper_bound(filesLookedUpTo_);
  // The bound by cells.size() keeps a small catalogue from being gone round twice in one call. The
  // wrap stands at the top of the loop because upper_bound may already give the end.
  for (size_t looked = 0; looked < std::min(kFileLooksPerStep, cells.size()); ++looked, ++it) {
    if (it == cells.end()) it = cells.begin();
    filesLookedUpTo_ = it->first;
    const CellEntry& cell = *it->second;
    FileIdentity now;
    if (cell.dataKind != 0 || !FileIdentityOfPath(folder + cell.FileName(), now) ||
        SameCellFile(cell.coverageFile, now)) {
      // Forgotten once the cell matches or its file is gone, so that a later mismatch counts as
      // seen first again.
      unvouchedFilesSeen_.erase(it->first);
      continue;
    }
    const auto [seen, first] = unvouchedFilesSeen_.try_emplace(it->first, now);
    // The same unvouched file was noted on an earlier round. Without this, a file that never
    // yields coverage would ask for a fill on every round.
    if (!first && SameCellFile(seen->second, now)) continue;
    seen->second = now;
    // Seen first, a file the load vouched for was replaced since; one the
    // load did not vouch for is the load's own fill's to read.
    if (!first || cell.coverageFile.sizeBytes >= 0) due = true;
  }
  if (due) coverageLookDue_ = true;
  return due;
}

// Posts at most one fill for each load of the catalogue, and another when coverageLookDue_ asks
// for it. Returns whether a task was posted.
bool CellDownloads::FillCatalogCoverage() {
  if (catalog_.loadSerial() == filledLoad_ && !coverageLookDue_) return false;
  TaskManager& tasks = TaskManager::Instance();
  // Leaves both marks alone while a fill is running, so the request is taken up by a later step.
  if (tasks.HasTask(CoverageFillTask::kKind)) return false;
  // Marked as dealt with before the exits below, so that a catalogue with nothing to fill is not
  // searched again at each step.
  filledLoad_ = catalog_.loadSerial();
  coverageLookDue_ = false;
  // A catalogue holding what this program does not read is left as it is.
  if (catalog_.tail() == ChartCatalog::Tail::kUnread) return false;
  ChartFileSource& files = ChartFiles();
  std::vector<std::string> names;
  for (std::string& name : catalog_.CellsWithCoverageToRead()) {
    if (files.IsFileAvailable(name + ".vec")) names.push_back(std::move(name));
  }
  if (names.empty()) return false;
  const std::string store = SettingsStore().IsOpen() ? SettingsStore().Database().path() : std::string();
  return tasks.Post(std::make_unique<CoverageFillTask>(catalog_, catalog_.DataFolder(), store, std::move(names),
                                                       catalog_.keyContext()));
}

bool CellDownloads::QueueGlobalFiles(ChartFileSource& files) {
  for (const char* name : kGlobalFiles) {
    if (files.Download(name, ChartFileSource::kGlobalTag)) return true;
  }
  return false;
}

// Matches the boxes asked for last against the charts shown now: a chart gone is forgotten, one
// still there asks again if needed, and what then remains in current is new.
void CellDownloads::ScheduleViews(ChartFileSource& files) {
  std::map<int32_t, std::pair<ActiveChartView, RectD>> current;
  for (ActiveChartView& chart : ShownCharts()) {
    const RectD box = catalog_.ViewBox(chart.view);
    const int32_t id = chart.registryId;
    // The box and the id are taken beforehand, because the chart is moved from here.
    current.emplace(id, std::make_pair(std::move(chart), box));
  }
  for (auto it = lastViewBoxes_.begin(); it != lastViewBoxes_.end();) {
    const auto seen = current.find(it->first);
    if (seen == current.end()) {
      it = lastViewBoxes_.erase(it);
      continue;
    }
    const auto& [chart, box] = seen->second;
    // A moved view, or one whose downloads all finished, asks again: files
    // already present are not queued twice.
    if (box.NotEqual(it->second) || !files.HasDownloads(chart.registryId)) {
      QueueView(files, chart, box);
      it->second = box;
    }
    // chart and box refer into this element, so it may go only after their last use.
    current.erase(seen);
    ++it;
  }
  for (const auto& [id, seen] : current) {
    QueueView(files, seen.first, seen.second);
    lastViewBoxes_[id] = seen.second;
  }
}

// Downloads still queued for the chart's former view are withdrawn first, so that they do not hold
// up the cells now in sight.
void CellDownloads::QueueView(ChartFileSource& files, const ActiveChartView& chart, const RectD& boxM) {
  files.WithdrawQueuedDownloads(chart.registryId);
  std::vector<const CellEntry*> cells;
  catalog_.SelectCells(DisplayScale(), chart.view, boxM, cells);
  for (const CellEntry* cell : cells) {
    if (IsCellHidden(cell) || !IsCellKind(*cell)) continue;
    files.Download(cell->FileName(), chart.registryId);
  }
}

// Each step starts again from the top and ends at the first file that Download accepts;
// allCellsQueued_ is reached only by a pass in which none was accepted.
void CellDownloads::ScheduleAllCells(ChartFileSource& files) {
  // The views' cells first, then the rest of the catalogue, hidden ones too;
  // one download per step.
  std::set<const CellEntry*> considered;
  std::vector<const CellEntry*> cells;
  for (const ActiveChartView& chart : ShownCharts()) {
    catalog_.SelectCellsForView(DisplayScale(), chart.view, cells);
    for (const CellEntry* cell : cells) {
      // Not entered in considered, so the pass over the whole catalogue still fetches a hidden
      // cell.
      if (IsCellHidden(cell)) continue;
      if (IsCellKind(*cell) && files.Download(cell->FileName(), ChartFileSource::kGlobalTag)) return;
      considered.insert(cell);
    }
  }
  for (const auto& [name, cell] : catalog_.cells()) {
    if (considered.count(cell.get()) != 0 || !IsCellKind(*cell)) continue;
    if (files.Download(cell->FileName(), ChartFileSource::kGlobalTag)) return;
  }
  // ScheduleStep now skips this mode until the list changes or the mode is set anew.
  allCellsQueued_ = true;
}

bool CellDownloads::SetDownloadMode(uint8_t mode) {
  if (mode == downloadMode_) return false;
  RunDisplaySettingsChange([this, mode] {
    // With no boxes remembered, each shown view counts as new and asks for its cells again.
    lastViewBoxes_.clear();
    downloadMode_ = mode;
    allCellsQueued_ = false;
  });
  return true;
}

void CellDownloads::OnStateChanged() {
  ChartFiles().Refresh();
  const int32_t state = ChartFiles().State();
  // Only the change into the ready state asks for a repaint, not each event that arrives while
  // ready.
  if (state != lastWorkspaceState_ && state == Workspace::kStateReady) {
    if (ActiveCharts* charts = InstalledActiveCharts()) charts->RequestRepaint();
  }
  lastWorkspaceState_ = state;
}

void CellDownloads::OnFileListLoaded() {
  ChartFileSource& files = ChartFiles();
  files.Refresh();
  // A list without the catalogue leaves the loaded one in use.
  if (!files.ListsAnyFile() || !files.IsFileAvailable("cells.cat")) return;
  RunDisplaySettingsChange([this] { CatalogRepair::Load(catalog_); });
}

void CellDownloads::OnFileListCleared() {
  ChartFiles().Refresh();
  RunDisplaySettingsChange([this] { catalog_.Clear(); });
}

// Files that arrived are handled one by one; those that go are gathered and applied together,
// under a single render pause.
void CellDownloads::OnFilesChanged(const std::set<std::string>& names, bool present) {
  // Files about to go are unavailable from now on, before any store looks.
  if (present) {
    ChartFiles().Refresh();
  } else {
    ChartFiles().Forget(names);
  }
  std::vector<std::pair<std::string, int>> gone;
  for (const std::string& name : names) {
    std::string cellName;
    const int kind = ChartFileKind(name, cellName);
    if (kind == 0) continue;
    // The stores know cells by their names, the index files by file name.
    const std::string& eventName = cellName.empty() ? name : cellName;
    if (!present) {
      gone.emplace_back(eventName, kind);
      continue;
    }
    if (kind == 1) {
      RunDisplaySettingsChange([this] { CatalogRepair::Load(catalog_); });
      continue;
    }
    // When all cells are being fetched, most may lie outside the views; just a cell in a view
    // marks the display changed, so the others cause no redraw.
    const bool inView = downloadMode_ == kModeAll && !cellName.empty() && IsCellInAView(cellName);
    if (kind == 3) RunWithRenderPaused([this] { ReloadScaminTable(); });
    if (kind == 5) RunWithRenderPaused([this] { ReloadFeatureMask(); });
    if (downloadMode_ == kModeViews || inView) MarkDisplaySettingsChanged();
  }
  if (!gone.empty()) ApplyChartFileEventsPaused(gone);
}

bool CellDownloads::IsCellInAView(const std::string& cellName) const {
  std::vector<const CellEntry*> cells;
  for (const ActiveChartView& chart : ShownCharts()) {
    catalog_.SelectCellsForView(DisplayScale(), chart.view, cells);
    for (const CellEntry* cell : cells) {
      if (cell->name == cellName) return true;
    }
  }
  return false;
}

void CellDownloads::OnListRefreshed(bool changed) {
  ChartFiles().Refresh();
  // The new list may offer files the finished pass could not get, so the pass is opened again.
  if (changed) allCellsQueued_ = false;
}

void CellDownloads::ReloadScaminTable() {
  catalog_.ReloadVecIndexes(true, false);
  MarkDisplaySettingsChanged();
}

void CellDownloads::ReloadFeatureMask() {
  catalog_.ReloadVecIndexes(false, true);
  MarkDisplaySettingsChanged();
}

void CellDownloads::ApplyChartFileEvents(const std::vector<std::pair<std::string, int>>& events) {
  bool any = false;
  // The call stands before "|| any" so that each event is handled; the other way round, the first
  // change would short-circuit the rest.
  for (const auto& [name, kind] : events) any = catalog_.HandleFileEvent(kind, name) || any;
  if (any) MarkDisplaySettingsChanged();
}

void CellDownloads::ApplyChartFileEventsPaused(const std::vector<std::pair<std::string, int>>& events) {
  RunWithRenderPaused([this, &events] { ApplyChartFileEvents(events); });
}

void CellDownloads::Connect(Workspace& workspace) {
  // Drops the former connections first; connecting twice would otherwise run each handler twice
  // and lose the old ids.
  Disconnect();
  workspace_ = &workspace;
  connectionIds_[0] = workspace.stateChanged.Connect([this] { OnStateChanged(); });
  connectionIds_[1] = workspace.listLoaded.Connect([this] { OnFileListLoaded(); });
  connectionIds_[2] = workspace.listCleared.Connect([this] { OnFileListCleared(); });
  connectionIds_[3] = workspace.filesChanged.Connect(
      [this](const std::set<std::string>& names, bool present) { OnFilesChanged(names, present); });
  connectionIds_[4] = workspace.listRefreshed.Connect([this](bool changed) { OnListRefreshed(changed); });
}

// The workspace is held by a plain pointer, so this must run while it still exists. Each id goes
// back to the signal it came from, by the slots Connect filled; a second call does nothing.
void CellDownloads::Disconnect() {
  if (workspace_ == nullptr) return;
  workspace_->stateChanged.Disconnect(connectionIds_[0]);
  workspace_->listLoaded.Disconnect(connectionIds_[1]);
  workspace_->listCleared.Disconnect(connectionIds_[2]);
  workspace_->filesChanged.Disconnect(connectionIds_[3]);
  workspace_->listRefreshed.Disconnect(connectionIds_[4]);
  workspace_ = nullptr;
}

void ScheduleCellDownloads() {
  CellDownloads& downloads = CellDownloads::Instance();
  downloads.ScheduleStep();
  downloads.FillCatalogCoverage();
}

bool SetDownloadMode(uint8_t mode) { return CellDownloads::Instance().SetDownloadMode(mode); }

}  // namespace Velmar
