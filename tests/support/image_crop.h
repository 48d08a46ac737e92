#pragma once

// Cuts a rectangle out of a window's captured or drawn pixels, for holding
// one part of the window against a reference. Header-only so that only
// programs linking the s52 library include it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "s52/image.h"

namespace Velmar::testdata {

// Copies the rectangle of 32-bit pixel rows (stride bytes apart), whole
// pixels from its top-left corner, into out, made that size.
inline void CropInto(const uint8_t* data, size_t stride, const RectF& r, Image& out) {
  const int w = int(r.right - r.left);
  const int h = int(r.bottom - r.top);
  ASSERT_TRUE(out.Create(w, h));
  ImageLock lock;
  ASSERT_TRUE(lock.Lock(&out));
  for (int y = 0; y < h; ++y) {
    std::memcpy(lock.data + size_t(y) * lock.stride, data + size_t(int(r.top) + y) * stride + size_t(int(r.left)) * 4,
                size_t(w) * 4);
  }
}

}  // namespace Velmar::testdata
