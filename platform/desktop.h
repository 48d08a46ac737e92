#pragma once

namespace Velmar {

// What the program needs of the desktop outside its window: the displays'
// bounds. (Messages are the toolkit's own: ui/message_form.h.)

// The primary display's bounds in desktop pixels; false without a display.
bool PrimaryDisplayBounds(int& x, int& y, int& width, int& height);
// The rectangle around every display; false without a display.
bool VirtualScreenBounds(int& x, int& y, int& width, int& height);
// Both at once (one connection to the display).
bool DisplayGeometry(int& primaryWidth, int& primaryHeight, int& virtualX, int& virtualY, int& virtualWidth,
                     int& virtualHeight);

// Starts the video subsystem (one more reference to it); false without a
// display. Every start goes through here, so that the window surface is
// chosen the same way whichever start comes first (see host_window.cpp).
bool StartVideo();

// Keeps the connection to the display open while it lives, so that the
// queries above and a window opened meanwhile share one connection instead
// of each making its own (each costs tens of milliseconds at start-up).
// Does nothing without a display. UI thread only.
class DisplaySession {
 public:
  DisplaySession();
  ~DisplaySession();
  DisplaySession(const DisplaySession&) = delete;
  DisplaySession& operator=(const DisplaySession&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace Velmar
