/*
 * Checks the easing curves against a table of values and then steps single tweens by hand. A curve
 * takes elapsed time, start, change and duration; a tween takes start and end instead and eases
 * over their difference. Start sets the tween going, Step adds seconds and reports the new value
 * to the update callback, and at the end of a run the tween either completes or, when repeating,
 * waits and turns round. The step lengths alone decide what happens, with no clock involved.
 */
#include "ui/tween.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/easing.h"

namespace Velmar {
namespace {

struct EasingCase {
  std::string name;
  float (*ease)(float, float, float, float);
  float at[5];  // at t/d = 0, 0.25, 0.5, 0.75 and 1 with b = 0, c = 1
};

// Worked out in double precision from the classic formulas.
const std::vector<EasingCase> kEasings = {
    {"Linear", EaseLinear, {0, 0.25, 0.5, 0.75, 1}},
    {"InQuad", EaseInQuad, {0, 0.0625, 0.25, 0.5625, 1}},
    {"OutQuad", EaseOutQuad, {0, 0.4375, 0.75, 0.9375, 1}},
    {"InOutQuad", EaseInOutQuad, {0, 0.125, 0.5, 0.875, 1}},
    {"InCubic", EaseInCubic, {0, 0.015625, 0.125, 0.421875, 1}},
    {"OutCubic", EaseOutCubic, {0, 0.578125, 0.875, 0.984375, 1}},
    {"InOutCubic", EaseInOutCubic, {0, 0.0625, 0.5, 0.9375, 1}},
    {"InQuart", EaseInQuart, {0, 0.00390625, 0.0625, 0.3164062, 1}},
    {"OutQuart", EaseOutQuart, {0, 0.6835938, 0.9375, 0.9960938, 1}},
    {"InOutQuart", EaseInOutQuart, {0, 0.03125, 0.5, 0.96875, 1}},
    {"InQuint", EaseInQuint, {0, 0.0009765625, 0.03125, 0.2373047, 1}},
    {"OutQuint", EaseOutQuint, {0, 0.7626953, 0.96875, 0.9990234, 1}},
    {"InOutQuint", EaseInOutQuint, {0, 0.015625, 0.5, 0.984375, 1}},
    {"InSine", EaseInSine, {0, 0.07612047, 0.2928932, 0.6173166, 1}},
    {"OutSine", EaseOutSine, {0, 0.3826834, 0.7071068, 0.9238795, 1}},
    {"InOutSine", EaseInOutSine, {0, 0.1464466, 0.5, 0.8535534, 1}},
    {"InExpo", EaseInExpo, {0, 0.005524272, 0.03125, 0.1767767, 1}},
    {"OutExpo", EaseOutExpo, {0, 0.8232233, 0.96875, 0.9944757, 1}},
    {"InOutExpo", EaseInOutExpo, {0, 0.015625, 0.5, 0.984375, 1}},
    {"InCirc", EaseInCirc, {0, 0.03175416, 0.1339746, 0.3385622, 1}},
    {"OutCirc", EaseOutCirc, {0, 0.6614378, 0.8660254, 0.9682458, 1}},
    {"InOutCirc", EaseInOutCirc, {0, 0.0669873, 0.5, 0.9330127, 1}},
    {"InElastic", EaseInElastic, {0, -0.005524272, -0.015625, 0.08838835, 1}},
    {"OutElastic", EaseOutElastic, {0, 0.9116117, 1.015625, 1.005524, 1}},
    {"InOutElastic", EaseInOutElastic, {0, 0.01196944, 0.5, 0.9880306, 1}},
    {"InBack", EaseInBack, {0, -0.06413656, -0.0876975, 0.1825903, 1}},
    {"OutBack", EaseOutBack, {0, 0.8174097, 1.087697, 1.064137, 1}},
    {"InOutBack", EaseInOutBack, {0, -0.09968184, 0.5, 1.099682, 1}},
    {"InBounce", EaseInBounce, {0, 0.02734375, 0.234375, 0.5273438, 1}},
    {"OutBounce", EaseOutBounce, {0, 0.4726562, 0.765625, 0.9726562, 1}},
    {"InOutBounce", EaseInOutBounce, {0, 0.1171875, 0.5, 0.8828125, 1}},
};

TEST(UiEasingTest, MatchesTheWorkedOutValues) {
  // Ten families of in, out and in-out plus linear make 31; a lost row would otherwise go
  // unnoticed.
  ASSERT_EQ(kEasings.size(), 31u);
  for (const EasingCase& c : kEasings) {
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(c.name + " at " + std::to_string(i * 0.25));
      const float x = float(i) * 0.25f;
      EXPECT_NEAR(c.ease(x, 0, 1, 1), c.at[i], 2e-6);
      // The same curve over 2 s from 10 down to 6.
      EXPECT_NEAR(c.ease(x * 2, 10, -4, 2), 10 - 4 * c.at[i], 1e-5);
    }
  }
}

TEST(UiEasingTest, OvershootsAndExactEnds) {
  // Back curves leave the range between start and end: out passes the end by about 0.09, and in
  // first dips below its start.
  EXPECT_NEAR(EaseOutBack(0.5f, 0, 1, 1), 1.0877f, 1e-4);
  EXPECT_LT(EaseInBack(0.1f, 3, 1, 1), 3);
  for (auto ease : {EaseInElastic, EaseOutElastic, EaseInOutElastic}) {
    // Compared without tolerance: both ends must be the exact float values, not merely what the
    // curve's arithmetic comes near to.
    EXPECT_EQ(ease(0, 3.3f, 1.7f, 0.7f), 3.3f);
    EXPECT_EQ(ease(0.7f, 3.3f, 1.7f, 0.7f), 3.3f + 1.7f);
  }
}

TEST(UiTweenTest, RunOnceEndsAtTheCurvesEndAndStays) {
  auto tween = std::make_shared<uiTween>();
  EXPECT_TRUE(tween->IsDone());
  std::vector<float> values;
  int completions = 0;
  tween->onComplete = [&] { ++completions; };
  tween->Start(2, 8, 1, EaseOutCubic, [&](float v) { values.push_back(v); });
  tween->Step(0.5f);
  EXPECT_FLOAT_EQ(values.back(), EaseOutCubic(0.5f, 2, 6, 1));
  EXPECT_FALSE(tween->IsDone());
  // 0.5 + 0.7 passes the duration of 1; the excess is cut off, so the last value is exactly the
  // curve's end.
  tween->Step(0.7f);
  EXPECT_EQ(tween->elapsedS, 1.0f);
  EXPECT_EQ(values.back(), EaseOutCubic(1, 2, 6, 1));
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(tween->IsDone());
  // A finished tween ignores further steps: no update and no second completion.
  tween->Step(0.5f);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(completions, 1);
}

TEST(UiTweenTest, BackAndForthWaitsItsDelayAtTheEnd) {
  auto tween = std::make_shared<uiTween>();
  std::vector<float> values;
  int repeats = 0;
  tween->repeatMode = 1;
  tween->repeatDelayS = 0.5f;
  tween->onRepeat = [&] { ++repeats; };
  tween->Start(0, 10, 1, EaseLinear, [&](float v) { values.push_back(v); });
  tween->Step(1);
  EXPECT_EQ(values.back(), 10);
  // 0.25 + 0.2 = 0.45 stays under the delay of 0.5, so nothing is reported. The next 0.05 uses it
  // up and starts the way back.
  tween->Step(0.25f);
  tween->Step(0.2f);
  EXPECT_EQ(values.size(), 1u);  // holding the end value
  EXPECT_EQ(tween->value, 10);
  EXPECT_EQ(repeats, 0);
  tween->Step(0.05f);
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(values.back(), 10);  // the run back begins at the old end
  tween->Step(0.25f);
  EXPECT_FLOAT_EQ(values.back(), 7.5f);
  // Back at the start value, yet the tween isn't done, unlike one that runs once.
  tween->Step(0.75f);
  EXPECT_EQ(values.back(), 0);
  EXPECT_FALSE(tween->IsDone());
}

TEST(UiTweenTest, InertAndPausedTweensDoNothing) {
  uiTween tween;
  int updates = 0;
  tween.onUpdate = [&](float) { ++updates; };
  // A new tween is paused. Even when unpaused it has no duration until Start gives it one, and a
  // step must then leave the value alone.
  tween.Step(1);  // paused
  tween.paused = false;
  tween.Step(1);  // no duration
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(tween.value, 0);
}

}  // namespace
}  // namespace Velmar
