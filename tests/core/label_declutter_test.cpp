/*
 * Checks that the shared declutterer tells overlaps with one key from overlaps with another, takes
 * many labels, and keeps its storage across Reset.
 */
#include "core/label_declutter.h"

#include <gtest/gtest.h>

namespace Velmar {
namespace {

TEST(LabelDeclutterTest, KeysSeparateTwinsFromOtherLabels) {
  LabelDeclutter& d = g_labelDeclutter;
  // The instance is global, so leftover labels would upset the count of 22 below.
  d.Reset();
  EXPECT_TRUE(d.IsFree(RectI{0, 0, 10, 10}));
  d.Add(RectI{0, 0, 10, 10}, 7);
  d.Add(RectI{100, 100, 110, 110}, 8);
  EXPECT_FALSE(d.IsFree(RectI{5, 5, 15, 15}));
  EXPECT_TRUE(d.OverlapsSameKey(RectI{5, 5, 15, 15}, 7));
  EXPECT_FALSE(d.OverlapsSameKey(RectI{5, 5, 15, 15}, 8));
  EXPECT_FALSE(d.OverlapsSameKey(RectI{10, 0, 20, 10}, 7));  // touching only

  for (int i = 0; i < 20; ++i) d.Add(RectI{i * 20, 500, i * 20 + 5, 505}, i);
  EXPECT_EQ(d.count, 22);
  EXPECT_GE(d.keys.size(), 22u);
  // The last label added, i = 19, starts at x = 19 * 20 = 380 and ends at 385.
  EXPECT_TRUE(d.OverlapsSameKey(RectI{380, 500, 382, 502}, 19));

  // Emptied for the next view with its storage kept.
  const size_t capacity = d.coords.size();
  d.Reset();
  EXPECT_TRUE(d.IsFree(RectI{0, 0, 10, 10}));
  EXPECT_FALSE(d.OverlapsSameKey(RectI{0, 0, 10, 10}, 7));
  EXPECT_EQ(d.coords.size(), capacity);
}

}  // namespace
}  // namespace Velmar
