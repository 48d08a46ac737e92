/*
 * Answers the chart's questions about stored files by asking the workspace and the task manager,
 * except for availability, which comes from a locked set of name keys. Refresh replaces that set,
 * Forget trims it, and lookups search it, so all of them must turn names into keys through
 * StorageNameKey. ChartFiles picks the source that callers get: the installed one, or a default
 * built on demand.
 */
#include "chart/chart_file_source.h"

#include <atomic>
#include <utility>

#include "net/task_manager.h"
#include "net/workspace.h"

namespace Velmar {

namespace {
std::atomic<ChartFileSource*> g_installedSource{nullptr};
}  // namespace

WorkspaceFileSource::WorkspaceFileSource(Workspace& workspace, TaskManager& tasks)
    : workspace_(workspace), tasks_(tasks) {
  Refresh();
}

bool WorkspaceFileSource::IsFileAvailable(std::string_view name) const {
  const std::string key = StorageNameKey(name);
  MutexLock lock(mutex_);
  return available_.count(key) != 0;
}

void WorkspaceFileSource::Refresh() {
  std::set<std::string> available;
  for (const StorageFile& file : workspace_.files()) {
    if (workspace_.IsFileAvailable(file.name)) available.insert(StorageNameKey(file.name));
  }
  // The set is filled before the lock is taken, so a lookup from another thread waits only for the
  // move and sees either the old snapshot or the complete new one.
  MutexLock lock(mutex_);
  available_ = std::move(available);
}

void WorkspaceFileSource::Forget(const std::set<std::string>& names) {
  MutexLock lock(mutex_);
  for (const std::string& name : names) available_.erase(StorageNameKey(name));
}

bool WorkspaceFileSource::Download(std::string_view name, int32_t tag) { return workspace_.Download(name, tag); }

int32_t WorkspaceFileSource::State() const { return workspace_.state(); }

bool WorkspaceFileSource::ListsAnyFile() const { return !workspace_.files().empty(); }

bool WorkspaceFileSource::RefreshingList() const { return workspace_.refreshWanted(); }

bool WorkspaceFileSource::HoldingOff() const { return workspace_.HoldingOff(); }

bool WorkspaceFileSource::HasDownloads(int32_t tag) { return tasks_.HasTask(kDownloadKind, tag); }

void WorkspaceFileSource::WithdrawQueuedDownloads(int32_t tag) { tasks_.Cancel(kDownloadKind, true, tag); }

ChartFileSource& ChartFiles() {
  if (ChartFileSource* installed = g_installedSource.load()) return *installed;
  // Built by the first call that finds no installed source; later calls reuse it with its
  // snapshot.
  static WorkspaceFileSource source(Workspace::Instance(), TaskManager::Instance());
  return source;
}

void SetChartFileSource(ChartFileSource* source) { g_installedSource.store(source); }

}  // namespace Velmar
