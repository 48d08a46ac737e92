#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/async_task.h"
#include "net/raw_http.h"
#include "net/storage_requests.h"

namespace Velmar {

class Workspace;

// Downloads one listed file of the storage space into the data folder on a
// worker and hands the outcome to the workspace on the UI thread. Kind 4, at
// most four at once; the tag names the requester.
class StorageFetchTask : public AsyncTask {
 public:
  static constexpr int32_t kKind = 4;

  // REQUIRES: workspace outlives the task.
  StorageFetchTask(Workspace& workspace, int32_t tag, std::string spaceName, std::string fileName, uint64_t fileHash);

  int32_t Kind() const override { return kKind; }
  uint32_t MaxConcurrent() const override { return 4; }
  // Returns true for a task of the same kind downloading the same file name,
  // ASCII case ignored.
  bool SameAs(const AsyncTask* other) const override;
  void Cancel() override {
    cancelled_.store(true);
    http_.cancel.store(true);
  }
  // Only the task manager's cancel counts: the request also stops itself on
  // a refused frame or a failed write, and that outcome is completed.
  bool IsCancelled() const override { return cancelled_.load(); }
  void Run() override;
  // Marks the file present in the workspace, or deletes the download when the
  // workspace no longer wants it.
  void Complete() override;

  const std::string& fileName() const { return fileName_; }

 private:
  Workspace& workspace_;
  RawHttp http_;
  std::atomic<bool> cancelled_{false};
  const std::string spaceName_;
  const std::string fileName_;
  const uint64_t fileHash_;
  // Written by Run, read by Complete once Run has returned.
  int32_t result_ = kStorageNoReply;
};

}  // namespace Velmar
