// Gives window tests a real X display: the desktop's when DISPLAY is set,
// otherwise an Xvfb server started once for this test process and stopped at
// its exit. SDL is told to use it through SDL_VIDEODRIVER=x11.
#pragma once

#include <string>

namespace Velmar::testdata {

// Returns true with a display ready for SDL; false (with `why`) when no X
// server can be had, e.g. Xvfb is not installed: the caller skips its test.
bool UseTestDisplay(std::string* why);

}  // namespace Velmar::testdata
