/*
 * Passes the workspace's file changes on to the callbacks registered by file name, then reports
 * chart download progress. Connect ties OnFilesChanged to the signal and remembers the workspace,
 * which the cell count then asks. All state sits in one registry without a lock, so registering
 * must not overlap with a signal being handled.
 */
#include "nav/file_callbacks.h"

#include "chart/cell_downloads.h"
#include "chart/chart_catalog.h"
#include "net/workspace.h"

namespace Velmar::Callbacks {

namespace {

struct Registry {
  std::map<std::string, std::pair<FileCallback, FileCallback>> entries;  // name -> (removal, arrival)
  ProgressCallback progress;
  Workspace* workspace = nullptr;  // the connected one; Instance() when none
};

// Built on first use, so it exists whenever a caller registers.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

Workspace& CountingWorkspace() {
  Workspace* ws = TheRegistry().workspace;
  return ws != nullptr ? *ws : Workspace::Instance();
}

}  // namespace

void Register(const std::string& name, const FileCallback& removal, const FileCallback& arrival) {
  TheRegistry().entries[name] = {removal, arrival};
}

void SetDefault(ProgressCallback callback) { TheRegistry().progress = std::move(callback); }

// The connected workspace stays, so signals still arrive but find nothing to call.
void Reset() {
  TheRegistry().entries.clear();
  TheRegistry().progress = nullptr;
}

void OnFilesChanged(const std::set<std::string>& names, bool arrived) {
  Registry& registry = TheRegistry();
  for (const std::string& name : names) {
    const auto it = registry.entries.find(name);
    if (it == registry.entries.end()) continue;
    const FileCallback& call = arrived ? it->second.second : it->second.first;
    if (call) call();
  }
  if (!arrived || CellDownloads::Instance().downloadMode() != CellDownloads::kModeAll) return;
  const auto [available, total] = CountCellsOnDisk(ChartCatalog::Instance().cells(), CountingWorkspace());
  if (registry.progress) registry.progress(available, total);
}

int32_t Connect(Workspace& workspace) {
  TheRegistry().workspace = &workspace;
  return workspace.filesChanged.Connect(
      [](const std::set<std::string>& names, bool arrived) { OnFilesChanged(names, arrived); });
}

void Disconnect(Workspace& workspace, int32_t id) {
  workspace.filesChanged.Disconnect(id);
  // Disconnecting an earlier workspace leaves a later one in place for the count.
  if (TheRegistry().workspace == &workspace) TheRegistry().workspace = nullptr;
}

std::pair<int, int> CountCellsOnDisk(const std::map<std::string, std::unique_ptr<CellEntry>>& cells,
                                     const Workspace& workspace) {
  int available = 0;
  for (const auto& [name, entry] : cells) {
    if (entry == nullptr) continue;
    // Another kind has no file to look for but still counts in the total: kinds 0, 1 and 2 with
    // both files on disk give {2, 3}.
    const char* extension = entry->dataKind == 0 ? ".vec" : entry->dataKind == 1 ? ".vde" : nullptr;
    if (extension != nullptr && workspace.IsFileAvailable(entry->name + extension)) ++available;
  }
  return {available, static_cast<int>(cells.size())};
}

}  // namespace Velmar::Callbacks
