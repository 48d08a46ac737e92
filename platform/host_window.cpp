/*
 * Opens a window through SDL and turns SDL's event queue into WindowEvent values, at most one per
 * NextEvent call. Open takes a reference to the video subsystem through StartVideo, and either a
 * failure path in Open or the destructor gives it back. NextEvent and PumpEvents drain the same
 * queue and record a close in closeRequested_; PumpEvents drops whatever else it finds, so input
 * is lost if it runs while events are still wanted. The helpers ahead of the window's own methods
 * map SDL's keys, buttons and finger positions to the host's.
 */
#include "platform/host_window.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <SDL.h>

#include "platform/desktop.h"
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
  // The variable may list several drivers, so the name is looked for inside it: "x11,dummy" counts
  // as asking for dummy.
  return asked == nullptr || std::strstr(asked, driver) == nullptr;
}

std::function<bool(uint32_t)>& KeyStateOverride() {
  static std::function<bool(uint32_t)> state;
  return state;
}

uint32_t VirtualKeyOfNamedKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_BACKSPACE: return VirtualKey::kBack;
    case SDLK_TAB: return VirtualKey::kTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VirtualKey::kReturn;
    case SDLK_ESCAPE: return VirtualKey::kEscape;
    case SDLK_SPACE: return VirtualKey::kSpace;
    case SDLK_PAGEUP: return VirtualKey::kPrior;
    case SDLK_PAGEDOWN: return VirtualKey::kNext;
    case SDLK_END: return VirtualKey::kEnd;
    case SDLK_HOME: return VirtualKey::kHome;
    case SDLK_LEFT: return VirtualKey::kLeft;
    case SDLK_UP: return VirtualKey::kUp;
    case SDLK_RIGHT: return VirtualKey::kRight;
    case SDLK_DOWN: return VirtualKey::kDown;
    case SDLK_INSERT: return VirtualKey::kInsert;
    case SDLK_DELETE: return VirtualKey::kDelete;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VirtualKey::kShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VirtualKey::kControl;
    case SDLK_LALT:
    case SDLK_RALT: return VirtualKey::kMenu;
    case SDLK_KP_0: return VirtualKey::kNumpad0;
    case SDLK_KP_PLUS: return VirtualKey::kAdd;
    case SDLK_KP_MINUS: return VirtualKey::kSubtract;
    default: return 0;
  }
}

// The host's virtual-key number of a backend key; 0 for keys without one.
uint32_t VirtualKeyOf(SDL_Keycode key) {
  // SDL names letter keys by their lower-case character, the virtual keys by the capital: 'c'
  // gives 99 - 97 + 65 = 67.
  if (key >= 'a' && key <= 'z') return uint32_t(key - 'a' + 'A');
  if (key >= '0' && key <= '9') return uint32_t(key);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VirtualKey::kF1 + uint32_t(key - SDLK_F1);
  // SDL numbers the keypad 1 to 9 and then 0, so 0 is left to VirtualKeyOfNamedKey. Keypad 5 gives
  // kNumpad0 + 1 + 4.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VirtualKey::kNumpad0 + 1 + uint32_t(key - SDLK_KP_1);
  return VirtualKeyOfNamedKey(key);
}

// Finger positions come normalised to the window, as X11 gives them.
void FingerToPixels(SDL_Window* window, const SDL_TouchFingerEvent& finger, WindowEvent& out) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  // Scaled by the size less one so that 1.0 falls on the last pixel: in a window 801 wide 0.5
  // gives 400 and 1.0 gives 800. A width of 0 or 1 scales by 1.
  out.x = finger.x * float(w > 1 ? w - 1 : 1);
  out.y = finger.y * float(h > 1 ? h - 1 : 1);
  out.fingerId = int64_t(finger.fingerId);
}

void TranslateButton(const SDL_MouseButtonEvent& button, bool down, WindowEvent& out) {
  out.x = float(button.x);
  out.y = float(button.y);
  out.clicks = button.clicks;
  // SDL can also report a touch as a mouse event under this id; the flag lets the receiver tell it
  // from a real mouse.
  out.fromTouch = button.which == SDL_TOUCH_MOUSEID;
  // Buttons other than left and right leave kind as the caller's fresh event has it.
  if (button.button == SDL_BUTTON_LEFT) {
    out.kind = down ? WindowEventKind::kMouseDown : WindowEventKind::kMouseUp;
  } else if (button.button == SDL_BUTTON_RIGHT) {
    out.kind = down ? WindowEventKind::kRightDown : WindowEventKind::kRightUp;
  }
}

void TranslateWindowEvent(const SDL_WindowEvent& window, WindowEvent& out) {
  switch (window.event) {
    // SDL sends this for a change of size by the program as well as by the user, with the new size
    // in data1 and data2.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      out.kind = WindowEventKind::kResize;
      out.width = window.data1;
      out.height = window.data2;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = WindowEventKind::kFocusGained; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = WindowEventKind::kFocusLost; break;
    case SDL_WINDOWEVENT_EXPOSED: out.kind = WindowEventKind::kExpose; break;
    case SDL_WINDOWEVENT_CLOSE: out.kind = WindowEventKind::kClose; break;
    default: break;
  }
}

// The window an event belongs to; 0 for events of the whole program.
uint32_t WindowIdOf(const SDL_Event& event) {
  // Types not listed, SDL_QUIT and the finger events among them, give 0 and so pass NextEvent's
  // window check. A further event type that carries a window must be added here to be filtered.
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_KEYDOWN: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_WINDOWEVENT: return event.window.windowID;
    default: return 0;
  }
}

}  // namespace

bool IsVirtualKeyDown(uint32_t virtualKey) {
  // An override answers for every key; without one, only the three modifiers can be reported as
  // down.
  if (KeyStateOverride()) return KeyStateOverride()(virtualKey);
  const SDL_Keymod mod = SDL_GetModState();
  switch (virtualKey) {
    case VirtualKey::kControl: return (mod & KMOD_CTRL) != 0;
    case VirtualKey::kShift: return (mod & KMOD_SHIFT) != 0;
    case VirtualKey::kMenu: return (mod & KMOD_ALT) != 0;
    default: return false;
  }
}

void SetKeyStateForTesting(std::function<bool(uint32_t virtualKey)> state) { KeyStateOverride() = std::move(state); }

std::unique_ptr<HostWindow> HostWindow::Open(std::string_view titleUtf8, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // From here the video reference is held, so each later failure has to release it. The driver can
  // be checked only after this, as it has no name before video starts.
  if (!StartVideo()) return nullptr;
  if (InvisibleDriverNotAskedFor()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  const std::string title(titleUtf8);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<HostWindow> host(new HostWindow());
  host->window_ = window;
  // SDL starts with text input on; the edit field turns it on while it edits.
  SDL_StopTextInput();
  return host;
}

HostWindow::~HostWindow() {
  // The window goes first, since it needs the video subsystem that the second call may shut down.
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void HostWindow::GetClientSize(int& width, int& height) const { SDL_GetWindowSize(window_, &width, &height); }

bool HostWindow::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) closeRequested_ = true;
    // SDL sends SDL_QUIT for a closed window only when it was the last, so this window's own close
    // is looked for too.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
        event.window.windowID == SDL_GetWindowID(window_)) {
      closeRequested_ = true;
    }
  }
  return !closeRequested_;
}

bool HostWindow::NextEvent(WindowEvent& out, int timeoutMs) {
  SDL_Event event;
  // A timeout of 0 or less only polls; passed on to SDL, -1 would wait without end.
  const int got = timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) : SDL_PollEvent(&event);
  if (!got) return false;
  out = WindowEvent{};
  const uint32_t windowId = WindowIdOf(event);
  // Another window's event is taken off the queue and reported as true with a blank out, so that a
  // loop over NextEvent goes on; false means only that no event came.
  if (windowId != 0 && windowId != Id()) return true;
  switch (event.type) {
    case SDL_QUIT: out.kind = WindowEventKind::kClose; break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window, out); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(event.button, event.type == SDL_MOUSEBUTTONDOWN, out); break;
    case SDL_MOUSEMOTION:
      out.kind = WindowEventKind::kMouseMove;
      out.x = float(event.motion.x);
      out.y = float(event.motion.y);
      out.fromTouch = event.motion.which == SDL_TOUCH_MOUSEID;
      break;
    case SDL_MOUSEWHEEL: {
      // The wheel applies where the pointer is, in window pixels.
      out.kind = WindowEventKind::kMouseWheel;
      out.x = float(event.wheel.mouseX);
      out.y = float(event.wheel.mouseY);
      // A flipped wheel reports its sign reversed. Turned back, y = -2 gives 2 notches and a delta
      // of 240.
      const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      out.wheelDelta = notches * 120;
      out.fromTouch = event.wheel.which == SDL_TOUCH_MOUSEID;
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      out.kind = event.type == SDL_FINGERDOWN ? WindowEventKind::kFingerDown
                 : event.type == SDL_FINGERUP ? WindowEventKind::kFingerUp
                                              : WindowEventKind::kFingerMove;
      FingerToPixels(window_, event.tfinger, out);
      break;
    case SDL_KEYDOWN:
      out.kind = WindowEventKind::kKeyDown;
      out.virtualKey = VirtualKeyOf(event.key.keysym.sym);
      break;
    case SDL_TEXTINPUT:
      out.kind = WindowEventKind::kTextInput;
      out.textUtf8 = event.text.text;
      break;
    case SDL_TEXTEDITING:
      out.kind = WindowEventKind::kTextEditing;
      out.textUtf8 = event.edit.text;
      out.compositionCaret = event.edit.start;
      break;
    default: break;
  }
  // Covers both the program's quit and this window's close, and makes later PumpEvents calls
  // return false.
  if (out.kind == WindowEventKind::kClose) closeRequested_ = true;
  return true;
}

void HostWindow::StartTextInput(float x, float y, float width, float height) {
  // The rectangle, cut to whole pixels, tells the input method where editing happens. It is set
  // even while input is active, so a repeated call moves it without a restart.
  SDL_Rect rect{int(x), int(y), int(width), int(height)};
  SDL_SetTextInputRect(&rect);
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void HostWindow::StopTextInput() {
  if (SDL_IsTextInputActive()) SDL_StopTextInput();
}

void HostWindow::CaptureMouse(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

void HostWindow::TakeFocus() { SDL_SetWindowInputFocus(window_); }

void HostWindow::SetPlacement(int x, int y, int width, int height, bool bordered) {
  SDL_SetWindowBordered(window_, bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowSize(window_, width, height);
  SDL_SetWindowPosition(window_, x, y);
}

void HostWindow::RaiseMaximised() {
  SDL_ShowWindow(window_);
  // Restored only when minimised: restoring a maximised window would shrink it first.
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
  SDL_MaximizeWindow(window_);
  SDL_RaiseWindow(window_);
}

void HostWindow::Minimise() { SDL_MinimizeWindow(window_); }

uint32_t HostWindow::Id() const { return SDL_GetWindowID(window_); }

std::string HostWindow::ClipboardText() {
  if (!SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  // SDL hands over a buffer that must go back through SDL_free, so the text is copied before that.
  std::string copy(text);
  SDL_free(text);
  return copy;
}

bool HostWindow::SetClipboardText(const std::string& utf8) { return SDL_SetClipboardText(utf8.c_str()) == 0; }

std::shared_ptr<PixelBitmap> HostWindow::CapturePresented() const {
  // The surface belongs to the window and must not be freed here.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return nullptr;
  std::shared_ptr<PixelBitmap> copy = PixelBitmap::Create(surface->w, surface->h);
  if (!copy) return nullptr;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return nullptr;
  copy->BeginAccess();
  const int converted = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                          surface->pitch, SDL_PIXELFORMAT_ARGB8888, copy->Data(), copy->Stride());
  // Unlocked before the result is tested, so a failed conversion does not leave the surface
  // locked.
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (converted != 0) return nullptr;
  // The window has no alpha of its own: what it shows is opaque.
  for (int y = 0; y < copy->Height(); ++y) {
    uint8_t* row = copy->Data() + size_t(y) * copy->Stride();
    // ARGB8888 is a 32-bit value, so on a little-endian machine alpha is its byte 3.
    for (int x = 0; x < copy->Width(); ++x) row[x * 4 + 3] = 0xFF;
  }
  copy->EndAccess();
  return copy;
}

}  // namespace Velmar
