#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmar {

// A decoded picture: rows of width * 4 bytes, blue, green, red, alpha, colour
// premultiplied by alpha.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The largest picture decoded, on a side.
inline constexpr int kMaxPictureSidePx = 32767;

// Decodes a PNG or JPEG picture from memory into out. Returns false, leaving
// out empty, for any other format, for corrupt or truncated data and for
// pictures above maxSidePx (at most kMaxPictureSidePx) on a side or larger
// than their data could hold; a picture too large is refused from its header,
// before its pixels take memory.
bool DecodePicture(const uint8_t* bytes, size_t size, DecodedPicture& out, int maxSidePx = kMaxPictureSidePx);

}  // namespace Velmar
