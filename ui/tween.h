#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/easing.h"

namespace Velmar {

// Animates one float from `from` to `to` over `durationS` seconds along an
// easing curve and reports each new value. Its owner holds it by shared
// pointer (std::make_shared), starts it, calls Step from its tick with the
// seconds since the last step and drops it once IsDone. A new tween is paused
// and inert (duration 0). UI thread only.
struct uiTween {
  float from = 0;
  float value = 0;  // the last computed value
  float to = 0;
  float durationS = 0;     // 0 or less: Step does nothing
  float elapsedS = 0;      // clamped to the duration
  float repeatDelayS = 0;  // pause after each run before the next
  float delayAccumulatorS = 0;
  uiEasing easing = EaseLinear;  // REQUIRES: never empty while stepping
  uiEasing reverseEasing;        // when set, swapped with easing at each reversal
  int32_t repeatMode = 0;        // 0 run once, 1 back and forth, other: again from the start
  bool paused = true;
  std::function<void(float)> onUpdate;
  std::function<void()> onRepeat;    // a new run begins
  std::function<void()> onComplete;  // a run reached its end

  // Sets the run from fromValue to toValue and unpauses at elapsed 0. The
  // owner notes the time of this start for its first Step.
  void Start(float fromValue, float toValue, float durationSeconds, uiEasing curve, std::function<void(float)> update);
  // Advances by dtS seconds: after a run's end waits the repeat delay and
  // begins the next run (mode 1 exchanges start and end); a once-only run at
  // its end changes nothing. Calls onUpdate with the new value, onRepeat
  // when a run begins and onComplete when this step ends a run.
  // REQUIRES: the caller keeps the tween alive for the call (a callback may
  // drop the owner's pointer).
  uiTween& Step(float dtS);
  // True when the owner should drop it: paused, or a once-only run ended.
  bool IsDone() const { return paused || (repeatMode == 0 && elapsedS >= durationS); }
};

}  // namespace Velmar
