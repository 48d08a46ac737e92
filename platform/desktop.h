#pragma once

#include <string_view>

namespace Velmar {

// What the program needs of the desktop outside its window: the displays'
// bounds and the modal message box.

// The primary display's bounds in desktop pixels; false without a display.
bool PrimaryDisplayBounds(int& x, int& y, int& width, int& height);
// The rectangle around every display; false without a display.
bool VirtualScreenBounds(int& x, int& y, int& width, int& height);
// Both at once (one connection to the display).
bool DisplayGeometry(int& primaryWidth, int& primaryHeight, int& virtualX, int& virtualY, int& virtualWidth,
                     int& virtualHeight);

// Shows a modal message box with an OK button when there is a display;
// without one the text goes to standard error. Returns when it was closed.
void ShowMessageBox(std::string_view titleUtf8, std::string_view textUtf8);

}  // namespace Velmar
