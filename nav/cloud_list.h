#pragma once

#include <functional>

namespace Velmar {

class Workspace;

// The step the stores of the cloud's list files take on every tick: when the
// workspace lists the file waiting for download (none on disk, or an older
// copy that serves meanwhile), queues its download (tag 0); when the store
// is not loaded and a local copy is there, runs load and returns true.
// False otherwise: unlisted, loaded, or nothing on disk yet.
bool LoadCloudList(Workspace& workspace, const char* name, bool loaded, const std::function<void()>& load);

}  // namespace Velmar
