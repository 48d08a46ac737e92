#pragma once

#include <cstdint>

namespace Velmar {

// Lossless palette and run-length packing of a raster of 2- or 4-byte pixels,
// made for rendered chart tiles, which are mostly large areas of a few
// colours. The packed form is: run codes over the pixels in row order (row
// padding skipped), zero bytes up to a multiple of the pixel size, the palette
// (distinct pixel values in order of first appearance, as stored) and a last
// byte with the palette size, 1 .. 64. A run code's first byte holds the form
// in its top two bits and the palette index in the low six; forms 0 to 3 give
// a run of 1 pixel or of a 1-, 2- or 3-byte little-endian length that follows.
// A raster of one value packs as that value alone. The description is a plain
// value; packing keeps no state and may run on any thread.
class RasterPack {
 public:
  static constexpr int32_t kMaxPaletteEntries = 64;
  static constexpr uint32_t kMaxRunPixels = 16777215;  // the 3-byte length

  int32_t width = 0;          // pixels
  int32_t height = 0;         // rows
  int32_t bytesPerPixel = 0;  // 2 or 4
  int32_t stride = 0;         // bytes from one row to the next

  // True when the description can be packed: 2 or 4 bytes per pixel, a
  // positive size, a stride that holds a row, and height x stride below 2^31.
  bool IsValid() const;

  // Returns height x stride, the bytes of the raster (0 when not valid).
  int32_t RasterBytes() const;

  // Returns the largest output Pack can write (one code byte per pixel,
  // padding, a full palette and the count); 0 when not valid.
  int32_t MaxPackedBytes() const;

  // Packs the raster into out and returns the packed size, or 0 when it
  // cannot be packed: more than 64 distinct values, a run of 2^24 pixels or
  // more, an invalid description or an output larger than outCapacity.
  // REQUIRES: pixels holds RasterBytes() bytes; out holds outCapacity bytes.
  int32_t Pack(const uint8_t* pixels, uint8_t* out, int32_t outCapacity) const;

  // Unpacks size bytes of packed data into pixels, writing zero bytes into
  // each row's padding. Returns RasterBytes() on success, 0 when the data is
  // malformed (a bad palette count or layout, an index past the palette, a
  // run of 0, runs that pass the last pixel or stop short of it, or bytes left
  // over before the palette beyond the padding). On failure the pixels may be
  // partly written. REQUIRES: pixels holds RasterBytes() bytes.
  int32_t Unpack(const uint8_t* data, int32_t size, uint8_t* pixels) const;
};

}  // namespace Velmar
