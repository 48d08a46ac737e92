#pragma once

#include <cstdint>

namespace Velmar {

// The time drawings that change with time (a blinking icon) go by. A frame
// reads the program clock once when it begins, so every view drawn in it sees
// the same time; when it ends it has reached the screen (or the picture it
// was drawn for), and its number and that time are kept: a change counts from
// when it was seen, however long the frame took to show. Such a drawing asks
// for the frame in which it changes next; the root window paints when one is
// due, so the change does not wait for the next redraw that happens to come.
// Whoever draws a frame begins and ends it (uiRootWindow). Times are the
// program clock's steady milliseconds. UI thread only.
class PaintClock {
 public:
  // Begins a frame at the program clock's time; a request for a frame at or
  // before that time is served by it.
  static void BeginFrame();
  // Ends the frame begun last: it is shown now.
  static void EndFrame();
  static bool InFrame();
  // The time and the number (from 1) of the frame being drawn; outside a
  // frame the program clock's time and 0.
  static int64_t FrameMs();
  static uint64_t Frame();
  // The number (0 before any) and the time of the last frame that ended.
  static uint64_t LastShownFrame();
  static int64_t LastShownMs();

  // Asks for a frame at atMs; the earliest request counts.
  static void WantFrameAt(int64_t atMs);
  // Asks for a frame afterMs after the frame being drawn is shown (outside a
  // frame: after now).
  static void WantFrameAfterShown(int64_t afterMs);
  // True when a frame asked for is due at nowMs.
  static bool FrameDue(int64_t nowMs);

  // Ends any frame as if shown now and forgets every request; frame numbers
  // go on (tests). Drawings that go by the paint clock start afresh: each
  // Reset gives a new generation.
  static void Reset();
  static uint64_t Generation();
};

}  // namespace Velmar
