/*
 * Wraps a cairo image surface whose pixels can be drawn on by cairo or reached directly through a
 * cached pointer. Direct access has to be bracketed by BeginAccess and EndAccess, because cairo
 * may hold back drawing or cache what it knows of the surface. The surface is released with the
 * bitmap.
 */
#include "platform/pixel_bitmap.h"

#include <cairo.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_util.h"

namespace Velmar {

std::shared_ptr<PixelBitmap> PixelBitmap::Create(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // On failure cairo hands back an error surface rather than null, so the status is what tells.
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

bool PixelBitmap::WritePng(const std::string& path, std::string* why) const {
  cairo_surface_flush(surface_);
  std::string refusal;
  // Opened the one way the program's writers open a file: a pipe or a device
  // named here fails at once instead of holding the writer.
  const int fd = OpenFileForWriting(path, false, refusal);
  if (fd < 0) {
    if (why != nullptr) *why = refusal;
    return false;
  }
  struct Sink {
    int fd;
    int error = 0;
  } sink{fd};
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* s = static_cast<Sink*>(closure);
    if (WriteAllBytes(s->fd, data, length)) return CAIRO_STATUS_SUCCESS;
    // Kept at once, before later calls can change errno.
    s->error = errno;
    return CAIRO_STATUS_WRITE_ERROR;
  };
  const bool written = cairo_surface_write_to_png_stream(surface_, write, &sink) == CAIRO_STATUS_SUCCESS;
  // A delayed write error may surface only at close, so it counts as a failure too; an earlier
  // error takes precedence.
  if (close(fd) != 0 && sink.error == 0) sink.error = errno;
  if (written && sink.error == 0) return true;
  // Without a system error the encoding itself failed.
  if (why != nullptr) *why = sink.error != 0 ? SystemWhy(path, sink.error) : "the PNG cannot be made";
  return false;
}

}  // namespace Velmar
