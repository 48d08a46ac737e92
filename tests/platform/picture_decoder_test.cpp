/*
 * Feeds DecodePicture whole, shortened and altered PNG and JPEG data and checks either the size
 * and premultiplied BGRA bytes it returns or its refusal. ReadData loads a picture and PixelAt
 * takes one decoded pixel from the result. Crc32 and PutBigEndian32 let a PNG header be rewritten
 * so that it still passes its own checksum. PNG pixels are compared exactly, JPEG colours only
 * within a tolerance, because JPEG is lossy.
 */
#include "platform/picture_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The pictures in tests/platform/data were written once by small generators:
// the PNGs chunk by chunk (so each colour type and option is exactly known),
// the JPEGs with libjpeg at quality 95.

namespace Velmar {
namespace {

// PELORIN_SOURCE_DIR has to be defined by the build. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> ReadData(const std::string& name) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/platform/data/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Bgra = std::array<uint8_t, 4>;

// Rows follow each other without padding, four bytes to a pixel. The coordinates are not checked,
// so they must lie within the picture.
Bgra PixelAt(const DecodedPicture& p, int x, int y) {
  const uint8_t* q = p.pixels.data() + (size_t(y) * p.width + x) * 4;
  return Bgra{q[0], q[1], q[2], q[3]};
}

// The checksum PNG uses for its chunks, worked out bit by bit. Subtracting the low bit from zero
// gives a mask of all ones or all zeros, so the polynomial is applied only when that bit is set.
uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

TEST(PictureDecoderTest, PngColourTypesDecodeToPremultipliedBgra) {
  // Expected pixels are in blue, green, red, alpha order. For the first file, red 200 at alpha 128
  // is 200 * 128 / 255 = 100.4, stored as 100, and it stands third.
  struct Case {
    const char* file;
    int width, height;
    std::vector<Bgra> pixels;  // row by row
  } cases[] = {
      // straight (200, 100, 50, 128) premultiplied and rounded
      {"rgba_1x1.png", 1, 1, {{25, 50, 100, 128}}},
      // palette red opaque and green fully transparent through tRNS
      {"palette_trns_2x1.png", 2, 1, {{0, 0, 255, 255}, {0, 0, 0, 0}}},
      // 16-bit grey keeps the high byte
      {"gray16_2x2.png", 2, 2, {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {64, 64, 64, 255}}},
      {"gray1_8x1.png",
       8,
       1,
       {{255, 255, 255, 255},
        {0, 0, 0, 255},
        {255, 255, 255, 255},
        {255, 255, 255, 255},
        {0, 0, 0, 255},
        {0, 0, 0, 255},
        {0, 0, 0, 255},
        {0, 0, 0, 255}}},
      // the colour key (0, 0, 255) becomes transparent
      {"rgb_key_2x1.png", 2, 1, {{0, 0, 0, 0}, {30, 20, 10, 255}}},
      // Adam7: pixel (x, y) is (80x, 80y, 200)
      {"interlaced_3x3.png",
       3,
       3,
       {{200, 0, 0, 255},
        {200, 0, 80, 255},
        {200, 0, 160, 255},
        {200, 80, 0, 255},
        {200, 80, 80, 255},
        {200, 80, 160, 255},
        {200, 160, 0, 255},
        {200, 160, 80, 255},
        {200, 160, 160, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadData(c.file);
    ASSERT_FALSE(bytes.empty());
    DecodedPicture picture;
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), picture));
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    // Checked before the loop because PixelAt would otherwise read beyond the end of a short
    // buffer.
    ASSERT_EQ(picture.pixels.size(), size_t(c.width) * c.height * 4);
    for (int i = 0; i < c.width * c.height; ++i) {
      EXPECT_EQ(PixelAt(picture, i % c.width, i / c.width), c.pixels[i]) << "pixel " << i;
    }
  }
}

TEST(PictureDecoderTest, JpegDecodesColourGreyAndProgressive) {
  struct Probe {
    int x, y;
    Bgra expected;
  };
  struct Case {
    const char* file;
    int width, height;
    std::vector<Probe> probes;
  } cases[] = {
      {"halves_32x16.jpg", 32, 16, {{3, 8, {30, 30, 220, 255}}, {28, 8, {220, 30, 30, 255}}}},
      {"gray_8x8.jpg", 8, 8, {{0, 0, {100, 100, 100, 255}}, {7, 7, {100, 100, 100, 255}}}},
      {"progressive_16x16.jpg", 16, 16, {{8, 8, {60, 180, 40, 255}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadData(c.file);
    DecodedPicture picture;
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), picture));
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    for (const Probe& p : c.probes) {
      const Bgra got = PixelAt(picture, p.x, p.y);
      // The probes lie well inside areas of one colour, such as x = 3 and x = 28 in the halves
      // picture, away from the blurred border, so 12 steps of slack are enough. Alpha is exact
      // because JPEG carries none.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], p.expected[k], 12) << "channel " << k;
      EXPECT_EQ(got[3], 255);
    }
  }
}

TEST(PictureDecoderTest, EveryTruncationFailsAndLeavesOutputEmpty) {
  for (const char* file : {"rgba_1x1.png", "interlaced_3x3.png", "palette_trns_2x1.png", "halves_32x16.jpg",
                           "progressive_16x16.jpg", "gray_8x8.jpg"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes = ReadData(file);
    // Runs from no bytes to all but the last, so even a file that lacks only its final byte must
    // be refused.
    for (size_t n = 0; n < bytes.size(); ++n) {
      DecodedPicture picture;
      picture.width = 7;  // must be cleared by the failure
      EXPECT_FALSE(DecodePicture(bytes.data(), n, picture)) << "prefix " << n;
      EXPECT_EQ(picture.width, 0);
      EXPECT_TRUE(picture.pixels.empty());
    }
  }
}

TEST(PictureDecoderTest, RejectsUnknownAndDamagedData) {
  DecodedPicture picture;
  EXPECT_FALSE(DecodePicture(nullptr, 0, picture));
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  EXPECT_FALSE(DecodePicture(reinterpret_cast<const uint8_t*>(gif.data()), gif.size(), picture));

  // A flipped bit in the image data breaks the chunk's checksum.
  std::vector<uint8_t> png = ReadData("rgba_1x1.png");
  // Counted from the end, 12 bytes are the closing IEND chunk and 4 the checksum before it, so
  // this lands on the last but one byte of image data.
  png[png.size() - 12 - 6] ^= 0x10;
  EXPECT_FALSE(DecodePicture(png.data(), png.size(), picture));
}

TEST(PictureDecoderTest, RejectsSizesTheDataCannotHold) {
  // IHDR of the 1 x 1 PNG at offset 8: length, "IHDR", width, height, ...
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{30000, 30000}, {4000, 4000}, {40000, 1}, {1, 0}}) {
    std::vector<uint8_t> png = ReadData("rgba_1x1.png");
    PutBigEndian32(&png[16], width);
    PutBigEndian32(&png[20], height);
    // The checksum covers the four type bytes and 13 header bytes from offset 12, and is stored
    // right after them at 29. Renewing it makes sure the size is what gets refused, not a damaged
    // chunk.
    PutBigEndian32(&png[29], Crc32(&png[12], 17));
    DecodedPicture picture;
    EXPECT_FALSE(DecodePicture(png.data(), png.size(), picture)) << width << " x " << height;
  }

  // The JPEG's frame header (marker FF C0) claims 30000 x 30000.
  std::vector<uint8_t> jpeg = ReadData("halves_32x16.jpg");
  size_t sof = 0;
  // Starts after the two-byte start marker. The limit of i + 9 keeps the size bytes up to sof + 8
  // inside the data, and 0 means no header was found.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  // After the marker come two length bytes and one for precision, then height and width, each with
  // the high byte first: 30000 is 0x7530, so 0x75 and 0x30.
  jpeg[sof + 5] = 30000 >> 8;
  jpeg[sof + 6] = 30000 & 0xFF;
  jpeg[sof + 7] = 30000 >> 8;
  jpeg[sof + 8] = 30000 & 0xFF;
  DecodedPicture picture;
  EXPECT_FALSE(DecodePicture(jpeg.data(), jpeg.size(), picture));
}

// A caller's bound on the side refuses a larger picture of either kind, and
// takes one at the bound.
TEST(PictureDecoderTest, ACallersSideBoundRefusesLargerPictures) {
  for (const auto& [file, side] : {std::pair<const char*, int>{"halves_32x16.jpg", 32}, {"gray1_8x1.png", 8}}) {
    const std::vector<uint8_t> bytes = ReadData(file);
    DecodedPicture picture;
    // The bound is inclusive: 31 refuses the picture 32 pixels wide and 32 accepts it. The second
    // file is 8 by 1, so one long side is enough for a refusal.
    EXPECT_FALSE(DecodePicture(bytes.data(), bytes.size(), picture, side - 1)) << file;
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_TRUE(DecodePicture(bytes.data(), bytes.size(), picture, side)) << file;
  }
}

}  // namespace
}  // namespace Velmar
