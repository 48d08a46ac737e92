/*
 * Fetches a storage space's file list and looks at the local copies it may replace, then passes
 * both to the workspace. Run fills the result members and Complete reads them without a lock, so
 * Complete must come after Run has returned.
 */
#include "net/storage_list_task.h"

#include "core/engine_state.h"
#include "net/storage_file_list.h"
#include "net/workspace.h"

namespace Velmar {

StorageListTask::StorageListTask(Workspace& workspace, std::string spaceName, HeldVersions held)
    : workspace_(workspace),
      http_(kStorageRequestTimeoutS),
      spaceName_(std::move(spaceName)),
      service_(CurrentStorageService()),
      held_(std::move(held)) {}

void StorageListTask::Run() {
  result_ = StorageListFiles(http_, spaceName_, &files_, EngineDeviceId(), service_);
  if (result_ == kStorageOk) CheckLocalCopies();
}

void StorageListTask::CheckLocalCopies() {
  for (const StorageListedEntry& e : files_) {
    if (http_.cancel.load()) return;  // given up: nothing applies the list
    std::string key = StorageNameKey(e.name);
    // Names that differ only in case share a key, so the first one listed settles the copy's
    // state.
    if (local_.count(key) != 0) continue;
    const auto held = held_.find(key);
    if (held != held_.end() &&
        (held->second.kept || (held->second.fileHash == e.fileHash && held->second.checkValue == e.checkValue))) {
      continue;
    }
    const std::string path = StorageLocalPath(e.name);
    if (path.empty()) continue;
    // A copy that changed while it was read tells nothing: no stamp.
    const std::string stamp = LocalCopyStamp(path);
    const LocalCopy copy = CheckLocalCopy(path, e.fileHash);
    // A missing file has an empty stamp both times, so it is recorded too. This must precede the
    // next line, which moves key away.
    if (LocalCopyStamp(path) == stamp) stamps_.emplace(key, stamp);
    local_.emplace(std::move(key), copy);
  }
}

void StorageListTask::Complete() {
  workspace_.ApplyListResult(spaceName_, result_, files_, local_, service_.switches, stamps_);
}

}  // namespace Velmar
