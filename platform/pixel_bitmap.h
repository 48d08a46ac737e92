#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _cairo_surface;

namespace Velmar {

// A block of 32-bit pixels in memory order blue, green, red, alpha, colour
// premultiplied by alpha: the pixels of an image. Shared by reference between
// the image that owns it, the canvases that draw into it and the fill
// patterns made from it, so it lives until the last of them lets go.
class PixelBitmap {
 public:
  // Returns a bitmap of width x height cleared to transparent; null when the
  // size is not positive, exceeds 32767 on either axis, or memory runs out.
  static std::shared_ptr<PixelBitmap> Create(int width, int height);

  ~PixelBitmap();
  PixelBitmap(const PixelBitmap&) = delete;
  PixelBitmap& operator=(const PixelBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes between the starts of two rows (at least Width() * 4).
  int Stride() const { return stride_; }

  // Returns the first byte of the pixels for direct access. Call BeginAccess
  // before reading or writing them and EndAccess after writing, so that drawing
  // and direct access never see each other half done.
  uint8_t* Data() const { return data_; }
  void BeginAccess();
  void EndAccess();

  // Writes the pixels as a PNG file, opened as OpenFileForWriting opens one
  // (a pipe or a device in its place is refused at once, never waited on);
  // false, with why when given (the system's words), when the file cannot
  // be written.
  bool WritePng(const std::string& path, std::string* why = nullptr) const;

  // The backend surface; for the drawing backend only.
  _cairo_surface* Surface() const { return surface_; }

 private:
  PixelBitmap() = default;

  _cairo_surface* surface_ = nullptr;
  uint8_t* data_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

}  // namespace Velmar
