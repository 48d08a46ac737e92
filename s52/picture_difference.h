#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

// How a drawn picture differs from its reference, both 32-bit pixels of one
// size. A pixel differs when a channel differs by more than the tolerance.
// Besides the share of differing pixels over the whole picture, the worst
// square block of kPictureBlockEdge pixels is kept: a symbol or a layer drawn
// wrong (an outline for a filled target) is a small part of the whole
// picture but most of its own block.
inline constexpr int32_t kPictureBlockEdge = 16;

struct PictureDifference {
  int64_t pixels = 0;
  int64_t differing = 0;
  int32_t worstBlockDiffering = 0;  // differing pixels in the worst block
  int32_t worstBlockX = 0;          // its top-left corner
  int32_t worstBlockY = 0;

  // At most 1 % of all pixels and at most a quarter of any block differ
  // (fonts and antialiasing move a few edge pixels between machines).
  bool Acceptable() const;
  // "N of M pixels differ, K of 256 in the block at X,Y".
  std::string Describe() const;
};

// Compares two pixel buffers (rows stride bytes apart) of width x height.
PictureDifference ComparePictures(const uint8_t* actual, int32_t actualStride, const uint8_t* reference,
                                  int32_t referenceStride, int32_t width, int32_t height, int32_t tolerance);

}  // namespace Velmar
