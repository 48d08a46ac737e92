/*
 * Turns calls for mouse, touch, key, text and window-state input into SDL events and puts them on
 * SDL's queue. Each public function fills a zeroed SDL_Event, marks it with the host window's id
 * and passes it to Push, directly or, for resize, focus and close, through PushWindowEvent. Fields
 * not assigned stay zero, such as the relative motion of a mouse move. Nothing is kept between
 * calls, so a caller makes a click by sending the press and then the release.
 */
#include "platform/synthetic_input.h"

#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "platform/host_window.h"
#include "platform/window_event.h"

namespace Velmar {
namespace SyntheticInput {
namespace {

// SDL_PushEvent returns 1 when the event is queued, 0 when an event filter drops it and a negative
// number on error, so the result is compared with 1; taken as a bool, an error would count as
// success. SDL copies the event, so callers can pass a local.
bool Push(SDL_Event& event) {
  event.common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&event) == 1;
}

SDL_Keycode KeycodeOf(uint32_t vk) {
  // SDL's letter keycodes are the lower-case ASCII codes: 'A' (65) becomes 'a' (97).
  if (vk >= 'A' && vk <= 'Z') return SDL_Keycode(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return SDL_Keycode(vk);
  switch (vk) {
    case VirtualKey::kBack: return SDLK_BACKSPACE;
    case VirtualKey::kTab: return SDLK_TAB;
    case VirtualKey::kReturn: return SDLK_RETURN;
    case VirtualKey::kEscape: return SDLK_ESCAPE;
    case VirtualKey::kSpace: return SDLK_SPACE;
    case VirtualKey::kPrior: return SDLK_PAGEUP;
    case VirtualKey::kNext: return SDLK_PAGEDOWN;
    case VirtualKey::kEnd: return SDLK_END;
    case VirtualKey::kHome: return SDLK_HOME;
    case VirtualKey::kLeft: return SDLK_LEFT;
    case VirtualKey::kUp: return SDLK_UP;
    case VirtualKey::kRight: return SDLK_RIGHT;
    case VirtualKey::kDown: return SDLK_DOWN;
    case VirtualKey::kInsert: return SDLK_INSERT;
    case VirtualKey::kDelete: return SDLK_DELETE;
    case VirtualKey::kShift: return SDLK_LSHIFT;
    case VirtualKey::kControl: return SDLK_LCTRL;
    case VirtualKey::kMenu: return SDLK_LALT;
    default: break;
  }
  // SDL's codes for F1 to F12 are consecutive, so the offset carries over: 0x74 is 4 past kF1 and
  // gives SDLK_F5.
  if (vk >= VirtualKey::kF1 && vk < VirtualKey::kF1 + 12) return SDL_Keycode(SDLK_F1 + int(vk - VirtualKey::kF1));
  return SDLK_UNKNOWN;
}

bool PushWindowEvent(HostWindow& window, SDL_WindowEventID id, int data1, int data2) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = window.Id();
  event.window.event = uint8_t(id);
  event.window.data1 = data1;
  event.window.data2 = data2;
  return Push(event);
}

// Copies text into a fixed event buffer without cutting a UTF-8 sequence.
void CopyText(char* dst, size_t capacity, std::string_view utf8) {
  // One byte is held back for the terminator, so capacity must be at least 1. With 32 bytes and
  // eleven 3-byte characters (33 bytes), n starts at 31, inside the last character, and steps back
  // to 30: ten whole characters.
  size_t n = std::min(utf8.size(), capacity - 1);
  while (n > 0 && n < utf8.size() && (uint8_t(utf8[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dst, utf8.data(), n);
  dst[n] = '\0';
}

}  // namespace

bool MouseButton(HostWindow& window, int button, bool down, float x, float y, int clicks, bool fromTouch) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = window.Id();
  event.button.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
  event.button.button = uint8_t(button);
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = uint8_t(clicks);
  event.button.x = int(x);
  event.button.y = int(y);
  return Push(event);
}

bool MouseMove(HostWindow& window, float x, float y, bool fromTouch) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = window.Id();
  event.motion.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
  event.motion.x = int(x);
  event.motion.y = int(y);
  return Push(event);
}

bool Wheel(HostWindow& window, float x, float y, int notches) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = window.Id();
  event.wheel.y = notches;
  event.wheel.preciseY = float(notches);
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  // The position travels in the wheel event itself; no motion event is pushed.
  event.wheel.mouseX = int(x);
  event.wheel.mouseY = int(y);
  return Push(event);
}

bool Finger(HostWindow& window, int kind, int64_t fingerId, float x, float y) {
  int w = 0, h = 0;
  window.GetClientSize(w, h);
  SDL_Event event{};
  // Any kind other than 1 or 3 counts as a move.
  event.type = kind == 1 ? SDL_FINGERDOWN : kind == 3 ? SDL_FINGERUP : SDL_FINGERMOTION;
  event.tfinger.touchId = 1;
  event.tfinger.fingerId = fingerId;
  // SDL gives finger positions as fractions of the window, not pixels. Dividing by w - 1 makes the
  // last pixel exactly 1: x = 799 in a width of 800. A width of 0 or 1 divides by 1 instead of by
  // zero.
  event.tfinger.x = x / float(w > 1 ? w - 1 : 1);
  event.tfinger.y = y / float(h > 1 ? h - 1 : 1);
  event.tfinger.pressure = 1;
  event.tfinger.windowID = window.Id();
  return Push(event);
}

bool Key(HostWindow& window, uint32_t virtualKey) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = window.Id();
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = KeycodeOf(virtualKey);
  // Looked up from the keycode, so sym has to be set first. An unmapped key is still pushed, as
  // SDLK_UNKNOWN.
  event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
  return Push(event);
}

bool Text(HostWindow& window, std::string_view utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = window.Id();
  CopyText(event.text.text, sizeof(event.text.text), utf8);
  return Push(event);
}

bool Composition(HostWindow& window, std::string_view utf8, int caret) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  event.edit.windowID = window.Id();
  CopyText(event.edit.text, sizeof(event.edit.text), utf8);
  event.edit.start = caret;
  // Zero length marks a bare caret with no selected range.
  event.edit.length = 0;
  return Push(event);
}

bool Resize(HostWindow& window, int width, int height) {
  // Only the notice is queued; pushing it does not resize the window.
  return PushWindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, width, height);
}

bool Focus(HostWindow& window, bool gained) {
  return PushWindowEvent(window, gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST, 0, 0);
}

bool Close(HostWindow& window) { return PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE, 0, 0); }

}  // namespace SyntheticInput
}  // namespace Velmar
