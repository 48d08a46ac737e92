#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/async_task.h"
#include "net/raw_http.h"
#include "net/storage_requests.h"

namespace Velmar {

class Workspace;

// Fetches the storage space's file list on a worker and hands the result to
// the workspace on the UI thread. Kind 3, started at once; the workspace posts
// at most one at a time.
class StorageListTask : public AsyncTask {
 public:
  static constexpr int32_t kKind = 3;

  // REQUIRES: workspace outlives the task.
  StorageListTask(Workspace& workspace, std::string spaceName);

  int32_t Kind() const override { return kKind; }
  uint32_t MaxConcurrent() const override { return 0; }
  void Cancel() override { http_.cancel.store(true); }
  bool IsCancelled() const override { return http_.cancel.load(); }
  void Run() override;
  // Applies the list to the workspace (merge, store, signals).
  void Complete() override;

  const std::string& spaceName() const { return spaceName_; }

 private:
  Workspace& workspace_;
  RawHttp http_;
  const std::string spaceName_;
  // Written by Run, read by Complete once Run has returned.
  std::vector<StorageListedEntry> files_;
  int32_t result_ = kStorageNoReply;
};

}  // namespace Velmar
