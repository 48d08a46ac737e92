/*
 * Compares two pictures pixel by pixel, counting the differing pixels both overall and per block,
 * and keeps the totals with the worst block. Acceptable then judges both figures, so a small but
 * concentrated error can fail a picture whose overall share is low.
 */
#include "s52/picture_difference.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Velmar {

namespace {

constexpr int32_t kBlockPixels = kPictureBlockEdge * kPictureBlockEdge;

bool PixelDiffers(const uint8_t* p, const uint8_t* q, int32_t tolerance) {
  for (int k = 0; k < 4; ++k) {
    if (std::abs(int(p[k]) - int(q[k])) > tolerance) return true;
  }
  return false;
}

}  // namespace

bool PictureDifference::Acceptable() const {
  // Multiplying avoids the rounding of integer division: 200 of 20000 pixels pass and 201 fail, 64
  // of 256 in a block pass and 65 fail. An empty picture passes with 0 on both sides.
  return differing * 100 <= pixels && worstBlockDiffering * 4 <= kBlockPixels;
}

std::string PictureDifference::Describe() const {
  return std::to_string(differing) + " of " + std::to_string(pixels) + " pixels differ, " +
         std::to_string(worstBlockDiffering) + " of " + std::to_string(kBlockPixels) + " in the block at " +
         std::to_string(worstBlockX) + "," + std::to_string(worstBlockY);
}

PictureDifference ComparePictures(const uint8_t* actual, int32_t actualStride, const uint8_t* reference,
                                  int32_t referenceStride, int32_t width, int32_t height, int32_t tolerance) {
  PictureDifference d;
  if (width <= 0 || height <= 0) return d;
  d.pixels = int64_t(width) * height;
  // Rounded up so that a partial block at the edge counts: width 20 gives 2 columns.
  const int32_t columns = (width + kPictureBlockEdge - 1) / kPictureBlockEdge;
  const int32_t rows = (height + kPictureBlockEdge - 1) / kPictureBlockEdge;
  std::vector<int32_t> blocks(size_t(columns) * size_t(rows), 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* a = actual + size_t(y) * size_t(actualStride);
    const uint8_t* r = reference + size_t(y) * size_t(referenceStride);
    for (int32_t x = 0; x < width; ++x) {
      if (!PixelDiffers(a + size_t(x) * 4, r + size_t(x) * 4, tolerance)) continue;
      ++d.differing;
      ++blocks[size_t(y / kPictureBlockEdge) * size_t(columns) + size_t(x / kPictureBlockEdge)];
    }
  }
  // On a tie the first block in row order wins. With 4 columns, index 9 is column 1, row 2, so its
  // corner is (16, 32).
  const auto worst = std::max_element(blocks.begin(), blocks.end());
  const size_t index = size_t(worst - blocks.begin());
  d.worstBlockDiffering = *worst;
  d.worstBlockX = int32_t(index % size_t(columns)) * kPictureBlockEdge;
  d.worstBlockY = int32_t(index / size_t(columns)) * kPictureBlockEdge;
  return d;
}

}  // namespace Velmar
