#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class DeviceBitmap;
class PixelBitmap;

// The format and size of an image.
class ImageBase {
 public:
  virtual ~ImageBase() = default;
  // Sets format, width and height to 0.
  virtual void Reset();

  int32_t format = 0;  // 0 no pixels, 1 32-bit premultiplied BGRA (the only format made)
  int32_t width = 0;
  int32_t height = 0;
};

// An in-memory bitmap of 32-bit pixels, blue-green-red-alpha in memory,
// colour premultiplied by alpha: the target of off-screen drawing, the source
// of picture drawing, and a pixel buffer written under an ImageLock. Owned by
// its user and used by one thread at a time.
class Image : public ImageBase {
 public:
  Image();
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Makes a width x height bitmap (cleared to transparent; users clear it
  // again before drawing). False for a size that is not positive or cannot be
  // made; the image is then unchanged, or empty when the old bitmap was
  // already dropped. An existing bitmap of the same size is kept.
  bool Create(int32_t width, int32_t height);

  // Decodes a PNG or JPEG picture into the image. False for other, corrupt or
  // truncated data, leaving the image as it was.
  bool Decode(const uint8_t* bytes, size_t size);

  // Hands the pixels over and leaves the image empty; null when it had none.
  std::shared_ptr<PixelBitmap> Detach();

  // Drops the pixels and the drawing cache; the image becomes empty.
  void Reset() override;

  bool HasBitmap() const { return bitmap != nullptr; }

  std::shared_ptr<PixelBitmap> bitmap;  // the pixels, or none
  // The pixels made ready for one canvas target, kept by Canvas::DrawImage
  // and dropped whenever the pixels may have changed.
  std::unique_ptr<DeviceBitmap> deviceBitmap;
  const void* deviceTarget = nullptr;  // identity of the target deviceBitmap belongs to; not owned
};

// A write lock on all pixels of one image. A record whose data is empty holds
// no lock. Release it (Unlock) before the image is drawn or drawn into.
struct ImageLock {
  Image* image = nullptr;             // not owned
  uint32_t stride = 0;                // bytes per row
  uint32_t bufferSize = 0;            // bytes of the locked buffer
  uint8_t* data = nullptr;            // first byte of the locked pixels
  std::shared_ptr<PixelBitmap> lock;  // keeps the pixels while locked

  ImageLock() = default;
  ~ImageLock() { Unlock(); }
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Locks the image's pixels, releasing any earlier lock of the record first.
  // False for no image or an image without pixels.
  bool Lock(Image* target);
  void Unlock();

  // Returns in out the smallest rectangle (right and bottom exclusive) holding
  // every pixel whose stored value differs from the background colour; false
  // with out = (0, 0, 0, 0) when there is none or nothing is locked.
  bool OpaqueBounds(RectI& out, const Color& background) const;
};

}  // namespace Velmar
