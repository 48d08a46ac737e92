#pragma once

// Clicks and keys on the X server named by DISPLAY, as a user's pointer and
// keyboard would, through the server's XTEST extension. The client libraries are loaded when the test
// runs (the machines that run these tests carry them without their headers),
// so a missing library only makes ok() false.

#include <dlfcn.h>

#include <string_view>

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
    keycode_ = reinterpret_cast<KeycodeFn>(dlsym(x11_, "XKeysymToKeycode"));
    key_ = reinterpret_cast<KeyFn>(dlsym(xtst_, "XTestFakeKeyEvent"));
    if (open_ && close_ && sync_ && motion_ && button_ && keycode_ && key_) display_ = open_(nullptr);
  }
  ~XPointer() {
    if (display_) close_(display_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  bool ok() const { return display_ != nullptr; }

  // X key symbols of the keys the tests press besides printable ASCII.
  static constexpr unsigned long kEnd = 0xff57;
  static constexpr unsigned long kBackSpace = 0xff08;

  // Presses and releases the key of the symbol (printable ASCII is its own
  // symbol); false when the keyboard has no such key.
  bool Key(unsigned long keysym) {
    if (!display_) return false;
    const unsigned char code = keycode_(display_, keysym);
    constexpr unsigned long kMs = 30;
    const bool sent = code != 0 && key_(display_, code, 1, kMs) && key_(display_, code, 0, kMs);
    sync_(display_, 0);
    return sent;
  }
  // Types digits, '.', '-' and other unshifted ASCII, one key each.
  bool Type(std::string_view text) {
    for (const char c : text) {
      if (!Key(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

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
  using KeycodeFn = unsigned char (*)(void*, unsigned long);
  using KeyFn = int (*)(void*, unsigned int, int, unsigned long);

  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  SyncFn sync_ = nullptr;
  MotionFn motion_ = nullptr;
  ButtonFn button_ = nullptr;
  KeycodeFn keycode_ = nullptr;
  KeyFn key_ = nullptr;
};

}  // namespace Velmar::test
