/*
 * Pins the byte form of varints and of id sets, and what their readers do with overlong, truncated
 * or inconsistent bytes. A varint holds seven bits per byte, lowest group first, with the top bit
 * set while more bytes follow. The readers advance the caller's position, so repeated calls walk
 * through a sequence. An id set is a varint count followed by its ids in ascending order, each
 * mapped to an unsigned number and written as a varint.
 */
#include "core/varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace Velmar {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(VarintTest, WritesTheDocumentedBytes) {
  struct Case {
    uint64_t value;
    Bytes bytes;
  };
  // 300 is 2 * 128 + 44: the low group 44 (0x2C) gets the continuation bit and becomes 0xAC, then
  // 0x02 follows. 64 bits at seven per byte need ten bytes, the last holding a single bit.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {std::numeric_limits<uint64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const Case& c : cases) {
    Bytes out = {0xEE};  // appended to, never replaced
    EXPECT_EQ(WriteVarint(out, c.value), static_cast<int>(c.bytes.size())) << c.value;
    Bytes expected = {0xEE};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(out, expected) << c.value;

    uint64_t read64 = 0;
    // Skips the 0xEE that was in the buffer before the write.
    size_t pos = 1;
    ASSERT_TRUE(ReadVarint64(out.data(), pos, out.size(), read64));
    EXPECT_EQ(read64, c.value);
    EXPECT_EQ(pos, out.size());
  }
}

TEST(VarintTest, ReadsSequencesAndStopsAtTheirEnds) {
  const Bytes bytes = {0xAC, 0x02, 0x05, 0x80, 0x01};
  size_t pos = 0;
  uint32_t v = 0;
  ASSERT_TRUE(ReadVarint32(bytes.data(), pos, bytes.size(), v));
  EXPECT_EQ(v, 300u);
  EXPECT_EQ(pos, 2u);
  ASSERT_TRUE(ReadVarint32(bytes.data(), pos, bytes.size(), v));
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(ReadVarint32(bytes.data(), pos, bytes.size(), v));
  EXPECT_EQ(v, 128u);
  EXPECT_EQ(pos, bytes.size());
  // With the position already at the end there is no byte to read, so the call fails instead of
  // giving zero.
  EXPECT_FALSE(ReadVarint32(bytes.data(), pos, bytes.size(), v));
}

TEST(VarintTest, OverlongVarintsAreCutAndReadAsValid) {
  {
    // Five bytes asking for more: all 32 bits set, the sixth byte left unread.
    const Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    size_t pos = 0;
    uint32_t v = 0;
    ASSERT_TRUE(ReadVarint32(bytes.data(), pos, bytes.size(), v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // The call succeeds, so a caller that reads on would take the sixth byte as the start of the
    // next value.
    EXPECT_EQ(pos, 5u);
  }
  {
    // The fifth byte adds only its low four bits.
    const Bytes bytes = {0x80, 0x80, 0x80, 0x80, 0x7F};
    size_t pos = 0;
    uint32_t v = 0;
    ASSERT_TRUE(ReadVarint32(bytes.data(), pos, bytes.size(), v));
    // The first four bytes carry only zeros; 0x7F shifted left by 28 keeps 0xF in the top four of
    // the 32 bits.
    EXPECT_EQ(v, 0xF0000000u);
  }
  {
    // The tenth byte adds only its lowest bit, as bit 63; an eleventh stays unread.
    const Bytes bytes = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF, 0x01};
    size_t pos = 0;
    uint64_t v = 0;
    ASSERT_TRUE(ReadVarint64(bytes.data(), pos, bytes.size(), v));
    // Nine bytes fill bits 0 to 62, which leaves room for one bit of the tenth.
    EXPECT_EQ(v, uint64_t{1} << 63);
    EXPECT_EQ(pos, 10u);
  }
}

TEST(VarintTest, TruncatedVarintFailsWithThePositionAtTheEnd) {
  const Bytes bytes = {0x80, 0x80};
  size_t pos = 0;
  uint32_t v32 = 0;
  EXPECT_FALSE(ReadVarint32(bytes.data(), pos, bytes.size(), v32));
  EXPECT_EQ(pos, 2u);
  pos = 0;
  uint64_t v64 = 0;
  EXPECT_FALSE(ReadVarint64(bytes.data(), pos, bytes.size(), v64));
  EXPECT_EQ(pos, 2u);
  pos = 0;
  // The third argument is the end of the readable bytes, so 0 makes the buffer empty although it
  // holds data.
  EXPECT_FALSE(ReadVarint64(bytes.data(), pos, 0, v64));  // nothing to read
  EXPECT_EQ(pos, 0u);
}

TEST(IdSetTest, EncodesTheDocumentedBytes) {
  struct Case {
    std::set<int64_t> ids;
    Bytes bytes;
  };
  // Ids are zigzag mapped so that small negative ones stay short: n becomes 2n from zero up and
  // -2n - 1 below it. Thus -64 gives 127 and 63 gives 126, one byte each, while 64 gives 128 and
  // needs two.
  const Case cases[] = {
      {{}, {0x00}},
      {{-1, 0, 1}, {0x03, 0x01, 0x00, 0x02}},
      {{-64, 63, 64}, {0x03, 0x7F, 0x7E, 0x80, 0x01}},
      {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
       {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,  // min -> 2^64 - 1
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},      // max -> 2^64 - 2
  };
  for (const Case& c : cases) {
    Bytes out;
    EncodeIdSet(c.ids, out);
    EXPECT_EQ(out, c.bytes);

    std::set<int64_t> decoded;
    size_t pos = 0;
    ASSERT_TRUE(DecodeIdSet(out.data(), pos, out.size(), decoded));
    EXPECT_EQ(decoded, c.ids);
    EXPECT_EQ(pos, out.size());
  }
}

TEST(IdSetTest, DecodeAddsToTheCallersSet) {
  const Bytes bytes = {0x02, 0x02, 0x06};  // {1, 3}
  std::set<int64_t> ids = {2, 3};
  size_t pos = 0;
  ASSERT_TRUE(DecodeIdSet(bytes.data(), pos, bytes.size(), ids));
  // Id 3 is in both the bytes and the set, which is no error; only a repeat within the bytes is
  // refused.
  EXPECT_EQ(ids, (std::set<int64_t>{1, 2, 3}));
}

TEST(IdSetTest, BadBytesLeaveTheCallersSetUntouched) {
  // The last count decodes to 33554431 ids with no bytes left to hold them.
  const Bytes cases[] = {
      {0x02, 0x02, 0x02},        // the same id twice
      {0x02, 0x02},              // one id short
      {0x02, 0x02, 0x80},        // last id truncated
      {0x80},                    // count truncated
      {0xFF, 0xFF, 0xFF, 0x0F},  // a count far beyond the bytes
  };
  for (const Bytes& bytes : cases) {
    // The first three cases hold a valid id 1 ahead of the fault, so 42 standing alone afterwards
    // shows that ids are not added until the whole set has been read.
    std::set<int64_t> ids = {42};
    size_t pos = 0;
    EXPECT_FALSE(DecodeIdSet(bytes.data(), pos, bytes.size(), ids));
    EXPECT_EQ(ids, (std::set<int64_t>{42}));
    // After a failure the exact position is left open; it just must not pass the end.
    EXPECT_LE(pos, bytes.size());
  }
}

}  // namespace
}  // namespace Velmar
