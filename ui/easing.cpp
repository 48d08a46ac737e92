/*
 * Computes animation curves as plain functions without shared state. Most scale the time to a
 * share x of the duration, shape it and map the result to b and c. The in-out forms scale to 0..2
 * instead and join two half-height curves at x = 1. Outside the early returns for exact end times
 * the duration is a divisor, so it must not be 0.
 */
#include "ui/easing.h"

#include <cmath>

#include "core/geodesy.h"

namespace Velmar {
namespace {

constexpr float kBackS = 1.70158f;
constexpr float kBackS1 = 2.70158f;
// The overshoot for the in-out curve is 1.525 times kBackS, because each half covers only c / 2;
// both curves thus pass their ends by about 10 % of c.
constexpr float kInOutBackS = 2.5949094f;
constexpr float kInOutBackS1 = 3.5949094f;

float Pow2(float exponent) { return float(std::pow(2.0, double(exponent))); }
float Sin(double radians) { return float(std::sin(radians)); }
float Cos(double radians) { return float(std::cos(radians)); }
float Sqrt(float v) { return float(std::sqrt(double(v))); }
float Cube(float x) { return x * x * x; }
float Fourth(float x) { return x * x * x * x; }
float Fifth(float x) { return x * x * x * x * x; }

// The damped sine of the elastic curves at x - 1 = y, period p.
float ElasticWave(float y, float d, float p) {
  // The quarter-period shift makes the sine -1 at y = 0, where the elastic curves need their full
  // swing.
  const float s = p / 4;
  return Sin(double(y * d - s) * kTwoPi / double(p));
}

}  // namespace

float EaseLinear(float t, float b, float c, float d) { return c * t / d + b; }

float EaseInQuad(float t, float b, float c, float d) {
  const float x = t / d;
  return c * x * x + b;
}

float EaseOutQuad(float t, float b, float c, float d) {
  const float x = t / d;
  return -c * x * (x - 2) + b;
}

float EaseInOutQuad(float t, float b, float c, float d) {
  const float x = t / (d / 2);
  if (x < 1) return c / 2 * x * x + b;
  const float y = x - 1;
  // At y = 0 this gives c / 2, where the first half ended, and at y = 1 the full c.
  return -c / 2 * (y * (y - 2) - 1) + b;
}

float EaseInCubic(float t, float b, float c, float d) { return c * Cube(t / d) + b; }

// The shifted time runs from -1 to 0, so the cube plus 1 rises from 0 to 1.
float EaseOutCubic(float t, float b, float c, float d) { return c * (Cube(t / d - 1) + 1) + b; }

float EaseInOutCubic(float t, float b, float c, float d) {
  const float x = t / (d / 2);
  if (x < 1) return c / 2 * Cube(x) + b;
  return c / 2 * (Cube(x - 2) + 2) + b;
}

float EaseInQuart(float t, float b, float c, float d) { return c * Fourth(t / d) + b; }

// An even power loses the sign of the shifted time, hence the negated c and the -1, unlike the odd
// powers.
float EaseOutQuart(float t, float b, float c, float d) { return -c * (Fourth(t / d - 1) - 1) + b; }

float EaseInOutQuart(float t, float b, float c, float d) {
  const float x = t / (d / 2);
  if (x < 1) return c / 2 * Fourth(x) + b;
  return -c / 2 * (Fourth(x - 2) - 2) + b;
}

float EaseInQuint(float t, float b, float c, float d) { return c * Fifth(t / d) + b; }

float EaseOutQuint(float t, float b, float c, float d) { return c * (Fifth(t / d - 1) + 1) + b; }

float EaseInOutQuint(float t, float b, float c, float d) {
  const float x = t / (d / 2);
  if (x < 1) return c / 2 * Fifth(x) + b;
  return c / 2 * (Fifth(x - 2) + 2) + b;
}

float EaseInSine(float t, float b, float c, float d) { return -c * Cos(double(t / d) * kHalfPi) + c + b; }

float EaseOutSine(float t, float b, float c, float d) { return c * Sin(double(t / d) * kHalfPi) + b; }

float EaseInOutSine(float t, float b, float c, float d) { return -c / 2 * (Cos(kPi * double(t) / double(d)) - 1) + b; }

float EaseInExpo(float t, float b, float c, float d) {
  // The power is still 1/1024 at t = 0, so without this return the curve would start slightly off
  // b.
  if (t == 0) return b;
  return c * Pow2(10 * (t / d - 1)) + b;
}

float EaseOutExpo(float t, float b, float c, float d) {
  // The same gap at the end: the formula would stop at 1023/1024 of c.
  if (t == d) return b + c;
  return c * (1 - Pow2(-10 * t / d)) + b;
}

float EaseInOutExpo(float t, float b, float c, float d) {
  if (t == 0) return b;
  if (t == d) return b + c;
  const float x = t / (d / 2);
  if (x < 1) return c / 2 * Pow2(10 * (x - 1)) + b;
  return c / 2 * (2 - Pow2(-10 * (x - 1))) + b;
}

float EaseInCirc(float t, float b, float c, float d) {
  const float x = t / d;
  // Past t = d the root's argument is negative and the result is NaN, so callers must keep t
  // within the duration.
  return -c * (Sqrt(1 - x * x) - 1) + b;
}

float EaseOutCirc(float t, float b, float c, float d) {
  const float x = t / d - 1;
  return c * Sqrt(1 - x * x) + b;
}

float EaseInOutCirc(float t, float b, float c, float d) {
  const float x = t / (d / 2);
  if (x < 1) return -c / 2 * (Sqrt(1 - x * x) - 1) + b;
  const float y = x - 2;
  return c / 2 * (Sqrt(1 - y * y) + 1) + b;
}

float EaseInElastic(float t, float b, float c, float d) {
  if (t == 0) return b;
  const float x = t / d;
  if (x == 1) return b + c;
  const float y = x - 1;
  return -(c * Pow2(10 * y) * ElasticWave(y, d, 0.3f * d)) + b;
}

float EaseOutElastic(float t, float b, float c, float d) {
  if (t == 0) return b;
  const float x = t / d;
  if (x == 1) return b + c;
  return c * Pow2(-10 * x) * ElasticWave(x, d, 0.3f * d) + c + b;
}

float EaseInOutElastic(float t, float b, float c, float d) {
  if (t == 0) return b;
  const float x = t / (d / 2);
  if (x == 2) return b + c;
  // The period is 0.45 d, half as long again as in the one-sided curves. At y = 0 both branches
  // give c / 2.
  const float p = d * (0.3f * 1.5f);
  const float y = x - 1;
  if (x < 1) return -0.5f * c * Pow2(10 * y) * ElasticWave(y, d, p) + b;
  return 0.5f * c * Pow2(-10 * y) * ElasticWave(y, d, p) + c + b;
}

float EaseInBack(float t, float b, float c, float d) {
  const float x = t / d;
  // Below x = 0.63 the bracket is negative, so the value first runs backwards from b.
  return c * x * x * (kBackS1 * x - kBackS) + b;
}

float EaseOutBack(float t, float b, float c, float d) {
  const float x = t / d - 1;
  return c * (x * x * (kBackS1 * x + kBackS) + 1) + b;
}

float EaseInOutBack(float t, float b, float c, float d) {
  const float x = t / (d / 2);
  if (x < 1) return c / 2 * (x * x * (kInOutBackS1 * x - kInOutBackS)) + b;
  const float y = x - 2;
  return c / 2 * (y * y * (kInOutBackS1 * y + kInOutBackS) + 2) + b;
}

float EaseOutBounce(float t, float b, float c, float d) {
  const float x = t / d;
  // Four parabolas share the factor 2.75 squared, and each reaches the full c where it meets the
  // next. The second has its low point 0.75 at x = 1.5 / 2.75, and half a unit further 0.25 + 0.75
  // = 1.
  if (x < 1 / 2.75f) return c * (7.5625f * x * x) + b;
  if (x < 2 / 2.75f) {
    const float y = x - 1.5f / 2.75f;
    return c * (7.5625f * y * y + 0.75f) + b;
  }
  if (x < 2.5f / 2.75f) {
    const float y = x - 2.25f / 2.75f;
    return c * (7.5625f * y * y + 0.9375f) + b;
  }
  const float y = x - 2.625f / 2.75f;
  return c * (7.5625f * y * y + 0.984375f) + b;
}

// The out curve mirrored in time and value; the start is passed as 0 and b added once at the end.
float EaseInBounce(float t, float b, float c, float d) { return c - EaseOutBounce(d - t, 0, c, d) + b; }

float EaseInOutBounce(float t, float b, float c, float d) {
  if (t < d / 2) return EaseInBounce(t * 2, 0, c, d) * 0.5f + b;
  return EaseOutBounce(t * 2 - d, 0, c, d) * 0.5f + c * 0.5f + b;
}

}  // namespace Velmar
