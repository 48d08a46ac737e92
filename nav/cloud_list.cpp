#include "nav/cloud_list.h"

#include "net/storage_file_list.h"
#include "net/workspace.h"

namespace Velmar {

bool LoadCloudList(Workspace& workspace, const char* name, bool loaded, const std::function<void()>& load) {
  StorageFile entry;
  if (!workspace.GetFile(name, entry)) return false;
  // Refused while the file or the service is left alone after a failure.
  if (entry.state == StorageFile::kNotLocal) workspace.Download(name, 0);
  if (loaded || !workspace.IsFileAvailable(name)) return false;
  load();
  return true;
}

}  // namespace Velmar
