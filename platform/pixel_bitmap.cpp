#include "platform/pixel_bitmap.h"

#include <cairo.h>

namespace Velmar {

std::shared_ptr<PixelBitmap> PixelBitmap::Create(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  std::shared_ptr<PixelBitmap> bitmap(new PixelBitmap());
  bitmap->surface_ = surface;
  bitmap->data_ = cairo_image_surface_get_data(surface);
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->stride_ = cairo_image_surface_get_stride(surface);
  return bitmap;
}

PixelBitmap::~PixelBitmap() { cairo_surface_destroy(surface_); }

void PixelBitmap::BeginAccess() { cairo_surface_flush(surface_); }

void PixelBitmap::EndAccess() { cairo_surface_mark_dirty(surface_); }

bool PixelBitmap::WritePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace Velmar
