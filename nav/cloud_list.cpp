#include "nav/cloud_list.h"

#include "net/storage_file_list.h"
#include "net/workspace.h"

namespace Velmar {

bool LoadCloudList(Workspace& workspace, const char* name, const std::function<void()>& load) {
  StorageFile entry;
  if (!workspace.GetFile(name, entry)) return false;
  if (entry.state >= StorageFile::kCurrent && entry.state <= StorageFile::kKeptUnlisted) {
    load();
    return true;
  }
  if (entry.state == StorageFile::kNotLocal) workspace.Download(name, 0);
  return false;
}

}  // namespace Velmar
