// The byte tables below are written out by hand from the wire form, never
// produced by the writer under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cloud/vbe_array.h"
#include "cloud/vbe_bounds.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"

namespace Velmar::VBE {
namespace {

using Bytes = std::vector<uint8_t>;

// Every caller that passes a temporary Bytes uses the Slice within the same expression, so the
// storage is still alive while it is read. A Slice kept for later needs a named Bytes behind it,
// as the cases below have.
Slice Over(const Bytes& b) { return Slice(b.data(), static_cast<uint32_t>(b.size())); }

// Runs the given calls on a fresh Writer and returns the finished bytes by value, so the result
// outlives the local writer. Arrays that the calls leave open are closed by Finish.
Bytes Encoded(const std::function<void(Writer&)>& write) {
  Writer w;
  w.Reset();
  write(w);
  return *Finish(w);
}

// The braces around head make a vector of one element; parentheses would make one of head zero
// bytes. Repeat(0x67, 8, 0xFF) is thus nine bytes long: the header and eight of fill.
Bytes Repeat(uint8_t head, size_t count, uint8_t fill) {
  Bytes b{head};
  b.insert(b.end(), count, fill);
  return b;
}

struct IntCase {
  uint64_t value;
  Bytes wire;
};

TEST(VbeWriterTest, UnsignedIntegersTakeTheShortestForm) {
  // The header's top three bits give the type, the low five the info. Info 8 to 31 holds the
  // values 0 to 23 directly, so 23 is 0x60 + 8 + 23 = 0x7F. Info 0 to 7 means one to eight
  // little-endian bytes follow, so 256 is 0x61, 0x00, 0x01. The rows sit on both sides of each
  // change of form they cover, such as 23 and 24 or 255 and 256.
  const IntCase cases[] = {
      {0, {0x68}},
      {23, {0x7F}},
      {24, {0x60, 0x18}},
      {255, {0x60, 0xFF}},
      {256, {0x61, 0x00, 0x01}},
      {65536, {0x62, 0x00, 0x00, 0x01}},
      {1u << 24, {0x63, 0x00, 0x00, 0x00, 0x01}},
      {0xFFFFFFFFu, {0x63, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x100000000u, {0x64, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {UINT64_MAX, Repeat(0x67, 8, 0xFF)},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(Encoded([&](Writer& w) { w.WriteUInt(c.value); }), c.wire) << c.value;
    // The reader gets the table's bytes rather than the writer's output, so a mistake shared by
    // writer and reader cannot cancel itself out.
    EXPECT_TRUE(Over(c.wire).IsUInt());
    EXPECT_EQ(Over(c.wire).GetUInt(), c.value);
  }
}

TEST(VbeWriterTest, SignedIntegersGoZigzag) {
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, and the result is stored as the unsigned form is,
  // under type bits 0x40. -12 becomes 23 and still fits the header (0x5F), while 12 becomes 24 and
  // needs a byte. INT64_MIN maps to the largest 64-bit number, INT64_MAX to one less, hence the
  // single 0xFE.
  const struct {
    int64_t value;
    Bytes wire;
  } cases[] = {
      {0, {0x48}},
      {-1, {0x49}},
      {1, {0x4A}},
      {-12, {0x5F}},
      {12, {0x40, 0x18}},
      {-13, {0x40, 0x19}},
      {INT64_MIN, Repeat(0x47, 8, 0xFF)},
      {INT64_MAX, {0x47, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded([&](Writer& w) { w.WriteInt(c.value); }), c.wire) << c.value;
    EXPECT_TRUE(Over(c.wire).IsInt());
    EXPECT_EQ(Over(c.wire).GetInt(), c.value);
  }
}

TEST(VbeWriterTest, LengthsUpTo30StandInTheHeaderLongerOnesFollowAsLeb128) {
  // 30 is the last length that fits in the header, because info 31 announces a LEB128 length. 200
  // takes two such bytes: its low seven bits are 0x48, sent as 0xC8 with the continuation bit,
  // then 0x01.
  const std::string t30(30, 'x'), t31(31, 'y'), t200(200, 'z');
  const struct {
    std::string text;
    Bytes prefix;
  } cases[] = {{"", {0x80}}, {t30, {0x9E, 'x'}}, {t31, {0x9F, 0x1F, 'y'}}, {t200, {0x9F, 0xC8, 0x01, 'z'}}};
  for (const auto& c : cases) {
    const Bytes b = Encoded([&](Writer& w) { w.WriteText(c.text); });
    ASSERT_GE(b.size(), c.prefix.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + c.prefix.size()), c.prefix) << c.text.size();
    // The prefix of a non-empty text includes its first character, which must not be counted
    // twice: for 200 characters, 4 - 1 + 200 = 203 bytes.
    EXPECT_EQ(b.size(), c.prefix.size() - (c.text.empty() ? 0 : 1) + c.text.size());
    // Starting from a non-empty string shows that reading the empty text really overwrites the
    // target.
    std::string back = "unchanged";
    EXPECT_TRUE(GetString(Over(b), back));
    EXPECT_EQ(back, c.text);
  }
  EXPECT_EQ(Encoded([](Writer& w) { w.WriteBytes(nullptr, 0); }), Bytes{0xA0});
  EXPECT_EQ(Encoded([](Writer& w) {
              w.Command('A');
              w.Command('C');
            }),
            Bytes{0xC0});
  EXPECT_EQ(Encoded([](Writer& w) { w.Command('N'); }), Bytes{0x00});
  EXPECT_EQ(Encoded([](Writer& w) {
              w.WriteBool(false);
              w.WriteBool(true);
            }),
            (Bytes{0x20, 0x21}));
}

// An array's header counts payload bytes, not elements. In the worked example the 1 takes one byte
// and "abc" four, which gives 0xC0 + 5 = 0xC5 for two elements.
TEST(VbeWriterTest, ArraysAndTheirCommands) {
  // The worked example: [1, "abc"].
  EXPECT_EQ(Encoded([](Writer& w) {
              w.Command('A');
              w.WriteUInt(1);
              w.WriteText("abc");
              w.Command('C');
            }),
            (Bytes{0xC5, 0x69, 0x83, 'a', 'b', 'c'}));
  // A message of op code 1003 alone.
  EXPECT_EQ(Encoded([](Writer& w) {
              w.Command('A');
              w.WriteUInt(1003);
              w.Command('C');
            }),
            (Bytes{0xC3, 0x61, 0xEB, 0x03}));
  // 'C' with nothing open and unknown commands do nothing; Finish closes the
  // two open arrays inner first: [[7]].
  EXPECT_EQ(Encoded([](Writer& w) {
              // The outer length depends on the finished inner array: 7 is the single byte 0x6F,
              // the inner array becomes 0xC1, 0x6F, and only then is the outer payload known to be
              // two bytes.
              w.Command('C');
              w.Command('x');
              w.Command('A');
              w.Command('A');
              w.WriteUInt(7);
            }),
            (Bytes{0xC2, 0xC1, 0x6F}));
  // An array of 31 payload bytes takes the long length.
  const Bytes longArray = Encoded([](Writer& w) {
    w.Command('A');
    w.WriteText(std::string(30, 'q'));
    w.Command('C');
  });
  // The text takes 1 + 30 = 31 bytes, one more than a header can state, so the array needs 0xDF
  // and a length byte in front: 2 + 31 = 33.
  ASSERT_EQ(longArray.size(), 33u);
  EXPECT_EQ(longArray[0], 0xDF);
  EXPECT_EQ(longArray[1], 0x1F);
  EXPECT_EQ(longArray[2], 0x9E);
}

TEST(VbeWriterTest, ResetKeepsRootCapacityAndRecyclesAtMostEightBuffers) {
  Writer w;
  // None of these arrays is closed, so Reset has to deal with ten open buffers, more than the
  // spare pool keeps.
  for (int i = 0; i < 10; ++i) w.Command('A');
  w.WriteUInt(5);
  const size_t capacity = w.root()->capacity();
  w.Reset();
  EXPECT_EQ(w.openCount(), 0u);
  EXPECT_EQ(w.spareCount(), Writer::kSparePoolSize);
  EXPECT_TRUE(w.root()->empty());
  EXPECT_EQ(w.root()->capacity(), capacity);
  // Finishing straight after Reset yields nothing, so neither the abandoned arrays nor the 5
  // written into them leaks into the next message.
  EXPECT_TRUE(FinishSlice(w).empty());
}

// The size is compared only for complete values; the 0 in the other rows is a filler, not an
// expectation.
struct MeasureCase {
  const char* name;
  Bytes bytes;
  MeasureStatus status;
  uint32_t size;
};

TEST(VbeMeasureTest, ClassifiesTheFirstValue) {
  // Incomplete means that further bytes could still finish the value, malformed that none could. A
  // stream reader would wait on the first and give up on the second, so the two must not be mixed
  // up.
  constexpr auto C = MeasureStatus::kComplete;
  constexpr auto I = MeasureStatus::kIncomplete;
  constexpr auto M = MeasureStatus::kMalformed;
  Bytes tenLeb{0x9F, 0xA0};  // length 32 spread over ten bytes, all but none ending
  tenLeb.insert(tenLeb.end(), 8, 0x80);
  tenLeb.push_back(0x80);  // the tenth byte ends the number despite its top bit
  // With the payload in place the value measures 1 header byte + 10 length bytes + 32 characters =
  // 43.
  Bytes tenLebFull = tenLeb;
  tenLebFull.insert(tenLebFull.end(), 32, 'p');
  // A long form stating less than 31 is malformed, since the header could have held that length;
  // this covers 30 as well as the zero spread over ten bytes. In the row beyond 2^63 the length is
  // 2^64 - 1. Adding the 11 bytes in front of the payload in 64 bits would wrap to 10, which the
  // 11 bytes present would seem to satisfy, so the row guards the size check against overflow.
  const MeasureCase cases[] = {
      {"empty", {}, I, 0},
      {"nil", {0x00, 0xFF}, C, 1},
      {"nil with info 1", {0x01}, M, 0},
      {"bool true", {0x21}, C, 1},
      {"bool with info 2", {0x22}, M, 0},
      {"header E0", {0xE0}, M, 0},
      {"header FF", {0xFF, 0x00}, M, 0},
      {"immediate", {0x7F}, C, 1},
      {"two-byte integer short", {0x61, 0xEB}, I, 0},
      {"two-byte integer", {0x61, 0xEB, 0x03, 0x99}, C, 3},
      {"text short", {0x83, 'a', 'b'}, I, 0},
      {"long form of 30", {0x9F, 0x1E}, M, 0},
      {"long form cut in its length", {0x9F, 0xC8}, I, 0},
      {"long form header alone", {0x9F}, I, 0},
      {"ten LEB bytes, payload missing", tenLeb, I, 0},
      {"ten LEB bytes, payload here", tenLebFull, C, 43},
      {"ten LEB bytes of zero", Repeat(0xBF, 10, 0x80), M, 0},
      {"nine LEB bytes then the end", Repeat(0xDF, 9, 0xFF), I, 0},
      {"length beyond 2^63", {0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, I, 0},
      {"worked example with bytes behind", {0xC5, 0x69, 0x83, 'a', 'b', 'c', 0xE0}, C, 6},
  };
  for (const MeasureCase& c : cases) {
    const Measured m = Measure(Over(c.bytes));
    EXPECT_EQ(m.status, c.status) << c.name;
    if (c.status == C) {
      EXPECT_EQ(m.size, c.size) << c.name;
    }
  }
}

TEST(VbeReaderTest, ConversionsBetweenTypes) {
  const Bytes trueValue{0x21}, minusOne{0x49}, text{0x83, 'a', 'b', 'c'}, emptyText{0x80};
  const Bytes nonEmptyArray{0xC5, 0x69, 0x83, 'a', 'b', 'c'}, one{0x69}, nil{0x00};
  // The Get calls convert between types and fall back to zero, false or empty. -1 read as unsigned
  // wraps to the largest value, and GetBool is true for a non-zero number or a non-empty array.
  EXPECT_EQ(Over(trueValue).GetInt(), 1);
  EXPECT_EQ(Over(minusOne).GetUInt(), UINT64_MAX);
  EXPECT_EQ(Over(text).GetInt(), 0);
  EXPECT_FALSE(Over(emptyText).GetBool());
  EXPECT_TRUE(Over(nonEmptyArray).GetBool());
  EXPECT_TRUE(Over(one).GetBool());
  EXPECT_FALSE(Over(nil).GetBool());
  EXPECT_FALSE(Over(Bytes{0x48}).GetBool());

  EXPECT_TRUE(Over(emptyText).GetText().empty());
  std::string s = "old";
  EXPECT_TRUE(GetString(Over(emptyText), s));
  EXPECT_EQ(s, "");
  // The previous call emptied s, so it is set again to show that a refused read leaves the target
  // alone.
  s = "old";
  EXPECT_FALSE(GetString(Over(one), s));
  EXPECT_EQ(s, "old");

  bool b = true;
  // TryGetBool accepts only a real bool, while GetBool above converts the same integer 1 to true.
  EXPECT_FALSE(TryGetBool(Over(one), b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(TryGetBool(Over(Bytes{0x20}), b));
  EXPECT_FALSE(b);

  // Bytes behind the first value are never read.
  const Bytes textThenMore{0x83, 'a', 'b', 'c', 0x69, 0x21};
  EXPECT_EQ(Over(textThenMore).GetText().length(), 3u);
  EXPECT_TRUE(GetString(Over(textThenMore), s));
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(Over(Bytes{0x48, 0x69}).GetInt(), 0);

  // Text and bytes are told apart.
  const Bytes blob{0xA2, 0x01, 0x02};
  EXPECT_TRUE(Over(blob).IsBytes());
  EXPECT_FALSE(Over(blob).IsText());
  EXPECT_TRUE(Over(blob).GetText().empty());
  EXPECT_EQ(Over(blob).GetBytes().ToBytes(), (Bytes{0x01, 0x02}));
}

TEST(VbeReaderTest, IncompleteAndMalformedValuesReadAsNothing) {
  // The first two values are cut short and the last three are malformed. The getters answer the
  // same for both, so code that must tell them apart has to call Measure.
  const Bytes cases[] = {{0x61, 0xEB}, {0x83, 'a'}, {0x22}, {0xE5}, {0x9F, 0x1E}};
  for (const Bytes& c : cases) {
    const Slice v = Over(c);
    EXPECT_FALSE(v.IsInt() || v.IsUInt() || v.IsText() || v.IsBytes() || v.IsArray());
    EXPECT_EQ(v.GetInt(), 0);
    EXPECT_FALSE(v.GetBool());
    EXPECT_TRUE(v.GetText().empty());
    EXPECT_TRUE(Array(v).empty());
  }
}

TEST(VbeArrayTest, IndexesElementsByWalking) {
  // [1, "abc", [true], -1] followed by a stray byte outside the array.
  const Bytes b{0xC8, 0x69, 0x83, 'a', 'b', 'c', 0xC1, 0x21, 0x49, 0x55};
  const Array a(Over(b));
  ASSERT_EQ(a.Count(), 4u);
  EXPECT_EQ(a.At(0).GetUInt(), 1u);
  std::string text;
  EXPECT_TRUE(GetString(a.At(1), text));
  EXPECT_EQ(text, "abc");
  // The inner header 0xC1 limits this array to one byte, so the -1 that follows it in the outer
  // payload is not counted.
  const Array inner(a.At(2));
  ASSERT_EQ(inner.Count(), 1u);
  bool flag = false;
  EXPECT_TRUE(TryGetBool(inner.At(0), flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(a.At(3).GetInt(), -1);
  EXPECT_EQ(a.At(3).length(), 1u) << "an element's Slice ends with the array's payload";
  // An index past the end gives an empty Slice.
  EXPECT_TRUE(a.At(4).empty());

  // Copies share the index.
  const Array copy = a;
  EXPECT_EQ(copy.Count(), 4u);
  EXPECT_EQ(Array(Over(Bytes{0xC0})).Count(), 0u);
}

TEST(VbeArrayTest, ATruncatedLastElementIsCountedButReadsAsNothing) {
  // Payload of 4: the immediate 1, then a text claiming 5 bytes with only 2.
  const Bytes b{0xC4, 0x69, 0x85, 'a', 'b'};
  const Array a(Over(b));
  ASSERT_EQ(a.Count(), 2u);
  const Slice last = a.At(1);
  EXPECT_FALSE(last.IsInt() || last.IsUInt() || last.IsText() || last.IsBytes() || last.IsArray());
  // A malformed element also ends the walk.
  const Bytes bad{0xC3, 0x69, 0x22, 0x69};
  // The malformed 0x22 counts as the second element. As its size is unknown, the start of the
  // third cannot be found and the walk stops there.
  EXPECT_EQ(Array(Over(bad)).Count(), 2u);
}

// The bounds hold a whole value and the beginning of one still arriving
// alike: a value built to be refused is so from its first bytes.
TEST(VbeBoundsTest, DepthAndCountsAreCheckedOnWholeAndPartialValues) {
  // In order: nesting depth, elements in one array, and elements in all arrays together. In the
  // "seven in all" row the outer array has 2 elements and the inner ones 3 and 2, so only the
  // total is exceeded.
  const Bounds bounds{3, 4, 6};
  struct Case {
    const char* name;
    Bytes wire;
    const char* refused;  // empty when within the bounds
  } const cases[] = {
      {"a scalar", {0x69}, ""},
      {"three levels", {0xC2, 0xC1, 0xC0}, ""},
      {"four levels", {0xC3, 0xC2, 0xC1, 0xC0}, "arrays nested deeper than 3 levels"},
      {"four levels, their ends still to come",
       {0xDF, 0xA0, 0x01, 0xDF, 0x9C, 0x01, 0xDF, 0x99, 0x01, 0xC5},
       "arrays nested deeper than 3 levels"},
      {"four elements", {0xC4, 0x68, 0x68, 0x68, 0x68}, ""},
      {"five elements", {0xC5, 0x68, 0x68, 0x68, 0x68, 0x68}, "an array of more than 4 elements"},
      {"five of 200 still to come",
       {0xDF, 0xC8, 0x01, 0x68, 0x68, 0x68, 0x68, 0x68},
       "an array of more than 4 elements"},
      {"seven in all", {0xC7, 0xC3, 0x68, 0x68, 0x68, 0xC2, 0x68, 0x68}, "more than 6 elements in all"},
      {"a malformed element ends the walk", {0xC5, 0xE0, 0xC3, 0xC2, 0xC1, 0xC0}, ""},
      {"a text of many bytes is one element", Repeat(0x9F, 1, 0xC8), ""},
      // Only the value at the start is walked, not the one behind it.
      {"four elements, then three of the next value", {0xC4, 0x68, 0x68, 0x68, 0x68, 0xC3, 0x68, 0x68, 0x68}, ""},
      {"a value, then one nested too deep", {0xC1, 0xC0, 0xC3, 0xC2, 0xC1, 0xC0}, ""},
  };
  // Each row is checked in a single call. The four levels with ends still to come claim payloads
  // of 160, 156 and 153 bytes, yet the fourth array header alone is enough to refuse them.
  for (const Case& c : cases) EXPECT_EQ(CheckBounds(Over(c.wire), bounds), c.refused) << c.name;
}

}  // namespace
}  // namespace Velmar::VBE
