// The rectangle clippers and the planar constructions over arbitrary points:
// nothing may read or write past its arrays, the part sizes of every result
// must add up to its points, and with painter-sized coordinates every clipped
// ring must lie inside its rectangle.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/geometry_i.h"
#include "core/planar.h"
#include "core/rect_clip.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Too few bytes leave p where it was, so a short tail can still feed the later single-byte reads.
// The memcpy allows any alignment.
int32_t ReadI32(const uint8_t*& p, const uint8_t* end, int32_t fallback) {
  if (end - p < 4) return fallback;
  int32_t v;
  std::memcpy(&v, p, 4);
  p += 4;
  return v;
}

// A partCount of zero means the points are not split, so there are no sizes to add up. The sum is
// 64-bit so that wild sizes cannot wrap round to the right total.
void CheckParts(const Velmar::GeometryI& g) {
  Check(g.pointCount >= 0 && g.pointCount <= g.pointCapacity);
  if (g.partCount == 0) return;
  int64_t sum = 0;
  for (int32_t i = 0; i < g.partCount; ++i) {
    Check(g.partSizes[i] > 0);
    sum += g.partSizes[i];
  }
  Check(sum == g.pointCount);
}

bool Small(int32_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const uint8_t mode = p < end ? *p++ : 0;
  int32_t x1 = ReadI32(p, end, 0), y1 = ReadI32(p, end, 0);
  int32_t x2 = ReadI32(p, end, 1024), y2 = ReadI32(p, end, 768);
  // The casts keep the low 16 bits, so 40000 becomes -25536. The corners are not sorted, so x1 may
  // exceed x2.
  if (mode & 1) {  // mostly painter-sized coordinates
    x1 = int16_t(x1);
    y1 = int16_t(y1);
    x2 = int16_t(x2);
    y2 = int16_t(y2);
  }
  const int32_t offset = ReadI32(p, end, 5);
  const size_t partCount = p < end ? *p++ % 8 : 0;
  std::vector<int32_t> sizes;
  // Sizes are signed and unrelated to the point count: byte 0xFF gives -1, and zero or too large a
  // sum also reach the clippers.
  for (size_t i = 0; i < partCount && p < end; ++i) sizes.push_back(int32_t(int8_t(*p++)));

  std::vector<Velmar::IntPoint> pts;
  // Eight bytes left means both reads succeed, so no point is made from a fallback.
  while (end - p >= 8 && pts.size() < 4096) {
    Velmar::IntPoint q{ReadI32(p, end, 0), ReadI32(p, end, 0)};
    if (mode & 1) q = Velmar::IntPoint{int16_t(q.x), int16_t(q.y)};
    pts.push_back(q);
  }
  const int32_t n = int32_t(pts.size());
  const bool small =
      std::all_of(pts.begin(), pts.end(), [](const Velmar::IntPoint& q) { return Small(q.x) && Small(q.y); }) &&
      Small(x1) && Small(y1) && Small(x2) && Small(y2);
  const int32_t* sizesPtr = sizes.empty() ? nullptr : sizes.data();

  if (n >= 2) {
    int32_t a = pts[0].x, b = pts[0].y, c = pts[1].x, d = pts[1].y;
    const int r = Velmar::ClipSegmentToRange(a, b, c, d, x1, x2);
    Check(r >= 0 && r <= 2);
    // Swapping each x with its y lets the same routine clip against the y range.
    if (r != 0) Velmar::ClipSegmentToRange(b, a, d, c, y1, y2);
  }

  // The rectangle is set before the calls below, which take none. They share one scratch result,
  // so each is checked before the next call.
  Velmar::g_polygonClipper.SetClipRect(x1, y1, x2, y2);
  Velmar::ClipPolylineToRect(pts.data(), n);
  CheckParts(Velmar::g_scratchGeometry);
  Velmar::ClipMultiPolylineToRect(pts.data(), n, sizesPtr, int32_t(sizes.size()));
  CheckParts(Velmar::g_scratchGeometry);
  Velmar::ClipPolygonToRect(pts.data(), n, sizesPtr, int32_t(sizes.size()));
  CheckParts(Velmar::g_scratchGeometry);

  Velmar::PolygonClipper own;
  own.SetClipRect(x1, y1, x2, y2);
  own.ClipRing(pts.data(), n);
  const Velmar::GeometryI& ring = own.output();
  CheckParts(ring);
  // A reversed rectangle is left out because no point could pass both bounds. The edges count as
  // inside.
  if (small && x1 <= x2 && y1 <= y2) {
    for (int32_t i = 0; i < ring.pointCount; ++i) {
      Check(ring.points[i].x >= x1 && ring.points[i].x <= x2);
      Check(ring.points[i].y >= y1 && ring.points[i].y <= y2);
    }
  }

  // The constructions the drawing code runs on clipped or stored points.
  Velmar::RectI box;
  Velmar::PolygonLabelPoint(pts.data(), n, box);
  Velmar::PolylineMidpoint(pts.data(), n);
  // Adding 0.5 makes the sum a double, so the largest x1 cannot overflow.
  if (n > 0) Velmar::PointInPolygon(pts.data(), n, x1 + 0.5, y1);
  std::vector<int32_t> out, parts;
  const int32_t count = Velmar::OffsetPolyline(pts.data(), n, offset, out, parts);
  // Each point takes two values in out, so 3 points need 6.
  Check(size_t(count) * 2 == out.size());
  int64_t partSum = 0;
  for (int32_t s : parts) partSum += s;
  Check(parts.empty() || partSum == count);
  if (n >= 4) {
    const Velmar::IntPoint quad[4] = {pts[0], pts[1], pts[2], pts[3]};
    Velmar::RectIntersectsQuad(Velmar::RectI{x1, y1, x2, y2}, quad);
    Velmar::SegmentIntersection(pts[0], pts[1], pts[2], pts[3]);
  }
  std::vector<int32_t> arc;
  // The shift gives 0 to 63 for the last argument.
  Velmar::AppendArc(x1, y1, double(offset), double(y2), double(x2), int32_t(mode >> 2), arc);
  Check(arc.size() >= 4);
  return 0;
}
