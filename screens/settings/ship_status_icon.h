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
  // phase (206 shown while on) and the program clock's milliseconds of its
  // last change.
  struct Blink {
    int64_t lastChangeMs = 0;
    bool on = true;
  };
  static Blink& SharedBlink();
};

}  // namespace UI
