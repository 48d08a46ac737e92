#pragma once

#include <cstdint>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

// The occupied-rectangle list of the chart-cell text and symbol passes, with a
// caller-chosen key per rectangle so that a repeated text can be kept away from
// its twin. g_labelDeclutter is the one instance; the chart drawing pass empties
// it before drawing a view's cells.
struct LabelDeclutter {
  std::vector<int32_t> coords;  // left, top, right, bottom per rectangle
  std::vector<int32_t> keys;    // one per rectangle
  int32_t count = 0;            // rectangles in use

  // True when the rectangle overlaps no rectangle of the list.
  bool IsFree(const RectI& r) const;
  // True when the rectangle overlaps one that was added with the same key.
  bool OverlapsSameKey(const RectI& r, int32_t key) const;
  void Add(const RectI& r, int32_t key);
  // Empties the list, keeping its storage.
  void Reset() { count = 0; }
};

// The global list. No lock: the chart-cell pass that uses it runs once at a time.
extern LabelDeclutter g_labelDeclutter;

}  // namespace Velmar
