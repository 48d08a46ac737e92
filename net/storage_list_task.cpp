#include "net/storage_list_task.h"

#include "core/engine_state.h"
#include "net/workspace.h"

namespace Velmar {

StorageListTask::StorageListTask(Workspace& workspace, std::string spaceName)
    : workspace_(workspace), http_(kStorageRequestTimeoutS), spaceName_(std::move(spaceName)) {}

void StorageListTask::Run() { result_ = StorageListFiles(http_, spaceName_, &files_, EngineDeviceId()); }

void StorageListTask::Complete() { workspace_.ApplyListResult(spaceName_, result_, files_); }

}  // namespace Velmar
