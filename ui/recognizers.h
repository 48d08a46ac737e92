#pragma once

#include <cstdint>

#include "core/time_util.h"
#include "ui/gesture_data.h"

namespace Velmar {

class uiRoot;
class uiView;

// The six gesture recognisers the UI root runs over its pointer state. Each
// keeps what it saw at the down event and decides at a later event, or at the
// root's timer, whether its gesture happened and which view gets it. Distances
// are compared in units (pixels times the root scale). Remembered views are
// only compared with freshly hit ones, and the root makes every recogniser
// forget a view that leaves its pack. UI thread only.

// Tap: OnClick at the up on the view that got the down, at any delay.
struct uiTapRecognizer {
  uiView* downView = nullptr;  // not owned
  bool downTouchMode = false;

  void OnDown(uiRoot& root);
  void OnUp(uiRoot& root);
  void Clear() { *this = uiTapRecognizer{}; }
};

// Double tap: two taps on one view within 500 ms and 6 units.
struct uiDoubleTapRecognizer {
  uiView* view = nullptr;  // not owned
  uiPoint down;
  bool downTouchMode = false;
  int32_t tapCount = 0;
  Stopwatch sinceFirstDown;

  void OnDown(uiRoot& root);
  void OnUp(uiRoot& root);
  // Forgets a first tap older than 500 ms.
  void OnTimer();
  void Clear();
};

// Long press: OnLongPress once a single press rested 500 ms on the view.
struct uiLongPressRecognizer {
  uiView* view = nullptr;  // not owned
  bool downTouchMode = false;
  Stopwatch sinceDown;

  void OnDown(uiRoot& root);
  // May call OnLongPress, which cancels the tap and the double tap.
  void OnTimer(uiRoot& root);
  void Clear();
};

// Two-finger tap: both fingers down and lifted on one view within 500 ms.
struct uiTwoFingerTapRecognizer {
  uiView* view = nullptr;  // not owned
  Stopwatch sinceSecondDown;

  void OnTouchDown(uiRoot& root);
  void OnTouchUp(uiRoot& root);
  void Clear();
};

// Drag: captures the view under the press once the pointer moved more than 3
// units along an axis the view drags in.
struct uiDragRecognizer {
  bool armed = false;
  int32_t axesTried = 0;  // 0 none, 1 vertical, 2 horizontal, 3 both
  bool armedTouchMode = false;

  // Ends a captured drag and arms at the press.
  void OnDown(uiRoot& root);
  void OnMove(uiRoot& root);
  // Also resets the root's drag samples.
  void Clear(uiRoot& root);

 private:
  // Returns the axes to try for this move, 0 for none.
  int32_t AxesToTry(const uiRoot& root, const uiPoint& p) const;
  void Capture(uiRoot& root, uiView* view, const uiPoint& p);
};

// Pinch: captures the view under both fingers once their distance changed
// by more than 3 units or their line turned by more than 10 degrees.
struct uiPinchRecognizer {
  bool armed = false;
  int32_t axesTried = 0;  // 0 none, 1 distance, 2 rotation, 3 both

  // At a touch down with exactly two points: takes them as the start pair.
  void Arm(uiRoot& root);
  void OnMove(uiRoot& root);
  // Also resets the root's pinch data.
  void Clear(uiRoot& root);

 private:
  // Returns the axes to try for this spread and turn, 0 for none.
  int32_t AxesToTry(float spreadMm, int32_t turnCentiDeg) const;
  void MoveCaptured(uiRoot& root, const uiPoint* cur, float spreadMm, int32_t turnCentiDeg);
  void Capture(uiRoot& root, uiView* view, const uiPoint* cur, float spreadMm, int32_t turnCentiDeg);
};

}  // namespace Velmar
