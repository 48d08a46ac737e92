#pragma once

#include <cstdint>

#include "panels/bk_ship_status.h"

namespace Velmar {
class Canvas;
class uiView;
}  // namespace Velmar

namespace UI {

// The painted position-source status row: a steady icon while the source
// delivers, else two icons taking turns about once a second (every row in
// step), then "连接：" with the source's name and, at the right, the age of
// the last own-ship fix ("---" without one). UI thread only.
//
// The blink goes by the paint clock (ui/paint_clock.h): the phase turns in
// the first frame that begins more than 1000 ms after the frame that showed
// the last turn reached the screen, so two turns are never seen less than a
// second apart however long frames take to show; and the row asks for that
// frame, so the turn does not wait for the next redraw that happens to come.
class ShipStatusIcon : public BKShipStatus {
 public:
  static constexpr uint32_t kSteadyIcon = 168;
  static constexpr uint32_t kBlinkOnIcon = 206;
  static constexpr uint32_t kBlinkOffIcon = 170;

  ShipStatusIcon();

  void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);

  // What the last paint showed: the icon's resource (0 none) and opacity.
  uint32_t shownIcon = 0;
  float shownOpacity = 0;

  // The blink shared by every row, so that rows on screen stay in step: the
  // phase (206 shown while on), when the frame that showed its last turn was
  // shown (paint clock milliseconds), and the frame that turned it until that
  // frame is known to be shown (0 then). It starts afresh when the paint
  // clock does (PaintClock::Reset).
  struct Blink {
    int64_t shownMs = INT64_MIN / 2;
    bool on = true;
    uint64_t turnFrame = 0;
  };
  static Blink& SharedBlink();

 private:
  // Turns the shared phase when it is due and asks for the frame of the next
  // turn.
  static void TurnSharedBlink();
};

}  // namespace UI
