#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/mutex.h"

namespace Velmar {

class TaskManager;
class Workspace;

// What the chart cells need of the user's storage space and its download
// tasks: whether a file's local copy is present, queuing a download under a
// tag, the workspace's state, and the download tasks of a tag. The program
// uses the one over the process-wide workspace and task manager; tests
// install their own.
class ChartFileSource {
 public:
  // The download task kind and the tag of the global files and the all-cells
  // mode; a view's downloads carry its registry id (10001 or more).
  static constexpr int32_t kDownloadKind = 4;
  static constexpr int32_t kGlobalTag = 10000;

  virtual ~ChartFileSource() = default;

  // True when the file is listed with a local copy present.
  virtual bool IsFileAvailable(std::string_view name) const = 0;
  // Queues a download; true when one was queued.
  virtual bool Download(std::string_view name, int32_t tag) = 0;
  // The workspace state (2 ready).
  virtual int32_t State() const = 0;
  // True when the workspace lists any file.
  virtual bool ListsAnyFile() const = 0;
  // True while a refresh of the file list is wanted.
  virtual bool RefreshingList() const = 0;
  // True while the storage service failed last and is left alone for a
  // while: nothing should be queued until then.
  virtual bool HoldingOff() const { return false; }
  // True when a download task with the tag is pending or running.
  virtual bool HasDownloads(int32_t tag) = 0;
  // Withdraws the queued (not running) download tasks of the tag.
  virtual void WithdrawQueuedDownloads(int32_t tag) = 0;
  // The workspace signalled a change of its files: take it in. UI thread.
  virtual void Refresh() {}
  // These files are about to go: no longer available. UI thread.
  virtual void Forget(const std::set<std::string>& names) {}
};

// The source over a workspace and its task manager. The workspace is a UI
// thread object without a lock, while cells are opened on the render thread
// too: availability is answered from a snapshot of the present files that
// Refresh and Forget keep under a lock (the cell-download handlers call them
// on every workspace signal before they act).
class WorkspaceFileSource : public ChartFileSource {
 public:
  // Takes the first snapshot.
  WorkspaceFileSource(Workspace& workspace, TaskManager& tasks);

  bool IsFileAvailable(std::string_view name) const override;
  bool Download(std::string_view name, int32_t tag) override;
  int32_t State() const override;
  bool ListsAnyFile() const override;
  bool RefreshingList() const override;
  bool HoldingOff() const override;
  bool HasDownloads(int32_t tag) override;
  void WithdrawQueuedDownloads(int32_t tag) override;
  void Refresh() override;
  void Forget(const std::set<std::string>& names) override;

 private:
  Workspace& workspace_;
  TaskManager& tasks_;
  mutable Mutex mutex_;
  std::set<std::string> available_ GUARDED_BY(mutex_);  // storage name keys (upper case)
};

// Returns the installed source, or the one over the process-wide workspace
// and task manager.
ChartFileSource& ChartFiles();
// Installs a source (it must outlive its use); null puts the default back.
void SetChartFileSource(ChartFileSource* source);

}  // namespace Velmar
