#pragma once

#include <cstdint>

#include "s52/canvas.h"
#include "s52/color.h"
#include "s52/image.h"

namespace Velmar {

// An off-screen surface: an image and a canvas bound to it. Valid when both
// exist. Used by one thread at a time.
struct ImageCanvas {
  bool valid = false;
  Image image;
  Canvas canvas;

  // Keeps the surface when it is valid and already w x h; otherwise makes a
  // new w x h image and binds the canvas. Returns valid.
  bool Resize(int32_t w, int32_t h);
  // Drops the canvas objects and the image.
  void Release();
  // Clears the whole surface to one colour.
  void Fill(const Color& colour);
};

}  // namespace Velmar
