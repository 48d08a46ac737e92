#pragma once

#include <functional>

namespace Velmar {

// The program's end when the display goes away under it: the X server ended
// (a remote session dropped, a desktop logged out) and the window system's
// library found its connection broken. That library allows no return from
// there: the handler ends the program itself (std::exit once it has stopped
// what runs and kept what must be kept) and calls nothing of the window
// system on the way, which would fail the same way. A handler that returns
// ends the program at once with status 1. Without one, the window system's
// own report and end stand. UI thread only; an empty handler removes it.
void SetDisplayLostHandler(std::function<void()> handler);

// Installs the watch over the connections to the display, once; the video
// start-up (StartVideo) calls it before any connection is made.
void WatchDisplayConnections();

}  // namespace Velmar
