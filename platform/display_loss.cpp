#include "platform/display_loss.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

// Last: the X headers define short macros (None, Bool, Status).
#include <X11/Xlib.h>

namespace Velmar {
namespace {

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

XIOErrorHandler gPrevious = nullptr;
std::atomic<bool> gEnding{false};

// Xlib calls this on the thread whose request found the connection broken
// (the UI thread: no other thread calls the window system), and ends the
// process itself when it returns; SDL installs no handler of its own.
int OnConnectionBroken(Display* display) {
  if (!Handler()) return gPrevious ? gPrevious(display) : 0;
  // The end itself reached the display again: nothing more can be done.
  if (gEnding.exchange(true)) _exit(1);
  Handler()();
  _exit(1);
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> handler) { Handler() = std::move(handler); }

void WatchDisplayConnections() {
  static std::once_flag once;
  std::call_once(once, [] { gPrevious = XSetIOErrorHandler(OnConnectionBroken); });
}

}  // namespace Velmar
