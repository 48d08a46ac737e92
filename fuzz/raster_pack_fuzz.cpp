// Unpacking of packed tile rasters over arbitrary data, raster sizes, pixel
// sizes and strides: nothing may be read past the data or written past the
// raster, and a raster that unpacks must pack and unpack again to the same
// pixels.
//
// Input: width - 1 (1 byte, 0 .. 63 used), height - 1 (1 byte), a byte whose
// low bit picks 2- or 4-byte pixels and whose next three bits give the row
// padding in bytes, then the packed data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "view/raster_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Velmar::RasterPack r;
  r.width = 1 + data[0] % 64;
  r.height = 1 + data[1] % 64;
  r.bytesPerPixel = (data[2] & 1) ? 4 : 2;
  r.stride = r.width * r.bytesPerPixel + ((data[2] >> 1) & 7);
  const uint8_t* packed = data + 3;
  const int32_t packedSize = static_cast<int32_t>(size - 3);

  // Exactly sized copies, so an address checker sees any stray access.
  std::vector<uint8_t> input(packed, packed + packedSize);
  std::vector<uint8_t> pixels(static_cast<size_t>(r.RasterBytes()));
  const int32_t n = r.Unpack(input.data(), packedSize, pixels.data());
  if (n == 0) return 0;
  if (n != r.RasterBytes()) std::abort();

  std::vector<uint8_t> repacked(static_cast<size_t>(r.MaxPackedBytes()));
  const int32_t p = r.Pack(pixels.data(), repacked.data(), static_cast<int32_t>(repacked.size()));
  if (p == 0) std::abort();  // at most 64 values and short runs: always packable
  repacked.resize(static_cast<size_t>(p));
  std::vector<uint8_t> again(pixels.size());
  if (r.Unpack(repacked.data(), p, again.data()) != n) std::abort();
  if (again != pixels) std::abort();
  return 0;
}
