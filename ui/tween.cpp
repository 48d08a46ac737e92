/*
 * Moves one float along an easing curve, one Step per tick. Each Step advances the run, waits out
 * the repeat delay or begins the next run, and reports any new value. Start leaves the repeat
 * settings, onRepeat and onComplete as they were.
 */
#include "ui/tween.h"

#include <utility>

namespace Velmar {

void uiTween::Start(float fromValue, float toValue, float durationSeconds, uiEasing curve,
                    std::function<void(float)> update) {
  from = value = fromValue;
  to = toValue;
  durationS = durationSeconds;
  easing = std::move(curve);
  onUpdate = std::move(update);
  paused = false;
  elapsedS = 0;
  delayAccumulatorS = 0;
}

uiTween& uiTween::Step(float dtS) {
  if (paused || durationS <= 0) return *this;
  bool finished = false;
  if (elapsedS >= durationS) {
    if (repeatMode == 0) return *this;
    if (delayAccumulatorS < repeatDelayS) {
      delayAccumulatorS += dtS;
      // With a delay of 1 s and steps of 0.4 s, two steps wait and the third, at 1.2, begins the
      // next run.
      if (repeatDelayS > delayAccumulatorS) return *this;
    }
    if (repeatMode == 1) {
      elapsedS = durationS - elapsedS;
      std::swap(from, to);
      if (reverseEasing) std::swap(easing, reverseEasing);
    }
    paused = false;
    elapsedS = 0;
    value = from;
    delayAccumulatorS = 0;
    if (onRepeat) onRepeat();
  } else {
    elapsedS += dtS;
    if (elapsedS >= durationS) {
      elapsedS = durationS;
      finished = true;
    }
  }
  value = easing(elapsedS, from, to - from, durationS);
  if (onUpdate) onUpdate(value);
  if (finished && onComplete) onComplete();
  return *this;
}

}  // namespace Velmar
