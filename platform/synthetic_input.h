#pragma once

#include <cstdint>
#include <string_view>

namespace Velmar {

class HostWindow;

// Puts made-up input on the host window's event queue, as the desktop would
// deliver it, for tests and demos that drive the event pump. Coordinates are
// window pixels; each returns false when the queue refuses the event.
namespace SyntheticInput {

// button 1 left, 3 right; clicks counts the presses of a double click.
bool MouseButton(HostWindow& window, int button, bool down, float x, float y, int clicks = 1, bool fromTouch = false);
bool MouseMove(HostWindow& window, float x, float y, bool fromTouch = false);
// Moves the pointer to (x, y) first, since the wheel carries no position.
// notches > 0 turn the wheel away from the user, at (x, y).
bool Wheel(HostWindow& window, float x, float y, int notches);
// kind 1 down, 2 move, 3 up.
bool Finger(HostWindow& window, int kind, int64_t fingerId, float x, float y);
bool Key(HostWindow& window, uint32_t virtualKey);
bool Text(HostWindow& window, std::string_view utf8);
bool Composition(HostWindow& window, std::string_view utf8, int caret);
bool Resize(HostWindow& window, int width, int height);
bool Focus(HostWindow& window, bool gained);
bool Close(HostWindow& window);

}  // namespace SyntheticInput
}  // namespace Velmar
