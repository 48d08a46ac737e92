/*
 * Paints over copies of a plain picture and checks whether the comparison accepts the difference.
 * The verdict can't rest on the number of changed pixels alone: the scattered edges change 16 * 10
 * = 160 pixels and pass, while the compact symbol changes 80 and fails.
 */
#include "s52/picture_difference.h"

#include <gtest/gtest.h>

#include <vector>

namespace Velmar {
namespace {

// A 160 x 120 picture of one colour, with rectangles painted over it.
struct Picture {
  static constexpr int32_t kW = 160, kH = 120;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kW) * kH * 4, 200);
  void Paint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t value) {
    for (int32_t y = y0; y < y1; ++y) {
      // Changes just the first of a pixel's four bytes. The right and bottom limits are exclusive,
      // and nothing is clipped, so rectangles must lie inside the picture.
      for (int32_t x = x0; x < x1; ++x) pixels[(size_t(y) * kW + size_t(x)) * 4] = value;
    }
  }
};

TEST(PictureDifferenceTest, ASymbolDrawnWrongFailsWhereScatteredEdgesPass) {
  struct Case {
    const char* what;
    void (*paint)(Picture&);
    bool acceptable;
  };
  const Case cases[] = {
      {"the same", [](Picture&) {}, true},
      {"a channel within the tolerance", [](Picture& p) { p.Paint(0, 0, 160, 120, 220); }, true},
      {"edge pixels scattered over the picture",
       [](Picture& p) {
         for (int32_t i = 0; i < 16; ++i) p.Paint(i * 10, i * 7, i * 10 + 1, i * 7 + 10, 0);
       },
       true},
      {"an 8 x 10 symbol filled instead of outlined (0.4 % of the picture)",
       [](Picture& p) { p.Paint(34, 34, 42, 44, 0); }, false},
      {"2 % of the picture in thin lines",
       [](Picture& p) {
         for (int32_t i = 0; i < 4; ++i) p.Paint(0, i * 30, 96, i * 30 + 1, 0);
       },
       false},
  };
  Picture reference;
  for (const Case& c : cases) {
    Picture actual;
    c.paint(actual);
    // The last argument is the channel tolerance: 220 against 200 differs by 20, within 24, while
    // 0 against 200 is far outside.
    const PictureDifference d = ComparePictures(actual.pixels.data(), Picture::kW * 4, reference.pixels.data(),
                                                Picture::kW * 4, Picture::kW, Picture::kH, 24);
    EXPECT_EQ(d.Acceptable(), c.acceptable) << c.what << ": " << d.Describe();
  }
}

}  // namespace
}  // namespace Velmar
