#pragma once

#include <memory>
#include <string_view>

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
  bool PumpEvents();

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

}  // namespace Velmar
