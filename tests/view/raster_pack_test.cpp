/*
 * Checks RasterPack, which turns rasters of 2- or 4-byte pixels with at most 64 distinct values
 * into run codes, zero padding up to a pixel boundary, a palette and a final count byte. In a code
 * byte the top two bits tell how many length bytes follow, lowest byte first, and the low six bits
 * are the palette index. The tests compare exact bytes, feed Unpack damaged data, and send random
 * rasters through both directions. Pack and Unpack return a byte count, with 0 as the sign of
 * failure.
 */
#include "view/raster_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace Velmar {
namespace {

using Bytes = std::vector<uint8_t>;

// A stride of 0 means rows without padding. A positive one is taken as given, even when shorter
// than a row, which the invalid-description test relies on.
RasterPack Desc(int32_t w, int32_t h, int32_t b, int32_t stride = 0) {
  RasterPack r;
  r.width = w;
  r.height = h;
  r.bytesPerPixel = b;
  r.stride = stride > 0 ? stride : w * b;
  return r;
}

// A raster whose row padding holds 0xEE, so that the packer shows it skips it.
struct Raster {
  RasterPack desc;
  Bytes pixels;

  explicit Raster(const RasterPack& r) : desc(r), pixels(size_t(r.height) * r.stride, 0xEE) {}
  void Set(int32_t x, int32_t y, uint32_t v) {
    // Copies only the first bytesPerPixel bytes of v, so on a little-endian machine a 2-byte
    // raster keeps the low half: 0xC1C2C3C4 is stored as C4 C3.
    std::memcpy(&pixels[size_t(y) * desc.stride + size_t(x) * desc.bytesPerPixel], &v, desc.bytesPerPixel);
  }
  // Trims the buffer to the size Pack returns, so a raster that can't be packed gives an empty
  // vector.
  Bytes Pack() const {
    Bytes out(desc.MaxPackedBytes());
    out.resize(desc.Pack(pixels.data(), out.data(), int32_t(out.size())));
    return out;
  }
};

Bytes Le(uint32_t v, int b) {
  Bytes out;
  for (int i = 0; i < b; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr uint32_t kA = 0xFF102030;
constexpr uint32_t kB = 0x80405060;

// Two pixels still cost two single codes, no more than a code with a length byte would; from three
// on the length form is shorter. The length is the run itself, so 256 is written as 00 01 and
// 65536 needs a third byte.
TEST(RasterPackTest, RunsTakeTheirShortestCodes) {
  struct Case {
    int32_t run;
    Bytes code;
  } cases[] = {
      {1, {0x00}},
      {2, {0x00, 0x00}},
      {3, {0x40, 3}},
      {255, {0x40, 0xFF}},
      {256, {0x80, 0x00, 0x01}},
      {65535, {0x80, 0xFF, 0xFF}},
      {65536, {0xC0, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    // One extra pixel of another value ends the run and keeps the raster out of the one-value
    // form, which has no codes at all.
    Raster r(Desc(c.run + 1, 1, 4));
    for (int32_t x = 0; x < c.run; ++x) r.Set(x, 0, kA);
    r.Set(c.run, 0, kB);
    // 0x01 is a single pixel of palette index 1. For a run of 3 the codes are 40 03 01, and one
    // zero byte brings them to the 4-byte boundary where the palette starts.
    Bytes codes = Cat({c.code, {0x01}});
    while (codes.size() % 4 != 0) codes.push_back(0);
    EXPECT_EQ(r.Pack(), Cat({codes, Le(kA, 4), Le(kB, 4), {2}}));
  }
}

TEST(RasterPackTest, PacksTwoBytePixelsAcrossRowsSkippingRowPadding) {
  // Two rows of three 2-byte pixels with two bytes of padding each: the run of
  // the second value continues over the row break.
  Raster r(Desc(3, 2, 2, 8));
  r.Set(0, 0, 0x1234);
  r.Set(1, 0, 0xABCD);
  r.Set(2, 0, 0xABCD);
  r.Set(0, 1, 0xABCD);
  r.Set(1, 1, 0x1234);
  r.Set(2, 1, 0x0007);
  const Bytes packed = r.Pack();
  // codes 00, 41 03, 00, 02 (5 bytes), 1 padding byte, palette in order of first
  // appearance, count 3.
  EXPECT_EQ(packed, Bytes({0x00, 0x41, 0x03, 0x00, 0x02, 0x00, 0x34, 0x12, 0xCD, 0xAB, 0x07, 0x00, 0x03}));

  // Filled with 0x55 so that row padding which Unpack fails to zero would show. Its result counts
  // whole rows with padding, here 2 * 8 = 16.
  Bytes back(r.pixels.size(), 0x55);
  ASSERT_EQ(r.desc.Unpack(packed.data(), int32_t(packed.size()), back.data()), 16);
  Raster want = r;
  for (int y = 0; y < 2; ++y) want.pixels[y * 8 + 6] = want.pixels[y * 8 + 7] = 0;  // padding zeroed
  EXPECT_EQ(back, want.pixels);
}

TEST(RasterPackTest, OneValueRasterIsThatValueAlone) {
  for (int b : {2, 4}) {
    SCOPED_TRACE(b);
    // Three padding bytes make the stride 13 or 23, not a multiple of the pixel size, so rows must
    // be addressed in bytes.
    Raster r(Desc(5, 3, b, 5 * b + 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) r.Set(x, y, 0xC1C2C3C4);
    const Bytes packed = r.Pack();
    // No codes and no count byte are written; the packed data is exactly one pixel long.
    EXPECT_EQ(packed, Le(0xC1C2C3C4, b));
    Bytes back(r.pixels.size(), 0x55);
    ASSERT_EQ(r.desc.Unpack(packed.data(), b, back.data()), 3 * (5 * b + 3));
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(std::memcmp(&back[y * (5 * b + 3)], &r.pixels[y * (5 * b + 3)], 5 * b), 0);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(back[y * (5 * b + 3) + 5 * b + k], 0);
    }
  }
}

// Six index bits reach 0 to 63, so a 65th value has no code. The 64 single codes need no padding,
// which gives 64 + 256 + 1 = 321 bytes.
TEST(RasterPackTest, SixtyFourValuesPackAndSixtyFiveDoNot) {
  Raster r64(Desc(64, 1, 4));
  Raster r65(Desc(65, 1, 4));
  for (int x = 0; x < 65; ++x) {
    if (x < 64) r64.Set(x, 0, 0xFF000000u + x);
    r65.Set(x, 0, 0xFF000000u + x);
  }
  const Bytes packed = r64.Pack();
  ASSERT_EQ(packed.size(), 64u + 64 * 4 + 1);
  EXPECT_EQ(packed.back(), 64);
  EXPECT_TRUE(r65.Pack().empty());
}

TEST(RasterPackTest, OutputThatDoesNotFitIsNotPacked) {
  Raster r(Desc(4, 1, 4));
  r.Set(0, 0, kA);
  r.Set(1, 0, kB);
  r.Set(2, 0, kA);
  r.Set(3, 0, kB);
  // The first Pack yields the exact size, 4 codes + 8 palette bytes + 1 count = 13. A capacity of
  // 13 must succeed and 12 must return 0.
  Bytes out(r.Pack().size());
  EXPECT_EQ(r.desc.Pack(r.pixels.data(), out.data(), int32_t(out.size())), int32_t(out.size()));
  EXPECT_EQ(r.desc.Pack(r.pixels.data(), out.data(), int32_t(out.size()) - 1), 0);
}

TEST(RasterPackTest, UnpackRejectsMalformedData) {
  // A 4 x 1 raster of 4-byte pixels; a sound packing is 40 04 | 00 00 | A | 01.
  const RasterPack r = Desc(4, 1, 4);
  const Bytes a = Le(kA, 4);
  // The layout is found from the end: the last byte gives the count, the palette lies before it,
  // and what remains is codes. A count of 2 in the 9-byte case claims 8 + 1 bytes and so leaves no
  // codes. Runs must add up to exactly 4 pixels, hence the failures of 40 05 and of two runs of 1.
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"count 0", Cat({{0x40, 0x04, 0x00, 0x00}, a, {0}})},
      {"count 65", Cat({{0x40, 0x04, 0x00, 0x00}, a, {65}})},
      {"index at the count", Cat({{0x01, 0x00, 0x00, 0x00}, a, {1}})},
      {"run of 0", Cat({{0x40, 0x00, 0x40, 0x04}, a, {1}})},
      {"run past the last pixel", Cat({{0x40, 0x05, 0x00, 0x00}, a, {1}})},
      {"runs stop short", Cat({{0x40, 0x01, 0x40, 0x01}, a, {1}})},
      {"codes left beyond the padding", Cat({{0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, a, {1}})},
      {"length bytes run into the palette", Cat({{0x00, 0x00, 0x00, 0xC0}, a, {1}})},
      {"palette not on a pixel boundary", Cat({{0x40, 0x04, 0x00}, a, {1}})},
      {"no codes", Cat({a, {1}})},
      {"palette larger than the data", Cat({{0x40, 0x04, 0x00, 0x00}, a, {2}})},
      {"one byte", {0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(16);
    EXPECT_EQ(r.Unpack(c.data.data(), int32_t(c.data.size()), out.data()), 0);
  }
  const Bytes sound = Cat({{0x40, 0x04, 0x00, 0x00}, a, {1}});
  Bytes out(16);
  EXPECT_EQ(r.Unpack(sound.data(), int32_t(sound.size()), out.data()), 16);

  // With 2-byte pixels the size must be odd.
  const RasterPack r2 = Desc(4, 1, 2);
  // 40 04 already covers the four pixels, leaving two zero bytes, while 2-byte pixels never need
  // more than one byte of padding.
  const Bytes even = {0x40, 0x04, 0x00, 0x00, 0x34, 0x12, 0x01};  // 4 code bytes: odd size 7 is fine
  Bytes out2(8);
  EXPECT_EQ(r2.Unpack(even.data(), int32_t(even.size()), out2.data()), 0) << "padding of 2 bytes";
  const Bytes good2 = {0x40, 0x04, 0x34, 0x12, 0x01};
  EXPECT_EQ(r2.Unpack(good2.data(), int32_t(good2.size()), out2.data()), 8);
  // Three code bytes put the palette at an odd offset, which makes the total 6.
  const Bytes evenSize = {0x40, 0x04, 0x00, 0x34, 0x12, 0x01};
  EXPECT_EQ(r2.Unpack(evenSize.data(), int32_t(evenSize.size()), out2.data()), 0);
}

TEST(RasterPackTest, InvalidDescriptionsDoNothing) {
  const Bytes data = Le(kA, 4);
  Bytes out(64);
  // The faults are a pixel size of 3, no width, no height, a stride of 15 for a 16-byte row, and a
  // pixel size of 1. The four data bytes would be a valid one-value packing for 4-byte pixels, so
  // there the description alone must cause the 0.
  for (const RasterPack& r : {Desc(4, 1, 3), Desc(0, 1, 4), Desc(4, 0, 4), Desc(4, 1, 4, 15), Desc(4, 1, 1)}) {
    EXPECT_EQ(r.Unpack(data.data(), 4, out.data()), 0);
    EXPECT_EQ(r.Pack(out.data(), out.data(), 64), 0);
  }
}

TEST(RasterPackTest, PackThenUnpackReturnsRandomRastersExactly) {
  // The fixed seed gives the same rasters on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const int b = rng() % 2 ? 4 : 2;
    const int w = 1 + int(rng() % 70);
    const int h = 1 + int(rng() % 40);
    const int pad = int(rng() % 3) * 2;
    Raster r(Desc(w, h, b, w * b + pad));
    const int colours = 1 + int(rng() % 64);
    const int runScale = 1 + int(rng() % 300);  // long runs to single pixels
    uint32_t value = rng();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // A new value is drawn with a chance of 1 in runScale at each pixel, not at row starts, so
        // runs carry on over row breaks. At scale 1 each pixel draws anew; large scales give runs
        // that need longer length codes.
        if (rng() % runScale == 0) value = 0x01000193u * (rng() % colours) + 17;
        r.Set(x, y, value);
      }
    }
    const Bytes packed = r.Pack();
    ASSERT_FALSE(packed.empty()) << round;
    Bytes back(r.pixels.size(), 0x55);
    ASSERT_EQ(r.desc.Unpack(packed.data(), int32_t(packed.size()), back.data()), h * (w * b + pad)) << round;
    for (int y = 0; y < h; ++y) {
      // Only the pixels of a row are compared, because the source padding holds 0xEE while the
      // unpacked padding is zero.
      ASSERT_EQ(std::memcmp(&back[size_t(y) * r.desc.stride], &r.pixels[size_t(y) * r.desc.stride], size_t(w) * b), 0)
          << round;
      for (int k = 0; k < pad; ++k) ASSERT_EQ(back[size_t(y) * r.desc.stride + w * b + k], 0);
    }
  }
}

}  // namespace
}  // namespace Velmar
