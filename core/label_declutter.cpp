/*
 * Keeps a flat list of placed rectangles and answers overlap queries by scanning it from the
 * start. Add appends at count without testing for overlap, so callers query first if they care.
 * Entries past count may be left over from before a Reset, so scans stop at UsedCount.
 */
#include "core/label_declutter.h"

#include <algorithm>

#include "core/rect_list.h"

namespace Velmar {

LabelDeclutter g_labelDeclutter;

namespace {

// Rectangles in use that the arrays really hold.
size_t UsedCount(const LabelDeclutter& d) {
  const size_t n = d.count < 0 ? 0 : size_t(d.count);
  return std::min({n, d.coords.size() / 4, d.keys.size()});
}

RectI RectAt(const std::vector<int32_t>& coords, size_t i) {
  const int32_t* c = &coords[i * 4];
  return RectI{c[0], c[1], c[2], c[3]};
}

}  // namespace

bool LabelDeclutter::IsFree(const RectI& r) const {
  for (size_t i = 0, n = UsedCount(*this); i < n; ++i) {
    if (RectsOverlap(r, RectAt(coords, i))) return false;
  }
  return true;
}

bool LabelDeclutter::OverlapsSameKey(const RectI& r, int32_t key) const {
  for (size_t i = 0, n = UsedCount(*this); i < n; ++i) {
    if (keys[i] == key && RectsOverlap(r, RectAt(coords, i))) return true;
  }
  return false;
}

void LabelDeclutter::Add(const RectI& r, int32_t key) {
  // Grows by eight rectangles at a time: at count 8 with full arrays, to 64 coordinates and 16
  // keys.
  if (keys.size() < size_t(count) + 1 || coords.size() / 4 < size_t(count) + 1) {
    coords.resize(size_t(count) * 4 + 32, 0);
    keys.resize(size_t(count) + 8, 0);
  }
  int32_t* c = &coords[size_t(count) * 4];
  c[0] = r.left;
  c[1] = r.top;
  c[2] = r.right;
  c[3] = r.bottom;
  keys[size_t(count)] = key;
  ++count;
}

}  // namespace Velmar
