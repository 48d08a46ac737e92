/*
 * Pins down what FixedBuffer does with its storage when its length changes, and which ranges
 * MakeFixedBuffer takes. In Resize and Assign a zero or negative length succeeds and leaves size 0
 * with a null data pointer. MakeFixedBuffer instead returns null for a null source with a positive
 * length, and for a length past int32_t.
 */
#include "core/fixed_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace Velmar {
namespace {

TEST(FixedBufferTest, ResizeKeepsContentsOnlyAtTheSameSize) {
  FixedBuffer buf;
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(buf.data(), nullptr);

  const char text[] = "abcdef";
  ASSERT_TRUE(buf.Assign(text, 6));
  const uint8_t* before = buf.data();
  ASSERT_TRUE(buf.Resize(6));
  EXPECT_EQ(buf.data(), before);
  EXPECT_EQ(std::memcmp(buf.data(), "abcdef", 6), 0);

  ASSERT_TRUE(buf.Resize(3));
  EXPECT_EQ(buf.size(), 3);
  EXPECT_NE(buf.data(), nullptr);

  for (int32_t n : {0, -5}) {
    // Refilled before the call under test, so the empty state cannot be left over from the
    // previous round.
    ASSERT_TRUE(buf.Resize(4));
    EXPECT_TRUE(buf.Resize(n));
    EXPECT_EQ(buf.size(), 0);
    EXPECT_EQ(buf.data(), nullptr);
  }
}

TEST(FixedBufferTest, AssignCopiesOrEmpties) {
  FixedBuffer buf;
  const uint8_t bytes[] = {1, 2, 3, 4};
  ASSERT_TRUE(buf.Assign(bytes, 4));
  EXPECT_EQ(std::vector<uint8_t>(buf.bytes().begin(), buf.bytes().end()), (std::vector<uint8_t>{1, 2, 3, 4}));

  struct Case {
    const void* p;
    int32_t n;
  };
  for (const Case c : {Case{nullptr, 10}, Case{bytes, 0}, Case{bytes, -1}}) {
    ASSERT_TRUE(buf.Assign(bytes, 2));
    EXPECT_TRUE(buf.Assign(c.p, c.n));
    EXPECT_EQ(buf.size(), 0);
    EXPECT_EQ(buf.data(), nullptr);
  }
}

TEST(FixedBufferTest, SharedBufferHoldsACopyOfExactlyTheRange) {
  std::vector<uint8_t> source = {9, 8, 7, 6, 5};
  // Takes 8, 7, 6: the 9 before and the 5 after stay out.
  auto buf = MakeFixedBuffer(source.data() + 1, 3);
  ASSERT_NE(buf, nullptr);
  source[2] = 0;  // the copy does not follow its source
  EXPECT_EQ(std::vector<uint8_t>(buf->bytes().begin(), buf->bytes().end()), (std::vector<uint8_t>{8, 7, 6}));

  auto empty = MakeFixedBuffer(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());

  EXPECT_EQ(MakeFixedBuffer(nullptr, 4), nullptr);
  // Widened to size_t before the addition, since int32_t's maximum plus 1 would overflow.
  EXPECT_EQ(MakeFixedBuffer(source.data(), size_t{std::numeric_limits<int32_t>::max()} + 1), nullptr);
}

}  // namespace
}  // namespace Velmar
