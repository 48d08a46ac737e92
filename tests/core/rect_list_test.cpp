#include "core/rect_list.h"

#include <gtest/gtest.h>

namespace Velmar {
namespace {

TEST(RectListTest, EdgesTouchingAreFreeOverlapsAreNot) {
  RectList list;
  EXPECT_TRUE(list.IsFree(RectI{0, 0, 10, 10}));
  list.Add(RectI{0, 0, 10, 10});
  EXPECT_FALSE(list.IsFree(RectI{0, 0, 10, 10}));
  EXPECT_FALSE(list.IsFree(RectI{9, 9, 20, 20}));
  EXPECT_FALSE(list.IsFree(RectI{2, 2, 3, 3}));      // inside
  EXPECT_FALSE(list.IsFree(RectI{-5, -5, 50, 50}));  // around
  EXPECT_TRUE(list.IsFree(RectI{10, 0, 20, 10}));    // shares the right edge
  EXPECT_TRUE(list.IsFree(RectI{0, 10, 10, 20}));    // shares the bottom edge
  EXPECT_TRUE(list.IsFree(RectI{-10, -10, 0, 0}));   // shares a corner
}

TEST(RectListTest, GrowsByEightAndKeepsStorageWhenEmptied) {
  RectList list;
  list.Add(RectI{0, 0, 1, 1});
  EXPECT_EQ(list.coords.size(), 32u);
  for (int i = 1; i < 8; ++i) list.Add(RectI{i * 10, 0, i * 10 + 1, 1});
  EXPECT_EQ(list.coords.size(), 32u);
  list.Add(RectI{100, 0, 101, 1});  // the ninth: room for 8 + 8
  EXPECT_EQ(list.count, 9);
  EXPECT_EQ(list.coords.size(), 4u * 8 + 32);
  EXPECT_FALSE(list.IsFree(RectI{100, 0, 101, 1}));
  EXPECT_FALSE(list.IsFree(RectI{0, 0, 1, 1}));

  list.count = 0;
  EXPECT_TRUE(list.IsFree(RectI{0, 0, 1, 1}));
  EXPECT_EQ(list.coords.size(), 64u);
}

}  // namespace
}  // namespace Velmar
