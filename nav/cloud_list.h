#pragma once

#include <functional>

namespace Velmar {

class Workspace;

// The step the stores of the cloud's list files take until their file is on
// disk: when the workspace lists the file with a local copy, runs load and
// returns true; when it is listed without one, queues its download (tag 0)
// and returns false; unlisted, false.
bool LoadCloudList(Workspace& workspace, const char* name, const std::function<void()>& load);

}  // namespace Velmar
