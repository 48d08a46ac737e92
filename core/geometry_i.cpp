/*
 * Stores points and part sizes in two realloc-grown arrays, each with its own count and capacity.
 * AddPoint and AddPart append independently and nothing here checks the sizes against the points,
 * so the caller keeps them in agreement. LabelPoint hands the arrays to the planar functions,
 * while LeftmostPoint reads the shared g_scratchGeometry, which must be filled before the call.
 */
#include "core/geometry_i.h"

#include <cstdlib>
#include <type_traits>
#include <utility>

#include "core/planar.h"

namespace Velmar {

// Points are moved with realloc.
static_assert(std::is_trivially_copyable_v<IntPoint>);

GeometryI g_scratchGeometry;

namespace {

constexpr int32_t kMaxPartEntries = 1 << 30;

template <typename T>
bool GrowArray(T*& array, int32_t& capacity, int64_t wanted) {
  if (wanted > INT32_MAX || wanted <= 0) return false;
  // The old pointer is overwritten only after success, so a failed growth leaves array and
  // capacity as they were.
  void* grown = std::realloc(array, size_t(wanted) * sizeof(T));
  if (grown == nullptr) return false;
  array = static_cast<T*>(grown);
  capacity = int32_t(wanted);
  return true;
}

}  // namespace

GeometryI::~GeometryI() {
  std::free(points);
  std::free(partSizes);
}

// The source is left empty, so its destructor frees nothing.
GeometryI::GeometryI(GeometryI&& other) noexcept
    : pointCount(std::exchange(other.pointCount, 0)),
      partCount(std::exchange(other.partCount, 0)),
      partSizes(std::exchange(other.partSizes, nullptr)),
      partCapacity(std::exchange(other.partCapacity, 0)),
      points(std::exchange(other.points, nullptr)),
      pointCapacity(std::exchange(other.pointCapacity, 0)) {}

GeometryI& GeometryI::operator=(GeometryI&& other) noexcept {
  if (this != &other) {
    std::free(points);
    std::free(partSizes);
    pointCount = std::exchange(other.pointCount, 0);
    partCount = std::exchange(other.partCount, 0);
    partSizes = std::exchange(other.partSizes, nullptr);
    partCapacity = std::exchange(other.partCapacity, 0);
    points = std::exchange(other.points, nullptr);
    pointCapacity = std::exchange(other.pointCapacity, 0);
  }
  return *this;
}

bool GeometryI::AddPoint(int32_t x, int32_t y) {
  if (pointCount < 0) return false;
  // Counted in 64 bits so that the sum cannot overflow; a full array of 10 grows to 20.
  if (int64_t{pointCount} + 1 > pointCapacity && !GrowArray(points, pointCapacity, int64_t{pointCount} + 10)) {
    return false;
  }
  points[pointCount].x = x;
  points[pointCount].y = y;
  ++pointCount;
  return true;
}

bool GeometryI::AddPart(int32_t size) {
  if (partCount < 0) return false;
  if (int64_t{partCount} + 1 > partCapacity &&
      (int64_t{partCount} + 10 >= kMaxPartEntries || !GrowArray(partSizes, partCapacity, int64_t{partCount} + 10))) {
    return false;
  }
  partSizes[partCount++] = size;
  return true;
}

bool GeometryI::Reserve(int32_t n, int32_t m) {
  if (m >= kMaxPartEntries) return false;
  if (n > 0 && pointCapacity < n && !GrowArray(points, pointCapacity, n)) return false;
  if (m > 0 && partCapacity < m && !GrowArray(partSizes, partCapacity, m)) return false;
  return true;
}

void GeometryI::LabelPoint(IntPoint& anchor, RectI& box) const {
  // With no or one part, partSizes is not read: all points count as one polygon.
  if (partCount < 2) {
    anchor = PolygonLabelPoint(points, pointCount, box);
  } else {
    anchor = MultiPolygonLabelPoint(partSizes, partCount, points, box);
  }
}

// Start with first true; later calls carry the best point on across refills of the scratch
// geometry. Equal x goes to the smaller y: (3, 5) then (3, 2) gives (3, 2).
void LeftmostPoint(IntPoint& point, bool& first) {
  const GeometryI& g = g_scratchGeometry;
  for (int32_t i = 0; i < g.pointCount; ++i) {
    const IntPoint& p = g.points[i];
    if (first) {
      point = p;
      first = false;
    } else if (p.x < point.x || (p.x == point.x && p.y < point.y)) {
      point = p;
    }
  }
}

}  // namespace Velmar
