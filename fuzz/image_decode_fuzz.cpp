// Feeds arbitrary bytes to the picture decoder behind Velmar::Image::Decode.
// A decoded picture must have the size it reports and pixels that can be
// locked and scanned end to end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "s52/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::Image image;
  if (!image.Decode(data, size)) {
    if (image.HasBitmap() || image.format != 0) std::abort();
    return 0;
  }
  if (image.format != 1 || image.width <= 0 || image.height <= 0) std::abort();
  Velmar::ImageLock lock;
  if (!lock.Lock(&image) || lock.bufferSize < uint32_t(image.width) * 4 * uint32_t(image.height)) std::abort();
  Velmar::RectI bounds;
  lock.OpaqueBounds(bounds, Velmar::Color());
  if (bounds.right > image.width || bounds.bottom > image.height) std::abort();
  return 0;
}
