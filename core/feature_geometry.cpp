/*
 * Reads, writes and measures shapes stored as a flat blob: point count, part count, a size table
 * when there are two or more parts, the points, and one kind byte. Decode checks the layout and
 * yields a view that borrows the bytes; Serialize writes the same layout and closes area rings on
 * the way. The hit test walks the parts by a running offset, which is sound because IsValid has
 * first matched the part sizes to the point count. The distance helpers serve the hit test and the
 * selection of long parts.
 */
#include "core/feature_geometry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/geometry_i.h"
#include "core/planar.h"

namespace Velmar {

// Blobs are little-endian and views point straight into them.
static_assert(std::endian::native == std::endian::little);
// Points are read in place from the blob, so they must be two packed 32-bit values; alignment 4 is
// also what the uint32_t copy buffer provides.
static_assert(sizeof(IntPoint) == 8 && alignof(IntPoint) == 4);

namespace {

// Copies the bytes instead of casting the pointer, because Decode reads the header before it has
// dealt with a misaligned blob.
int32_t ReadI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void AppendI32(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, sizeof b);
  out.insert(out.end(), b, b + 4);
}

void AppendPoint(std::vector<uint8_t>& out, const IntPoint& p) {
  AppendI32(out, p.x);
  AppendI32(out, p.y);
}

double Distance(double dx, double dy) { return std::hypot(dx, dy); }

// Ring size after closing and padding to at least three points.
int64_t ClosedSize(const IntPoint* ring, int32_t size) {
  // Points a, b become a, b, a (3); a, b, c become a, b, c, a (4); a, b, c, a is already closed
  // and stays at 4.
  if (size <= 2) return 3;
  return ring[size - 1] != ring[0] ? int64_t{size} + 1 : size;
}

// True when [p, p + n) overlaps [base, base + capacity).
template <typename T>
bool Overlaps(const T* p, int64_t n, const T* base, int64_t capacity) {
  if (p == nullptr || base == nullptr || n <= 0 || capacity <= 0) return false;
  // std::less orders pointers into unrelated arrays, for which the built-in comparison gives no
  // dependable result. Ranges that merely touch do not overlap.
  std::less<const T*> lt;
  return lt(p, base + capacity) && lt(base, p + n);
}

// True when p is within the tolerance of an edge of the ring, the closing edge
// included when the ring is not given closed.
bool NearRing(const IntPoint* ring, int32_t n, double tolerance, IntPoint p) {
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (PointSegmentDistance(p, ring[i], ring[i + 1]) <= tolerance) return true;
  }
  // Needs at least one point, which HitTest guarantees through IsValid.
  return ring[n - 1] != ring[0] && PointSegmentDistance(p, ring[n - 1], ring[0]) <= tolerance;
}

}  // namespace

bool FeatureGeometry::Decode(std::span<const uint8_t> blob, FeatureGeometry& view, std::vector<uint32_t>* alignedCopy) {
  const uint8_t* data = blob.data();
  const size_t length = blob.size();
  // Nine bytes is the smallest blob: two counts and the kind byte, with no points.
  if (data == nullptr || length < 9) return false;
  const int32_t n = ReadI32(data);
  const int32_t parts = ReadI32(data + 4);
  if (n < 0 || parts < 0) return false;
  const uint64_t sizesBytes = parts >= 2 ? uint64_t(parts) * 4 : 0;
  const uint64_t pointsOffset = 8 + sizesBytes;
  // Two parts of 3 and 4 points put the points at offset 16 and need 16 + 56 + 1 = 73 bytes. The
  // 64-bit sums cannot overflow for 32-bit counts, and extra bytes at the end are accepted.
  const uint64_t needed = pointsOffset + uint64_t(n) * 8 + 1;
  if (needed > length) return false;
  if (parts >= 2) {
    int64_t sum = 0;
    for (int32_t i = 0; i < parts; ++i) {
      const int32_t size = ReadI32(data + 8 + size_t(i) * 4);
      if (size < 0) return false;
      sum += size;
    }
    if (sum != n) return false;
  }

  const uint8_t* base = data;
  if (reinterpret_cast<uintptr_t>(base) % alignof(IntPoint) != 0) {
    if (alignedCopy == nullptr) return false;
    // Rounds up to whole words, so 73 bytes take 19 words. The view then points into this buffer,
    // which must outlive it unchanged.
    alignedCopy->assign(size_t((needed + 3) / 4), 0);
    std::memcpy(alignedCopy->data(), data, size_t(needed));
    base = reinterpret_cast<const uint8_t*>(alignedCopy->data());
  }
  view.pointCount = n;
  // A stored part count of 1 has no size table and is shown as 0, meaning one undivided run of
  // points.
  view.partCount = parts >= 2 ? parts : 0;
  view.partSizes = parts >= 2 ? reinterpret_cast<const int32_t*>(base + 8) : nullptr;
  view.points = n >= 1 ? reinterpret_cast<const IntPoint*>(base + pointsOffset) : nullptr;
  view.kind = base[pointsOffset + uint64_t(n) * 8];
  return true;
}

// Appends the blob to out and returns its length, or returns 0 with out untouched, since each
// check comes before the first write. Two open area rings of 3 points grow to 4 each, giving 8 + 8
// + 64 + 1 = 81 bytes.
int32_t FeatureGeometry::Serialize(std::vector<uint8_t>& out) const {
  if (pointCount <= 0 || points == nullptr) return 0;
  const bool multi = partCount >= 2;
  const bool area = kind == kAreas;
  if (multi) {
    // Sizes that do not tile the points would make the writer read past them
    // or store a blob that no reader accepts.
    if (partSizes == nullptr) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < partCount; ++i) {
      // An area ring needs at least one point, because closing and padding repeat its first one.
      if (partSizes[i] < (area ? 1 : 0)) return 0;
      sum += partSizes[i];
    }
    if (sum != pointCount) return 0;
  }

  int64_t total = pointCount;
  if (area) {
    if (!multi) {
      total = ClosedSize(points, pointCount);
    } else {
      total = 0;
      int64_t offset = 0;
      for (int32_t i = 0; i < partCount; ++i) {
        total += ClosedSize(points + offset, partSizes[i]);
        offset += partSizes[i];
      }
    }
  }
  const int64_t bytes = 8 + (multi ? int64_t{partCount} * 4 : 0) + total * 8 + 1;
  // Bounds both totals so that the narrowing casts below lose nothing.
  if (total > INT32_MAX || bytes > INT32_MAX) return 0;

  out.reserve(out.size() + size_t(bytes));
  AppendI32(out, int32_t(total));
  AppendI32(out, partCount);
  if (!multi) {
    for (int32_t i = 0; i < pointCount; ++i) AppendPoint(out, points[i]);
    // Adds copies of the first point until the size from ClosedSize is reached; for points and
    // lines total equals pointCount and nothing is added.
    for (int64_t i = pointCount; i < total; ++i) AppendPoint(out, points[0]);
  } else {
    int64_t offset = 0;
    for (int32_t i = 0; i < partCount; ++i) {
      const int64_t size = area ? ClosedSize(points + offset, partSizes[i]) : partSizes[i];
      // The table holds the sizes after closing, so that they add up to the total written in the
      // header, as Decode demands.
      AppendI32(out, int32_t(size));
      offset += partSizes[i];
    }
    offset = 0;
    for (int32_t i = 0; i < partCount; ++i) {
      const IntPoint* part = points + offset;
      const int32_t size = partSizes[i];
      for (int32_t j = 0; j < size; ++j) AppendPoint(out, part[j]);
      if (area) {
        for (int64_t j = size; j < ClosedSize(part, size); ++j) AppendPoint(out, part[0]);
      }
      offset += size;
    }
  }
  out.push_back(kind);
  return int32_t(bytes);
}

RectI FeatureGeometry::Bounds() const {
  if (pointCount <= 0 || points == nullptr) return RectI{};
  RectI box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int32_t i = 1; i < pointCount; ++i) {
    const IntPoint& p = points[i];
    // One test per axis is enough: left never exceeds right, so a point cannot lie beyond both.
    if (p.x < box.left) {
      box.left = p.x;
    } else if (p.x > box.right) {
      box.right = p.x;
    }
    if (p.y < box.top) {
      box.top = p.y;
    } else if (p.y > box.bottom) {
      box.bottom = p.y;
    }
  }
  return box;
}

bool FeatureGeometry::IsValid() const {
  if (kind < kPoints || kind > kAreas || points == nullptr || pointCount <= 0) return false;
  if (partCount > 0) {
    if (partSizes == nullptr) return false;
    // A line or ring part needs two points to have an edge, while a part of a point set may hold
    // just one.
    const int32_t least = kind == kPoints ? 1 : 2;
    int64_t sum = 0;
    for (int32_t i = 0; i < partCount; ++i) {
      if (partSizes[i] < least) return false;
      sum += partSizes[i];
    }
    return sum == pointCount;
  }
  return kind == kPoints || pointCount > 1;
}

bool FeatureGeometry::HitTest(double tolerance, IntPoint p) const {
  if (!IsValid()) return false;
  const bool multi = partCount > 0;
  if (kind == kPoints) {
    const double tol2 = tolerance * tolerance;
    for (int32_t i = 0; i < pointCount; ++i) {
      // Widened to double before subtracting, because the difference of two int32 values can
      // overflow. Comparing squares avoids a root per point.
      const double dx = double(points[i].x) - p.x;
      const double dy = double(points[i].y) - p.y;
      if (dx * dx + dy * dy <= tol2) return true;
    }
    return false;
  }
  if (kind == kLines) {
    int64_t offset = 0;
    for (int32_t part = 0; part < (multi ? partCount : 1); ++part) {
      const int32_t size = multi ? partSizes[part] : pointCount;
      const IntPoint* line = points + offset;
      for (int32_t i = 0; i + 1 < size; ++i) {
        if (PointSegmentDistance(p, line[i], line[i + 1]) <= tolerance) return true;
      }
      offset += size;
    }
    return false;
  }
  // Areas: an edge within the tolerance, else inside an odd number of rings.
  int64_t offset = 0;
  for (int32_t part = 0; part < (multi ? partCount : 1); ++part) {
    const int32_t size = multi ? partSizes[part] : pointCount;
    if (NearRing(points + offset, size, tolerance, p)) return true;
    offset += size;
  }
  int insideCount = 0;
  offset = 0;
  for (int32_t part = 0; part < (multi ? partCount : 1); ++part) {
    const int32_t size = multi ? partSizes[part] : pointCount;
    if (PointInPolygon(points + offset, size, p.x, p.y)) ++insideCount;
    offset += size;
  }
  // Rings are not marked as outer or hole. A point in a hole lies inside two rings and misses; one
  // on an island within that hole lies inside three and hits.
  return (insideCount & 1) != 0;
}

bool FeatureGeometry::CopyToScratch() const {
  GeometryI& g = g_scratchGeometry;
  // A view into the scratch buffer itself would be freed under us by the
  // buffer's growth.
  if (points != nullptr && points == g.points) return false;
  // Tests against the whole capacity, not just the used part, because growth may replace the
  // entire buffer.
  if (Overlaps(points, pointCount, static_cast<const IntPoint*>(g.points), g.pointCapacity) ||
      Overlaps(partSizes, partCount, static_cast<const int32_t*>(g.partSizes), g.partCapacity)) {
    return false;
  }
  // Emptied before Reserve, so a failed reservation leaves no stale counts; each count is set
  // again only after its data is copied.
  g.pointCount = 0;
  g.partCount = 0;
  if (!g.Reserve(pointCount, partCount < 2 ? -1 : partCount)) return false;
  if (points != nullptr && pointCount > 0) {
    std::memcpy(g.points, points, size_t(pointCount) * sizeof(IntPoint));
    g.pointCount = pointCount;
  }
  if (partSizes != nullptr && partCount > 1) {
    std::memcpy(g.partSizes, partSizes, size_t(partCount) * sizeof(int32_t));
    g.partCount = partCount;
  }
  return true;
}

double PointSegmentDistance(IntPoint p, IntPoint a, IntPoint b) {
  return PointSegmentDistanceD(PointD(p.x, p.y), PointD(a.x, a.y), PointD(b.x, b.y));
}

double PointSegmentDistanceD(PointD p, PointD a, PointD b) {
  const double px = p.x - a.x;
  const double py = p.y - a.y;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  // A segment this short is treated as the point a, which also keeps the division below away from
  // a zero length.
  if (std::fabs(dx) <= 1e-6 && std::fabs(dy) <= 1e-6) return Distance(px, py);
  const double len2 = dx * dx + dy * dy;
  // t is where p projects onto the segment, 0 at a and 1 at b. For a (0,0) and b (10,0), p (3,4)
  // gives t = 0.3 and distance 40 / 10 = 4; p (13,4) gives t = 1.3 and the distance to b, 5.
  const double t = (px * dx + py * dy) / len2;
  if (t <= 1e-6) return Distance(px, py);
  if (t >= 1 - 1e-6) return Distance(p.x - b.x, p.y - b.y);
  return std::fabs(px * dy - py * dx) / std::sqrt(len2);
}

// Appends to spans without clearing it and returns how many were added. The spans point into the
// geometry's own points, so they hold only while that buffer stays in place. With minLength 10,
// parts of length 12, 10 and 15 yield the first and third.
int32_t CollectLongParts(const GeometryI& geometry, double minLength, std::vector<PointSpan>& spans) {
  if (geometry.points == nullptr) return 0;
  if (geometry.partCount < 2) {
    if (geometry.pointCount <= 1) return 0;
    if (PolylineLength(geometry.points, geometry.pointCount) > minLength) {
      spans.push_back(PointSpan{geometry.points, geometry.pointCount});
      return 1;
    }
    return 0;
  }
  int32_t appended = 0;
  int64_t offset = 0;
  for (int32_t i = 0; i < geometry.partCount; ++i) {
    const int32_t size = geometry.partSizes[i];
    // A size that is negative or runs past the points ends the walk, since later offsets would be
    // wrong too; spans already added stay.
    if (size < 0 || offset + size > geometry.pointCount) break;
    const IntPoint* first = geometry.points + offset;
    if (size > 1 && PolylineLength(first, size) > minLength) {
      spans.push_back(PointSpan{first, size});
      ++appended;
    }
    offset += size;
  }
  return appended;
}

// Measures an open line: the edge from the last point back to the first is not counted.
double PolylineLength(const IntPoint* points, int32_t n) {
  if (points == nullptr || n <= 1) return 0;
  double length = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    length += Distance(double(points[i + 1].x) - points[i].x, double(points[i + 1].y) - points[i].y);
  }
  return length;
}

// Values within 1e-6 count as equal, so 1.0000005 passes as not above 1, while 1.00001 does not.
bool LessEqualEps(double a, double b) { return b > a || (a - 1e-6 <= b && b <= a + 1e-6); }

bool GreaterEqualEps(double a, double b) { return a > b || (a - 1e-6 <= b && b <= a + 1e-6); }

}  // namespace Velmar
