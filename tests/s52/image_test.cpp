/*
 * Checks the image wrapper around a shared pixel bitmap: creating, decoding, detaching, and
 * locking for direct pixel access. The tests compare bitmap pointers to tell whether a bitmap was
 * kept, reused or replaced, and read raw 32-bit words through a lock to check the pixels. Failed
 * calls must leave an image as it was, while a failed lock or bounds search must leave an empty
 * result.
 */
#include "s52/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pixel_bitmap.h"

namespace Velmar {
namespace {

// A file that can't be opened gives an empty vector, so the fault shows up later as a failed
// decode.
std::vector<uint8_t> ReadPlatformData(const std::string& name) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/platform/data/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the stored word of a pixel: blue, green, red, alpha from the low byte.
uint32_t Word(Image& image, int x, int y) {
  ImageLock lock;
  if (!lock.Lock(&image)) return 0xDEADBEEF;
  uint32_t w;
  // Rows are stride bytes apart, which may be more than width * 4, and memcpy avoids any alignment
  // demand on the address.
  std::memcpy(&w, lock.data + size_t(y) * lock.stride + size_t(x) * 4, 4);
  return w;
}

// Works on a lock the caller already holds, so a whole image can be filled under one lock.
void SetWord(ImageLock& lock, int x, int y, uint32_t w) {
  std::memcpy(lock.data + size_t(y) * lock.stride + size_t(x) * 4, &w, 4);
}

TEST(ImageTest, CreateRejectsNonPositiveSizesAndKeepsTheImage) {
  Image image;
  ASSERT_TRUE(image.Create(4, 3));
  const PixelBitmap* before = image.bitmap.get();
  EXPECT_FALSE(image.Create(0, 10));
  EXPECT_FALSE(image.Create(10, -1));
  EXPECT_EQ(image.bitmap.get(), before);
  EXPECT_EQ(image.format, 1);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
}

TEST(ImageTest, CreateKeepsASameSizeBitmapAndReplacesAnother) {
  Image image;
  ASSERT_TRUE(image.Create(8, 8));
  // Holding the first bitmap keeps its address in use, so the replacement can't land there and
  // make the inequality check below fail by chance.
  std::shared_ptr<PixelBitmap> first = image.bitmap;
  EXPECT_TRUE(image.Create(8, 8));
  EXPECT_EQ(image.bitmap, first);
  EXPECT_TRUE(image.Create(9, 8));
  EXPECT_NE(image.bitmap, first);
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.bitmap->Width(), 9);
}

TEST(ImageTest, DecodeGivesPremultipliedPixelsAndBadDataLeavesTheImage) {
  Image image;
  const std::vector<uint8_t> png = ReadPlatformData("rgba_1x1.png");
  ASSERT_TRUE(image.Decode(png.data(), png.size()));
  EXPECT_EQ(image.format, 1);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 1);
  // (200, 100, 50, 128) premultiplied: red 100, green 50, blue 25.
  EXPECT_EQ(Word(image, 0, 0), 0x80643219u);

  const std::shared_ptr<PixelBitmap> kept = image.bitmap;
  EXPECT_TRUE(image.Decode(png.data(), png.size()));  // same size: the bitmap is reused
  EXPECT_EQ(image.bitmap, kept);

  // A PNG ends with its 12-byte IEND chunk, so the cut falls after the pixel data; the decoder
  // must still refuse the file.
  const std::vector<uint8_t> truncated(png.begin(), png.end() - 5);
  EXPECT_FALSE(image.Decode(truncated.data(), truncated.size()));
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_FALSE(image.Decode(garbage, sizeof garbage));
  EXPECT_EQ(image.bitmap, kept);
  EXPECT_EQ(Word(image, 0, 0), 0x80643219u);
}

TEST(ImageTest, DetachHandsOverThePixels) {
  Image image;
  ASSERT_TRUE(image.Create(5, 2));
  // A raw pointer adds no owner, so the use count of 1 below proves that the image gave up its own
  // reference.
  const PixelBitmap* raw = image.bitmap.get();
  std::shared_ptr<PixelBitmap> pixels = image.Detach();
  EXPECT_EQ(pixels.get(), raw);
  EXPECT_EQ(pixels.use_count(), 1);
  EXPECT_FALSE(image.HasBitmap());
  EXPECT_EQ(image.format, 0);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.Detach(), nullptr);
}

TEST(ImageTest, LockOfAnEmptyImageFailsWithAnEmptyRecord) {
  Image empty;
  ImageLock lock;
  EXPECT_FALSE(lock.Lock(&empty));
  EXPECT_FALSE(lock.Lock(nullptr));
  EXPECT_EQ(lock.data, nullptr);
  EXPECT_EQ(lock.image, nullptr);
  EXPECT_EQ(lock.stride, 0u);

  Image image;
  ASSERT_TRUE(image.Create(3, 2));
  ASSERT_TRUE(lock.Lock(&image));
  // Three pixels of 4 bytes need 12 bytes a row; padding may make the stride larger.
  EXPECT_GE(lock.stride, 12u);
  EXPECT_EQ(lock.bufferSize, lock.stride * 2);
  lock.Unlock();
  EXPECT_EQ(lock.data, nullptr);
  // Starting from a non-empty rectangle shows that a failed search clears it.
  RectI out{1, 1, 1, 1};
  EXPECT_FALSE(lock.OpaqueBounds(out, Color()));
  EXPECT_EQ(out, RectI{});
}

TEST(ImageTest, OpaqueBoundsFindsEveryPixelThatDiffersFromTheBackground) {
  // Bounds are half-open: marking (1,7) and (6,2) gives left 1, top 2, right 6 + 1 = 7 and bottom
  // 7 + 1 = 8. In the coloured case the word 0xFF0A141E is alpha 255, red 10, green 20, blue 30,
  // equal to the background.
  struct Case {
    const char* name;
    uint32_t ground;  // stored word every pixel starts with
    Color background;
    std::vector<std::pair<int, int>> marked;  // pixels set to another word
    bool found;
    RectI bounds;
  } cases[] = {
      {"all transparent", 0, Color(0, 0, 0, 0), {}, false, RectI{}},
      {"one pixel", 0, Color(0, 0, 0, 0), {{3, 5}}, true, RectI{3, 5, 4, 6}},
      {"two corners", 0, Color(0, 0, 0, 0), {{1, 7}, {6, 2}}, true, RectI{1, 2, 7, 8}},
      {"coloured ground", 0xFF0A141Eu, Color(10, 20, 30, 255), {{0, 0}}, true, RectI{0, 0, 1, 1}},
      {"all differ", 0x01020304u, Color(0, 0, 0, 0), {}, true, RectI{0, 0, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    ASSERT_TRUE(image.Create(8, 9));
    ImageLock lock;
    ASSERT_TRUE(lock.Lock(&image));
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 8; ++x) SetWord(lock, x, y, c.ground);
    }
    for (const auto& [x, y] : c.marked) SetWord(lock, x, y, 0xFF0000FFu);
    RectI out{9, 9, 9, 9};
    EXPECT_EQ(lock.OpaqueBounds(out, c.background), c.found);
    EXPECT_EQ(out, c.bounds);
  }
}

}  // namespace
}  // namespace Velmar
