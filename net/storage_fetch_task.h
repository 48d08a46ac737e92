#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/pending_file.h"
#include "net/async_task.h"
#include "net/raw_http.h"
#include "net/storage_requests.h"

namespace Velmar {

class Workspace;

// Downloads one listed file of the storage space on a worker from the
// storage service in use when it is made, and hands the outcome to the
// workspace on the UI thread, which moves the checked content over the local
// copy when that service is still in use and it still wants that version.
// Kind 4, at most four at once; the tag names the requester. The content is
// the workspace's once completed (it may wait there for the store);
// content never completed is deleted with the task.
class StorageFetchTask : public AsyncTask {
 public:
  static constexpr int32_t kKind = 4;

  // REQUIRES: workspace outlives the task; made on the UI thread.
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
  // Hands the outcome and the checked content to the workspace.
  void Complete() override;

  const std::string& fileName() const { return fileName_; }
  // The storage service asked: the one in use when the task was made.
  const StorageServiceInUse& service() const { return service_; }

 private:
  Workspace& workspace_;
  RawHttp http_;
  std::atomic<bool> cancelled_{false};
  const std::string spaceName_;
  const std::string fileName_;
  const uint64_t fileHash_;
  const StorageServiceInUse service_;
  // Written by Run, read by Complete once Run has returned.
  int32_t result_ = kStorageNoReply;
  std::string localWhy_;  // on 14: what failed here
  std::unique_ptr<PendingFile> content_ = std::make_unique<PendingFile>();
};

}  // namespace Velmar
