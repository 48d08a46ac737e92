#pragma once

// Drives another program's window on an X server as a user would: pointer
// clicks and typed text through the server's XTEST extension, and pictures
// of the whole screen. Typed characters (Chinese text too) are put on spare
// key codes, one code per character, as an input method would hand them
// over. The XTEST library is opened at run time; ok() is false without it or
// without a display. Test thread only.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/text_util.h"
#include "platform/pixel_bitmap.h"
#include "s52/image.h"

// Last: the X headers define short macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Velmar::test {

class XTestInput {
 public:
  XTestInput() {
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xtst_) return;
    button_ = reinterpret_cast<ButtonFn>(dlsym(xtst_, "XTestFakeButtonEvent"));
    motion_ = reinterpret_cast<MotionFn>(dlsym(xtst_, "XTestFakeMotionEvent"));
    key_ = reinterpret_cast<KeyFn>(dlsym(xtst_, "XTestFakeKeyEvent"));
    if (!button_ || !motion_ || !key_) return;
    display_ = XOpenDisplay(nullptr);
  }
  ~XTestInput() {
    if (display_) {
      // The spare codes get their empty map back.
      for (const auto& [c, code] : codes_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display_, code, 1, &none, 1);
      }
      XSync(display_, False);
      XCloseDisplay(display_);
    }
    if (xtst_) dlclose(xtst_);
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  bool ok() const { return display_ != nullptr; }

  // A left click at screen pixels, held briefly as a finger would. The
  // pauses pace the input: the program sees the pointer arrive, then a press
  // of some length; they wait for nothing.
  void Click(int x, int y) {
    motion_(display_, -1, x, y, CurrentTime);
    Settle(80);
    button_(display_, 1, True, CurrentTime);
    Settle(80);
    button_(display_, 1, False, CurrentTime);
    Settle(150);
  }

  // Drags with the left button held from one screen pixel to another, in
  // steps as a hand moves, then lets go.
  void Drag(int fromX, int fromY, int toX, int toY) {
    motion_(display_, -1, fromX, fromY, CurrentTime);
    Settle(80);
    button_(display_, 1, True, CurrentTime);
    Settle(80);
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
      motion_(display_, -1, fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps, CurrentTime);
      Settle(30);
    }
    button_(display_, 1, False, CurrentTime);
    Settle(150);
  }

  // Turns the wheel at screen pixels by notches: away from the user (up,
  // button 4) when positive, towards (button 5) when negative, one notch
  // after another as a hand turns it.
  void Wheel(int x, int y, int notches) {
    motion_(display_, -1, x, y, CurrentTime);
    Settle(80);
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
      button_(display_, button, True, CurrentTime);
      button_(display_, button, False, CurrentTime);
      Settle(60);
    }
  }

  // Presses and releases the key of that key symbol (XK_Return and the
  // like), then pauses as a typist would between keys.
  void Press(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) return;
    key_(display_, code, True, CurrentTime);
    key_(display_, code, False, CurrentTime);
    Settle(60);
  }

  // Types the UTF-8 text one character at a time, each on a spare key code
  // of its own that keeps its character until this object ends. A program
  // reads the keyboard map when it handles the key, which on a loaded
  // machine may be long after the press: a code that took the next character
  // meanwhile would give that one instead. Only beyond the spare codes (19
  // on Xvfb) is one taken over, after a pause for the program to read it.
  void Type(std::string_view utf8) {
    for (const char16_t c : ToWide(std::string(utf8))) {
      const KeyCode code = CodeFor(c);
      if (code == 0) return;
      key_(display_, code, True, CurrentTime);
      key_(display_, code, False, CurrentTime);
      Settle(60);
    }
  }

  // The screen rectangle of the shown top-level window titled titleUtf8
  // (_NET_WM_NAME); false while there is none.
  bool FindWindow(std::string_view titleUtf8, int& x, int& y, int& width, int& height) {
    ::Window root = XDefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], name, 0, 256, False, utf8, &type, &format, &items, &after, &data) !=
              Success ||
          !data) {
        continue;
      }
      found = std::string_view(reinterpret_cast<const char*>(data), items) == titleUtf8;
      XFree(data);
      ::Window child = 0;
      if (found) {
        XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
        width = a.width;
        height = a.height;
      }
    }
    if (children) XFree(children);
    return found;
  }

  // The whole screen as an opaque picture; false when it cannot be read.
  bool Shot(Image& out) {
    const ::Window root = XDefaultRootWindow(display_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, root, &a)) return false;
    XImage* shot = XGetImage(display_, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!shot) return false;
    bool made = shot->bits_per_pixel == 32 && out.Create(a.width, a.height);
    if (made) {
      PixelBitmap& b = *out.bitmap;
      b.BeginAccess();
      for (int y = 0; y < a.height; ++y) {
        uint8_t* row = b.Data() + size_t(y) * size_t(b.Stride());
        std::memcpy(row, shot->data + size_t(y) * size_t(shot->bytes_per_line), size_t(a.width) * 4);
        for (int x = 0; x < a.width; ++x) row[4 * x + 3] = 0xFF;
      }
      b.EndAccess();
    }
    XDestroyImage(shot);
    return made;
  }

 private:
  using ButtonFn = int (*)(::Display*, unsigned, Bool, unsigned long);
  using MotionFn = int (*)(::Display*, int, int, int, unsigned long);
  using KeyFn = int (*)(::Display*, unsigned, Bool, unsigned long);

  void Settle(int ms) {
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // The key code that types c: a spare code (one without symbols) given c
  // on first use; 0 when the server has none.
  KeyCode CodeFor(char16_t c) {
    for (const auto& [typed, code] : codes_) {
      if (typed == c) return code;
    }
    if (spares_.empty() && codes_.empty()) FindSpareCodes();
    KeyCode code = 0;
    if (!spares_.empty()) {
      code = spares_.back();
      spares_.pop_back();
    } else if (!codes_.empty()) {
      // All taken: the oldest goes over, once the program has had time to
      // read its character (a guess; tests stay below the spare codes).
      code = codes_.front().second;
      codes_.erase(codes_.begin());
      Settle(500);
    }
    if (code == 0) return 0;
    KeySym symbols[2] = {0x01000000UL | KeySym(c), 0x01000000UL | KeySym(c)};
    XChangeKeyboardMapping(display_, code, 2, symbols, 1);
    XSync(display_, False);
    codes_.emplace_back(c, code);
    return code;
  }

  void FindSpareCodes() {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display_, &low, &high);
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &perCode);
    if (!map) return;
    for (int code = high; code >= low; --code) {
      const KeySym* syms = map + size_t(code - low) * size_t(perCode);
      if (std::all_of(syms, syms + perCode, [](KeySym k) { return k == NoSymbol; })) {
        spares_.push_back(KeyCode(code));
      }
    }
    XFree(map);
  }

  void* xtst_ = nullptr;
  ButtonFn button_ = nullptr;
  MotionFn motion_ = nullptr;
  KeyFn key_ = nullptr;
  ::Display* display_ = nullptr;
  std::vector<KeyCode> spares_;                      // not given out yet, lowest last
  std::vector<std::pair<char16_t, KeyCode>> codes_;  // given out, oldest first
};

}  // namespace Velmar::test
