#pragma once

#include <cstdint>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

// Returns true when screen rectangles q and r share an interior point;
// rectangles that only touch along an edge do not overlap.
inline bool RectsOverlap(const RectI& q, const RectI& r) {
  return q.left < r.right && q.right > r.left && q.top < r.bottom && q.bottom > r.top;
}

// A list of occupied screen rectangles that keeps labels and symbols of a
// drawing pass from overlapping. Storage grows by eight rectangles and is kept
// when the list is emptied (count set to 0).
struct RectList {
  std::vector<int32_t> coords;  // left, top, right, bottom per rectangle
  int32_t count = 0;            // rectangles in use

  // True when the rectangle overlaps no rectangle of the list.
  bool IsFree(const RectI& r) const;
  void Add(const RectI& r);
};

}  // namespace Velmar
