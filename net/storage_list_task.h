#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/async_task.h"
#include "net/raw_http.h"
#include "net/storage_requests.h"

namespace Velmar {

class Workspace;

// Fetches the storage space's file list on a worker from the storage service
// in use when it is made, and hands the result to the workspace on the UI
// thread, which applies it only while that service is still in use. Kind 3,
// started at once; the workspace posts at most one at a time, but for one
// cancelled when the service was switched. Each file the list brings anew or in another version
// than the workspace held when the task was made has its local copy compared
// with the listed hash on the worker, so that the merge can tell a copy that
// is the listed version already from one to replace.
class StorageListTask : public AsyncTask {
 public:
  static constexpr int32_t kKind = 3;
  // A file the workspace holds whose local copy needs no look while it is
  // listed in this version (file hash, check value), or, kept, whatever is
  // listed.
  struct HeldFile {
    uint64_t fileHash = 0;
    int32_t checkValue = 0;
    bool kept = false;
  };
  // Upper-cased name -> what is held.
  using HeldVersions = std::map<std::string, HeldFile>;

  // REQUIRES: workspace outlives the task; made on the UI thread.
  StorageListTask(Workspace& workspace, std::string spaceName, HeldVersions held = {});

  int32_t Kind() const override { return kKind; }
  uint32_t MaxConcurrent() const override { return 0; }
  void Cancel() override { http_.cancel.store(true); }
  bool IsCancelled() const override { return http_.cancel.load(); }
  void Run() override;
  // Applies the list to the workspace (merge, store, signals).
  void Complete() override;

  const std::string& spaceName() const { return spaceName_; }
  // The storage service asked: the one in use when the task was made.
  const StorageServiceInUse& service() const { return service_; }

 private:
  // Compares the local copies of the listed files not held in their listed
  // version; stops when the task is cancelled.
  void CheckLocalCopies();

  Workspace& workspace_;
  RawHttp http_;
  const std::string spaceName_;
  const StorageServiceInUse service_;
  const HeldVersions held_;
  // Written by Run, read by Complete once Run has returned.
  std::vector<StorageListedEntry> files_;
  LocalCopies local_;
  LocalStamps stamps_;  // of the copies looked at, taken before each look
  int32_t result_ = kStorageNoReply;
};

}  // namespace Velmar
