/*
 * Binds an image and a canvas into one off-screen surface and rebuilds both when the size changes.
 */
#include "s52/image_canvas.h"

namespace Velmar {

bool ImageCanvas::Resize(int32_t w, int32_t h) {
  if (valid && image.format == 1 && image.width == w && image.height == h) return true;
  Release();
  if (!image.Create(w, h)) return false;
  valid = canvas.BeginImage(image);
  // A failed binding drops the image too, leaving no half-built surface.
  if (!valid) image.Reset();
  return valid;
}

void ImageCanvas::Release() {
  canvas.ReleaseResources();
  image.Reset();
  valid = false;
}

void ImageCanvas::Fill(const Color& colour) {
  if (!valid) return;
  canvas.BeginDraw();
  canvas.Clear(colour);
  canvas.EndDraw();
}

}  // namespace Velmar
