/*
 * Runs a storage download as an async task in two steps: Run performs the request and leaves the
 * result, the local reason and the content in the task, then Complete passes them to the
 * workspace. The service is copied at construction, so a later change of service does not redirect
 * the request.
 */
#include "net/storage_fetch_task.h"

#include <utility>

#include "core/engine_state.h"
#include "net/storage_file_list.h"
#include "net/workspace.h"

namespace Velmar {

StorageFetchTask::StorageFetchTask(Workspace& workspace, int32_t tagValue, std::string spaceName, std::string fileName,
                                   uint64_t fileHash)
    : workspace_(workspace),
      http_(kStorageRequestTimeoutS),
      spaceName_(std::move(spaceName)),
      fileName_(std::move(fileName)),
      fileHash_(fileHash),
      service_(CurrentStorageService()) {
  tag = tagValue;
}

bool StorageFetchTask::SameAs(const AsyncTask* other) const {
  // Space and hash are left out of the comparison, so another version of a file already being
  // fetched counts as the same task.
  if (other == nullptr || other->Kind() != Kind()) return false;
  const auto* fetch = dynamic_cast<const StorageFetchTask*>(other);
  return fetch != nullptr && StorageNameKey(fetch->fileName_) == StorageNameKey(fileName_);
}

void StorageFetchTask::Run() {
  const std::string path = StorageLocalPath(fileName_);
  // An unsafe name has no local path; the request refuses it without sending.
  result_ = StorageDownloadContent(http_, spaceName_, fileName_, fileHash_, path, *content_, EngineDeviceId(), service_,
                                   &localWhy_);
}

void StorageFetchTask::Complete() {
  workspace_.ApplyDownloadResult(spaceName_, fileName_, fileHash_, result_, std::move(content_), service_.switches,
                                 localWhy_);
}

}  // namespace Velmar
