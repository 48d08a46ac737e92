#pragma once

#include <functional>

namespace Velmar {

// The classic easing curves of animation: value = f(t, b, c, d) with t the
// elapsed time, b the start value, c the change (end - start) and d the
// duration. Constants are single-precision; powers of two, sines, cosines and
// square roots are taken in double and rounded to float. Every curve gives b
// at t = 0 and b + c at t = d up to float rounding; the elastic ones exactly.
using uiEasing = std::function<float(float t, float b, float c, float d)>;

float EaseLinear(float t, float b, float c, float d);
float EaseInQuad(float t, float b, float c, float d);
float EaseOutQuad(float t, float b, float c, float d);
float EaseInOutQuad(float t, float b, float c, float d);
float EaseInCubic(float t, float b, float c, float d);
float EaseInOutCubic(float t, float b, float c, float d);
float EaseInQuart(float t, float b, float c, float d);
float EaseOutQuart(float t, float b, float c, float d);
float EaseInOutQuart(float t, float b, float c, float d);
float EaseInQuint(float t, float b, float c, float d);
float EaseOutQuint(float t, float b, float c, float d);
float EaseInOutQuint(float t, float b, float c, float d);
float EaseInSine(float t, float b, float c, float d);
float EaseOutSine(float t, float b, float c, float d);
float EaseInOutSine(float t, float b, float c, float d);
float EaseInExpo(float t, float b, float c, float d);
float EaseOutExpo(float t, float b, float c, float d);
float EaseInOutExpo(float t, float b, float c, float d);
float EaseInCirc(float t, float b, float c, float d);
float EaseOutCirc(float t, float b, float c, float d);
float EaseInOutCirc(float t, float b, float c, float d);
float EaseInElastic(float t, float b, float c, float d);
float EaseOutElastic(float t, float b, float c, float d);
float EaseInOutElastic(float t, float b, float c, float d);
float EaseInBack(float t, float b, float c, float d);
float EaseOutBack(float t, float b, float c, float d);
float EaseInOutBack(float t, float b, float c, float d);
float EaseInBounce(float t, float b, float c, float d);
float EaseOutBounce(float t, float b, float c, float d);
float EaseInOutBounce(float t, float b, float c, float d);
// The scrolling list's curve.
float EaseOutCubic(float t, float b, float c, float d);

}  // namespace Velmar
