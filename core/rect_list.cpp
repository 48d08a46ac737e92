/*
 * Stores rectangles as runs of four ints; IsFree tests a candidate, while Add appends without
 * testing.
 */
#include "core/rect_list.h"

#include <algorithm>

namespace Velmar {

bool RectList::IsFree(const RectI& q) const {
  const size_t n = std::min(size_t(count < 0 ? 0 : count), coords.size() / 4);
  for (size_t i = 0; i < n; ++i) {
    const int32_t* c = &coords[i * 4];
    if (RectsOverlap(q, RectI{c[0], c[1], c[2], c[3]})) return false;
  }
  return true;
}

void RectList::Add(const RectI& r) {
  // With 8 rectangles in 32 ints, the next Add resizes to 8 * 4 + 32 = 64.
  if (coords.size() / 4 < size_t(count) + 1) coords.resize(size_t(count) * 4 + 32, 0);
  int32_t* c = &coords[size_t(count) * 4];
  c[0] = r.left;
  c[1] = r.top;
  c[2] = r.right;
  c[3] = r.bottom;
  ++count;
}

}  // namespace Velmar
