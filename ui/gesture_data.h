#pragma once

#include <cstdint>
#include <map>

namespace Velmar {

// One pointer or touch sample in host-window pixels. Mouse states: 6 left
// button down, 5 released; touch states: 1 down, 2 moved, 3 up. The time is in
// milliseconds since 1970.
struct uiPoint {
  // Touch states, also the kinds of touch events; mouse states of the left
  // button.
  enum State : int32_t { kTouchDown = 1, kTouchMoved = 2, kTouchUp = 3, kMouseReleased = 5, kMouseDown = 6 };
  float x = 0;
  float y = 0;
  int32_t state = 0;
  int64_t timeMs = 0;
};

// Touch points of one event by touch id.
using uiTouchMap = std::map<int64_t, uiPoint>;

// What a drag callback receives: the press, the previous and the current
// sample, and the velocity estimate of kinetic scrolling.
struct uiDragData {
  uiPoint start;
  uiPoint previous;
  uiPoint current;
  std::map<int64_t, float> xHistory;  // time (ms since 1970) -> delta in pixels
  std::map<int64_t, float> yHistory;
  float xVelocity = 0;  // pixels per millisecond, meaningful at the end phase
  float yVelocity = 0;
  float xTotal = 0;  // pixels since the drag began
  float yTotal = 0;

  // Clears the three samples only.
  void Reset() { start = previous = current = uiPoint{}; }
  // Clears the histories, velocities and totals.
  void ClearVelocity() {
    xHistory.clear();
    yHistory.clear();
    xVelocity = yVelocity = xTotal = yTotal = 0;
  }
};

// What a pinch callback receives: the two fingers (in touch-id order) at the
// start, at the previous and at the current callback.
struct uiPinchData {
  uiPoint start[2];
  uiPoint previous[2];
  uiPoint current[2];
  bool distanceChanged = false;  // the spread passed 3 units since the start
  bool rotated = false;          // the angle passed 10 degrees since the start

  void Reset() { *this = uiPinchData{}; }
  // Returns the angle of the line from pair[0] to pair[1] in hundredths of a
  // degree, -18000..18000, rounded half away from zero.
  // REQUIRES: pair points at two samples.
  static int32_t PairAngle(const uiPoint* pair);
};

}  // namespace Velmar
