#include "platform/host_window.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "platform/pixel_bitmap.h"

namespace Velmar {

namespace {

// True when the video driver shows nothing on a screen: without a display SDL
// falls back to its off-screen drivers, and a window there is one nobody sees.
// They count only when asked for by name (SDL_VIDEODRIVER), as tests do.
bool InvisibleDriverNotAskedFor() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return true;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked == nullptr || std::strstr(asked, driver) == nullptr;
}

}  // namespace

std::unique_ptr<HostWindow> HostWindow::Open(std::string_view titleUtf8, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  if (InvisibleDriverNotAskedFor()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  const std::string title(titleUtf8);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                        height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<HostWindow> host(new HostWindow());
  host->window_ = window;
  return host;
}

HostWindow::~HostWindow() {
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void HostWindow::GetClientSize(int& width, int& height) const { SDL_GetWindowSize(window_, &width, &height); }

bool HostWindow::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) closeRequested_ = true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
        event.window.windowID == SDL_GetWindowID(window_)) {
      closeRequested_ = true;
    }
  }
  return !closeRequested_;
}

std::shared_ptr<PixelBitmap> HostWindow::CapturePresented() const {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return nullptr;
  std::shared_ptr<PixelBitmap> copy = PixelBitmap::Create(surface->w, surface->h);
  if (!copy) return nullptr;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return nullptr;
  copy->BeginAccess();
  const int converted = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                          surface->pitch, SDL_PIXELFORMAT_ARGB8888, copy->Data(), copy->Stride());
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (converted != 0) return nullptr;
  // The window has no alpha of its own: what it shows is opaque.
  for (int y = 0; y < copy->Height(); ++y) {
    uint8_t* row = copy->Data() + size_t(y) * copy->Stride();
    for (int x = 0; x < copy->Width(); ++x) row[x * 4 + 3] = 0xFF;
  }
  copy->EndAccess();
  return copy;
}

}  // namespace Velmar
