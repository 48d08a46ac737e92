#include "platform/desktop.h"

#include <SDL.h>

#include <algorithm>

#include "platform/display_loss.h"

namespace Velmar {
namespace {

// Holds the video subsystem for one query; false without a display.
class VideoScope {
 public:
  VideoScope() : ok_(StartVideo()) {}
  ~VideoScope() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  VideoScope(const VideoScope&) = delete;
  VideoScope& operator=(const VideoScope&) = delete;
  bool ok() const { return ok_ && SDL_GetNumVideoDisplays() > 0; }

 private:
  bool ok_;
};

bool HasDisplayVariable() {
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// REQUIRES: the video subsystem is up.
bool UnionOfDisplays(int& x, int& y, int& width, int& height) {
  int left = 0, top = 0, right = 0, bottom = 0;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) return false;
    left = i == 0 ? r.x : std::min(left, r.x);
    top = i == 0 ? r.y : std::min(top, r.y);
    right = i == 0 ? r.x + r.w : std::max(right, r.x + r.w);
    bottom = i == 0 ? r.y + r.h : std::max(bottom, r.y + r.h);
  }
  x = left;
  y = top;
  width = right - left;
  height = bottom - top;
  return count > 0;
}

// Where no Wayland display is named, SDL still tries its Wayland driver when
// X11 fails, and the Wayland library prints "error: XDG_RUNTIME_DIR is invalid or
// not set in the environment." to the console when that variable is unset:
// an unexplained line before the program's own "no display". Only X11 is
// tried then. SDL_VIDEODRIVER, when set, still decides (the tests' dummy
// driver, a user's choice).
void ChooseVideoDriver() {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return;
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? nullptr : "x11");
}

}  // namespace

bool StartVideo() {
  // Every frame is drawn in memory by the canvas; the window only shows it.
  // SDL would show it through an OpenGL texture, whose set-up (loading the
  // GL libraries, starting a software rasteriser where there is no GPU)
  // costs a third of a second at start-up and 100 MiB; the window system's
  // own image transfer (shared memory on X11) shows the frame as fast. SDL
  // reads the hint when video starts; the environment variable of the same
  // name still decides when it is set.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ChooseVideoDriver();
  WatchDisplayConnections();
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool PrimaryDisplayBounds(int& x, int& y, int& width, int& height) {
  if (!HasDisplayVariable()) return false;
  VideoScope video;
  SDL_Rect r;
  if (!video.ok() || SDL_GetDisplayBounds(0, &r) != 0) return false;
  x = r.x;
  y = r.y;
  width = r.w;
  height = r.h;
  return true;
}

bool VirtualScreenBounds(int& x, int& y, int& width, int& height) {
  if (!HasDisplayVariable()) return false;
  VideoScope video;
  return video.ok() && UnionOfDisplays(x, y, width, height);
}

bool DisplayGeometry(int& primaryWidth, int& primaryHeight, int& virtualX, int& virtualY, int& virtualWidth,
                     int& virtualHeight) {
  if (!HasDisplayVariable()) return false;
  VideoScope video;
  SDL_Rect r;
  if (!video.ok() || SDL_GetDisplayBounds(0, &r) != 0) return false;
  primaryWidth = r.w;
  primaryHeight = r.h;
  return UnionOfDisplays(virtualX, virtualY, virtualWidth, virtualHeight);
}

DisplaySession::DisplaySession() : open_(HasDisplayVariable() && StartVideo()) {}

DisplaySession::~DisplaySession() {
  if (open_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace Velmar
