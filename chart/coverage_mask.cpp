/*
 * Keeps one bit per pixel of a rectangle and fills polygons into it by scan line, setting or
 * clearing the bits. Reset must size the mask first, as without bits FillPolygon does nothing. A
 * fill gathers the polygon's edges, sorts them by first row and walks the rows, pairing the
 * crossings into spans; edges_ and active_ are scratch space for this, so one mask takes one fill
 * at a time. TransformScratchPolygon stands apart and runs the shared scratch geometry through the
 * draw transform.
 */
#include "chart/coverage_mask.h"

#include <algorithm>
#include <cstring>

#include "core/draw_transform.h"
#include "core/geometry_i.h"

namespace Velmar {

CoverageMask g_coverageMask;

namespace {

// Larger rectangles get no bits: far beyond any screen, and the walks then
// simply never stop early.
constexpr int64_t kMaxMaskPixels = int64_t{1} << 32;

int32_t ClampToI32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void CoverageMask::Reset(const RectI& rect) {
  const int64_t w = int64_t{rect.right} - rect.left;
  const int64_t h = int64_t{rect.bottom} - rect.top;
  bits_.clear();
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || w * h > kMaxMaskPixels) {
    width_ = height_ = 0;
    return;
  }
  width_ = int32_t(w);
  height_ = int32_t(h);
  // Added to a coordinate, the offset makes the left edge column 0: left = 100 gives -100.
  // Negating in 64 bits keeps a left of INT32_MIN from overflowing before the clamp.
  offsetX_ = ClampToI32(-int64_t{rect.left});
  offsetY_ = ClampToI32(-int64_t{rect.top});
  const int64_t n = w * h;
  bits_.assign(size_t((n + 7) / 8), 0);
  const int used = int(n & 7);
  // The spare bits behind the last pixel are set from the start, so IsDone can compare whole
  // bytes. Ten pixels take two bytes, and the second starts as 0xFC.
  if (used != 0) bits_.back() = uint8_t(0xFF << used);
}

bool CoverageMask::IsDone() const {
  return std::all_of(bits_.begin(), bits_.end(), [](uint8_t b) { return b == 0xFF; });
}

bool CoverageMask::IsEmpty() const {
  if (bits_.empty()) return true;
  const int used = int((int64_t{width_} * height_) & 7);
  // Masks out the spare bits that Reset set, which would otherwise make an untouched mask look
  // used: for ten pixels only 0x03 of the last byte counts.
  const uint8_t lastUsed = used == 0 ? uint8_t{0xFF} : uint8_t(~(0xFF << used));
  return std::all_of(bits_.begin(), bits_.end() - 1, [](uint8_t b) { return b == 0; }) &&
         (bits_.back() & lastUsed) == 0;
}

bool CoverageMask::SameRect(const CoverageMask& o) const {
  // A bit index means the same pixel in two masks only when width and offsets agree, so Holds and
  // Add refuse other pairs.
  return width_ == o.width_ && height_ == o.height_ && offsetX_ == o.offsetX_ && offsetY_ == o.offsetY_ &&
         bits_.size() == o.bits_.size();
}

bool CoverageMask::Holds(const CoverageMask& other) const {
  if (!SameRect(other)) return false;
  for (size_t i = 0; i < bits_.size(); ++i) {
    if ((other.bits_[i] & ~bits_[i]) != 0) return false;
  }
  return true;
}

void CoverageMask::Add(const CoverageMask& other) {
  if (!SameRect(other)) return;
  for (size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
}

void CoverageMask::FillPolygon(const GeometryI& polygon, bool clear) {
  if (polygon.pointCount < 3 || bits_.empty()) return;
  int32_t bottomRow = 0;
  if (BuildEdges(polygon, bottomRow) && bottomRow >= 0) {
    // Sorted by first row, the edges can be taken up by ScanRows with one index that only moves
    // forward.
    std::stable_sort(edges_.begin(), edges_.end(),
                     [](const Edge& a, const Edge& b) { return a.firstRow < b.firstRow; });
    ScanRows(bottomRow, clear);
  }
  active_.clear();
  edges_.clear();
}

bool CoverageMask::BuildEdges(const GeometryI& polygon, int32_t& bottomRow) {
  edges_.clear();
  bottomRow = ClampToI32(int64_t{polygon.points[0].y} + offsetY_);
  if (polygon.partCount < 1 || polygon.partSizes == nullptr) {
    AddRingEdges(polygon.points, polygon.pointCount, bottomRow);
  } else {
    int64_t start = 0;
    for (int32_t p = 0; p < polygon.partCount; ++p) {
      const int32_t n = polygon.partSizes[p];
      // A negative size or one running past the points ends the walk; the rings before it are
      // still filled.
      if (n < 0 || start + n > polygon.pointCount) break;
      AddRingEdges(polygon.points + start, n, bottomRow);
      start += n;
    }
  }
  return !edges_.empty();
}

void CoverageMask::AddRingEdges(const IntPoint* points, int32_t n, int32_t& bottomRow) {
  if (n < 3) return;
  for (int32_t i = 0; i < n; ++i) {
    // The first point is joined to the last, so a ring need not repeat its start. If it does, the
    // extra edge has no height and is dropped below.
    const IntPoint& a = points[i == 0 ? n - 1 : i - 1];
    const IntPoint& b = points[i];
    const int32_t y1 = ClampToI32(int64_t{a.y} + offsetY_);
    const int32_t y2 = ClampToI32(int64_t{b.y} + offsetY_);
    const float x1 = float(int64_t{a.x} + offsetX_);
    const float x2 = float(int64_t{b.x} + offsetX_);
    Edge e;
    if (y1 < y2) {
      if (y1 >= height_ || y2 < 0) continue;
      // Edges are stored top down, with the slope as the change of x per row: from (10, 0) to (20,
      // 5) it is 2. Those wholly above or below the mask are left out, while those beyond its
      // sides stay, since the pairing of crossings needs them.
      e = Edge{x1, (x2 - x1) / float(int64_t{y2} - y1), y1, y2};
    } else if (y2 < y1) {
      if (y2 >= height_ || y1 < 0) continue;
      e = Edge{x2, (x1 - x2) / float(int64_t{y1} - y2), y2, y1};
    } else {
      continue;
    }
    edges_.push_back(e);
    bottomRow = std::max(bottomRow, e.lastRow);
  }
}

void CoverageMask::ScanRows(int32_t bottomRow, bool clear) {
  active_.clear();
  size_t nextEdge = 0;
  for (int32_t y = std::max(edges_.front().firstRow, 0); y < height_; ++y) {
    // The running edges move down before new ones join, so that a new edge is not advanced on the
    // row where it enters.
    AdvanceActive(y, bottomRow);
    for (; nextEdge < edges_.size() && edges_[nextEdge].firstRow <= y; ++nextEdge) {
      Edge& e = edges_[nextEdge];
      // An edge that starts above the mask is brought to this row in one step: from row -4 with
      // slope 0.5, x grows by 2 at row 0.
      if (e.firstRow < y) e.x += float(int64_t{y} - e.firstRow) * e.slope;
      // The active list points into edges_, which therefore must not grow or be reordered during
      // the scan.
      active_.push_back(&e);
    }
    if (active_.empty() && nextEdge == edges_.size()) return;
    SortActiveByX();
    // Crossings are paired in order of x and the space between pairs stays untouched, so an inner
    // ring cuts a hole whatever its direction. Both ends are rounded and included: crossings at
    // 2.4 and 5.6 fill columns 2 to 6.
    for (size_t i = 0; i + 1 < active_.size(); i += 2) {
      const int64_t x0 = static_cast<int64_t>(active_[i]->x + 0.5f);
      const int64_t x1 = static_cast<int64_t>(active_[i + 1]->x + 0.5f);
      if (x0 >= width_ || x1 < 0) continue;
      FillSpan(y, int32_t(std::max<int64_t>(x0, 0)), int32_t(std::min<int64_t>(x1, width_ - 1)), clear);
    }
  }
}

// Drops the edges that ended above this row (an edge ending on the bottom
// row stays for it) and moves the others down one row.
void CoverageMask::AdvanceActive(int32_t row, int32_t bottomRow) {
  size_t kept = 0;
  for (Edge* e : active_) {
    // Where one edge ends and the next begins on the same row, keeping both would count the corner
    // twice and shift the pairs. On the bottom row no edge follows, so dropping them would leave
    // that row unfilled.
    if (e->lastRow < row || (e->lastRow == row && row != bottomRow)) continue;
    e->x += e->slope;
    active_[kept++] = e;
  }
  active_.resize(kept);
}

void CoverageMask::SortActiveByX() {
  // Insertion sort suits a list that is still nearly in order from the row before.
  for (size_t i = 1; i < active_.size(); ++i) {
    Edge* e = active_[i];
    size_t j = i;
    for (; j > 0 && active_[j - 1]->x > e->x; --j) active_[j] = active_[j - 1];
    active_[j] = e;
  }
}

void CoverageMask::FillSpan(int32_t row, int32_t x0, int32_t x1, bool clear) {
  if (x1 < x0) return;
  // Rows follow each other without padding, so a byte can hold pixels of two rows: with width 10,
  // column 3 of row 2 is bit 23, the top bit of byte 2.
  int64_t n = int64_t{row} * width_ + x0;
  const int64_t end = int64_t{row} * width_ + x1 + 1;
  uint8_t* bits = bits_.data();
  auto apply = [&](int64_t byte, uint8_t mask) {
    if (clear) {
      bits[byte] = uint8_t(bits[byte] & ~mask);
    } else {
      bits[byte] = uint8_t(bits[byte] | mask);
    }
  };
  while (n < end && (n & 7) != 0) {
    apply(n >> 3, uint8_t(1u << (n & 7)));
    ++n;
  }
  // Only whole bytes inside the span go to memset; the ends are done bit by bit to spare
  // neighbouring pixels. For bits 5 to 29, bits 5 to 7 go singly, bytes 1 and 2 at once, then bits
  // 24 to 29 singly.
  const int64_t wholeBytes = (end - n) >> 3;
  if (wholeBytes > 0) {
    std::memset(bits + (n >> 3), clear ? 0 : 0xFF, size_t(wholeBytes));
    n += wholeBytes * 8;
  }
  while (n < end) {
    apply(n >> 3, uint8_t(1u << (n & 7)));
    ++n;
  }
}

namespace {

// One part is copied out before it is written back, because the polyline
// transform reads points it has already overwritten when run in place.
std::vector<IntPoint> g_partCopy;

}  // namespace

bool TransformScratchPolygon() {
  GeometryI& g = g_scratchGeometry;
  if (g.pointCount <= 0) return true;
  const int32_t parts = g.partCount < 2 || g.partSizes == nullptr ? 1 : g.partCount;
  int64_t read = 0;
  int32_t written = 0;
  for (int32_t p = 0; p < parts; ++p) {
    const int32_t n = parts == 1 ? g.pointCount : g.partSizes[p];
    if (n < 0 || read + n > g.pointCount) {
      // Part sizes that do not fit the points empty the whole geometry, so the caller is not left
      // with some parts transformed and others not.
      g.Clear();
      return false;
    }
    g_partCopy.assign(g.points + read, g.points + read + n);
    // Reading and writing have separate positions because a part may come back with fewer points.
    // If parts of 6 and 4 points return 5 and 4, the second is read from 6, written at 5, and the
    // total becomes 9.
    const int32_t kept = g_drawTransform.TransformPolyline(g_partCopy.data(), n, g.points + written);
    if (g.partSizes != nullptr && p < g.partCount) g.partSizes[p] = kept;
    read += n;
    written += kept;
  }
  g.pointCount = written;
  return true;
}

}  // namespace Velmar
