/*
 * Checks brightness scaling, comparison by channel and the tolerance in comparing rectangles, with
 * plain values and no canvas.
 */
#include "s52/color.h"

#include <gtest/gtest.h>

namespace Velmar {
namespace {

TEST(ColorTest, AdjustBrightnessDoublesValueAndClamps) {
  // The largest channel is doubled and clamped and the others keep their ratio to it: 200, 100, 50
  // becomes 255, 128, 64. Alpha stays as it was.
  struct Case {
    Color in, out;
  } cases[] = {
      {{100, 50, 25, 200}, {200, 100, 50, 200}},
      {{200, 100, 50, 255}, {255, 128, 64, 255}},
      {{128, 128, 128, 255}, {255, 255, 255, 255}},
      {{0, 0, 0, 255}, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in.AdjustBrightness(2.0), c.out) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
  }
}

TEST(ColorTest, DefaultIsTransparentBlackAndComparesByChannel) {
  EXPECT_EQ(Color(), Color(0, 0, 0, 0));
  EXPECT_NE(Color(1, 2, 3, 4), Color(1, 2, 3, 5));
}

TEST(ColorTest, RectNotEqualUsesTolerance) {
  RectF a{0, 0, 10, 10};
  RectF b{0, 0, 10, 10.0000001f};
  EXPECT_FALSE(a.NotEqual(b));
  EXPECT_TRUE(a.NotEqual(RectF{0, 0, 10, 10.01f}));
  EXPECT_FLOAT_EQ(a.Center().x, 5.0f);
}

}  // namespace
}  // namespace Velmar
