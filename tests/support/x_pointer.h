#pragma once

// Clicks on the X server named by DISPLAY, as a user's pointer would, through
// the server's XTEST extension. The client libraries are loaded when the test
// runs (the machines that run these tests carry them without their headers),
// so a missing library only makes ok() false.

#include <dlfcn.h>

namespace Velmar::test {

class XPointer {
 public:
  XPointer() {
    x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_ || !xtst_) return;
    open_ = reinterpret_cast<OpenFn>(dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<CloseFn>(dlsym(x11_, "XCloseDisplay"));
    sync_ = reinterpret_cast<SyncFn>(dlsym(x11_, "XSync"));
    motion_ = reinterpret_cast<MotionFn>(dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<ButtonFn>(dlsym(xtst_, "XTestFakeButtonEvent"));
    if (open_ && close_ && sync_ && motion_ && button_) display_ = open_(nullptr);
  }
  ~XPointer() {
    if (display_) close_(display_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Moves the pointer to the screen point and clicks the left button, each
  // step kMs after the one before (the server waits, so that the program sees
  // the pointer arrive before the press, as with a hand); false when the
  // server did not take the events.
  bool Click(int x, int y) {
    if (!display_) return false;
    constexpr unsigned long kMs = 80;
    const bool sent = motion_(display_, -1, x, y, 0) && button_(display_, 1, 1, kMs) && button_(display_, 1, 0, kMs);
    sync_(display_, 0);
    return sent;
  }

 private:
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  using SyncFn = int (*)(void*, int);
  using MotionFn = int (*)(void*, int, int, int, unsigned long);
  using ButtonFn = int (*)(void*, unsigned int, int, unsigned long);

  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  SyncFn sync_ = nullptr;
  MotionFn motion_ = nullptr;
  ButtonFn button_ = nullptr;
};

}  // namespace Velmar::test
