/*
 * Holds a picture as one shared pixel bitmap and gives access to its bytes through ImageLock.
 * Decode unpacks into a temporary picture, sizes the image with Create and copies the rows under a
 * lock. A lock shares ownership of the bitmap and pairs BeginAccess with EndAccess, so it has to
 * be released before the image is drawn.
 */
#include "s52/image.h"

#include <cstring>

#include "platform/picture_decoder.h"
#include "platform/pixel_bitmap.h"
#include "platform/render_target.h"

namespace Velmar {

void ImageBase::Reset() {
  format = 0;
  width = 0;
  height = 0;
}

Image::Image() = default;

Image::~Image() { Reset(); }

void Image::Reset() {
  deviceBitmap.reset();
  deviceTarget = nullptr;
  bitmap.reset();
  ImageBase::Reset();
}

bool Image::Create(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return false;
  // The reused bitmap keeps its old pixels; nothing is cleared on this path.
  if (bitmap && format == 1 && width == w && height == h) return true;
  Reset();
  std::shared_ptr<PixelBitmap> made = PixelBitmap::Create(w, h);
  if (!made) return false;
  bitmap = std::move(made);
  format = 1;
  width = w;
  height = h;
  return true;
}

bool Image::Decode(const uint8_t* bytes, size_t size) {
  DecodedPicture picture;
  // Decoding goes to a temporary first, so bad data never touches the image.
  if (!DecodePicture(bytes, size, picture)) return false;
  if (!Create(picture.width, picture.height) || !bitmap) return false;
  ImageLock lock;
  if (!lock.Lock(this)) return false;
  const size_t rowBytes = size_t(picture.width) * 4;
  for (int32_t y = 0; y < picture.height; ++y) {
    // Rows are copied one by one because the bitmap's stride may exceed the picture's packed row,
    // which is 400 bytes for a width of 100.
    std::memcpy(lock.data + size_t(y) * lock.stride, picture.pixels.data() + size_t(y) * rowBytes, rowBytes);
  }
  // The drawing cache shares these pixels, so a canvas that draws the image
  // next shows the new picture without a refresh of its own.
  lock.Unlock();
  return true;
}

std::shared_ptr<PixelBitmap> Image::Detach() {
  std::shared_ptr<PixelBitmap> pixels = std::move(bitmap);
  Reset();
  return pixels;
}

bool ImageLock::Lock(Image* target) {
  Unlock();
  if (!target || !target->bitmap) return false;
  std::shared_ptr<PixelBitmap> pixels = target->bitmap;
  pixels->BeginAccess();
  image = target;
  stride = uint32_t(pixels->Stride());
  bufferSize = uint32_t(pixels->Stride()) * uint32_t(pixels->Height());
  data = pixels->Data();
  lock = std::move(pixels);
  return true;
}

void ImageLock::Unlock() {
  // Access ends while this record still holds its reference to the pixels. An empty record skips
  // it, so repeated calls are fine.
  if (lock) lock->EndAccess();
  lock.reset();
  image = nullptr;
  stride = 0;
  bufferSize = 0;
  data = nullptr;
}

bool ImageLock::OpaqueBounds(RectI& out, const Color& background) const {
  out = RectI{};
  if (!data || !image || !lock) return false;
  const int32_t w = lock->Width(), h = lock->Height();
  // The stored word of a pixel: blue in bits 0-7, green 8-15, red 16-23,
  // alpha 24-31, as premultiplied values.
  const uint32_t wanted = uint32_t(background.b) | uint32_t(background.g) << 8 | uint32_t(background.r) << 16 |
                          uint32_t(background.a) << 24;
  // Start values lie outside the image, so the first differing pixel replaces them.
  int32_t left = w, right = -1, top = -1, bottom = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = data + size_t(y) * stride;
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t word;
      std::memcpy(&word, row + size_t(x) * 4, 4);
      if (image->format != 1) word = 0;
      if (word != wanted) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    if (top < 0) top = y;
    bottom = y;
    if (first < left) left = first;
    if (last > right) right = last;
  }
  if (top < 0) return false;
  // Differences in columns 3 to 7 and rows 2 to 4 give (3, 2, 8, 5).
  out = RectI{left, top, right + 1, bottom + 1};
  return true;
}

}  // namespace Velmar
