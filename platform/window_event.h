#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

// What the host window's event pump hands on, in window pixels: the backend's
// events turned into our own records.
enum class WindowEventKind {
  kNone,  // an event nobody above the platform cares about
  kMouseDown,
  kMouseUp,
  kMouseMove,
  kMouseWheel,
  kRightDown,
  kRightUp,
  kFingerDown,
  kFingerMove,
  kFingerUp,
  kKeyDown,
  kTextInput,    // committed text
  kTextEditing,  // the input method's composition so far
  kResize,
  kFocusGained,
  kFocusLost,
  kExpose,
  kClose,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::kNone;
  float x = 0;  // window pixels (mouse, wheel and fingers)
  float y = 0;
  int32_t clicks = 0;      // presses: 1 single, 2 double ...
  bool fromTouch = false;  // a mouse event the backend made from a finger or pen
  int32_t wheelDelta = 0;  // one notch is 120, positive away from the user
  int64_t fingerId = 0;
  uint32_t virtualKey = 0;       // the host's virtual-key number, 0 when unmapped
  std::string textUtf8;          // committed text or composition
  int32_t compositionCaret = 0;  // in UTF-16 units of the composition
  int32_t width = 0;             // resize: the new client size
  int32_t height = 0;
};

// Virtual-key numbers of the keys the program reacts to; letters and digits
// are their upper-case ASCII codes.
namespace VirtualKey {
inline constexpr uint32_t kBack = 0x08;
inline constexpr uint32_t kTab = 0x09;
inline constexpr uint32_t kReturn = 0x0D;
inline constexpr uint32_t kShift = 0x10;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kMenu = 0x12;
inline constexpr uint32_t kEscape = 0x1B;
inline constexpr uint32_t kSpace = 0x20;
inline constexpr uint32_t kPrior = 0x21;
inline constexpr uint32_t kNext = 0x22;
inline constexpr uint32_t kEnd = 0x23;
inline constexpr uint32_t kHome = 0x24;
inline constexpr uint32_t kLeft = 0x25;
inline constexpr uint32_t kUp = 0x26;
inline constexpr uint32_t kRight = 0x27;
inline constexpr uint32_t kDown = 0x28;
inline constexpr uint32_t kInsert = 0x2D;
inline constexpr uint32_t kDelete = 0x2E;
inline constexpr uint32_t kNumpad0 = 0x60;
inline constexpr uint32_t kAdd = 0x6B;  // numeric pad +
inline constexpr uint32_t kSubtract = 0x6D;
inline constexpr uint32_t kF1 = 0x70;
}  // namespace VirtualKey

}  // namespace Velmar
