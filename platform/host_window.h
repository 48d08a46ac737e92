#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window_event.h"

struct SDL_Window;

namespace Velmar {

class PixelBitmap;

// The program's host window on the desktop: a resizable top-level window
// whose client area a window canvas draws into and presents.
class HostWindow {
 public:
  // Returns a shown window of width x height client pixels with the title;
  // null when there is no display or the window cannot be made.
  static std::unique_ptr<HostWindow> Open(std::string_view titleUtf8, int width, int height);

  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void GetClientSize(int& width, int& height) const;

  // Handles the pending window events; false once the user asked to close.
  // (For drawing loops that take no input.)
  bool PumpEvents();

  // Waits at most timeoutMs (0: not at all) for the next event of this window
  // and turns it into a record; false when none came in time. Events of other
  // windows come back as kNone.
  bool NextEvent(WindowEvent& out, int timeoutMs);
  bool CloseRequested() const { return closeRequested_; }

  // Text input for the edit field: while on, typed text and the input
  // method's composition arrive as events, and the input method places its
  // candidates by the rectangle (window pixels).
  void StartTextInput(float x, float y, float width, float height);
  void StopTextInput();
  // Keeps mouse events coming while a button is held outside the window.
  void CaptureMouse(bool on);
  void TakeFocus();
  // Places the window's outer frame at (x, y) with a client area of width x
  // height pixels, with or without a border and title bar.
  void SetPlacement(int x, int y, int width, int height, bool bordered);
  // Shows the window restored if minimised, maximised and in front.
  void RaiseMaximised();
  // Shows the window minimised (iconified).
  void Minimise();
  // The backend's window id, for events made up by tests.
  uint32_t Id() const;

  // The desktop clipboard, UTF-8 text; empty when it holds none.
  static std::string ClipboardText();
  static bool SetClipboardText(const std::string& utf8);

  // Returns a copy of the client area as last presented (opaque), for checks
  // and screenshots; null when there is none.
  std::shared_ptr<PixelBitmap> CapturePresented() const;

  // The backend window; for the drawing backend only.
  SDL_Window* Native() const { return window_; }

 private:
  HostWindow() = default;
  SDL_Window* window_ = nullptr;
  bool closeRequested_ = false;
};

// Whether a key is held, by virtual-key number (Control, Shift and Alt as
// the backend knows them). Tests install their own answer; null restores it.
bool IsVirtualKeyDown(uint32_t virtualKey);
void SetKeyStateForTesting(std::function<bool(uint32_t virtualKey)> state);

}  // namespace Velmar
