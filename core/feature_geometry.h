#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

class GeometryI;

// A non-owning view of a feature's geometry, usually decoded from a geometry
// blob of the spatial feature store:
//   int32 N, int32 P, int32 size[P] only when P >= 2, N x (int32 x, int32 y),
//   uint8 kind; little-endian, unaligned.
// A decoded view points into the bytes it came from and is valid only while
// they are.
struct FeatureGeometry {
  // Geometry kinds.
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kPoints = 1;
  static constexpr uint8_t kLines = 2;  // polylines
  static constexpr uint8_t kAreas = 3;  // polygons

  uint8_t kind = kNone;
  int32_t pointCount = 0;
  int32_t partCount = 0;               // 0 for a single part
  const int32_t* partSizes = nullptr;  // null for a single part
  const IntPoint* points = nullptr;    // null when pointCount < 1

  // Returns true and fills view from a geometry blob, pointing into its bytes.
  // A short or corrupt blob (negative counts, sizes that do not add up to the
  // point count, points or sizes past the end) fails and leaves view as it
  // was. Bytes that are not 4-byte aligned (SQLite may hand out a blob at any
  // address) are first copied into *alignedCopy, which the view then points
  // into; without alignedCopy such bytes fail.
  static bool Decode(std::span<const uint8_t> blob, FeatureGeometry& view,
                     std::vector<uint32_t>* alignedCopy = nullptr);

  // Appends the blob of this geometry to out and returns the bytes appended;
  // area rings are closed and made at least three points long. Returns 0 and
  // appends nothing for an empty view or one whose part sizes are unusable.
  int32_t Serialize(std::vector<uint8_t>& out) const;

  // Returns the box of the points (min x, min y, max x, max y), all 0 without
  // points.
  RectI Bounds() const;

  // True when kind, counts and part sizes form a usable geometry.
  bool IsValid() const;

  // True when p lies within the tolerance of the feature: near a point, near a
  // line's segment, or near or inside an area (even-odd over several rings).
  bool HitTest(double tolerance, IntPoint p) const;

  // Copies the view into g_scratchGeometry; false when the view is the scratch
  // buffer itself or the buffer cannot grow.
  bool CopyToScratch() const;
};

// A run of points inside a geometry buffer.
struct PointSpan {
  const IntPoint* first = nullptr;
  int32_t count = 0;
};

// Returns the Euclidean distance from p to the segment a-b: to the nearer end
// when the foot of the perpendicular falls outside it (or within 1e-6 of its
// parameter range's ends, or a = b within 1e-6), else to the line.
double PointSegmentDistance(IntPoint p, IntPoint a, IntPoint b);
// The same over points of doubles.
double PointSegmentDistanceD(PointD p, PointD a, PointD b);

// Appends to spans every part of the polyline buffer longer than minLength and
// returns how many were appended.
int32_t CollectLongParts(const GeometryI& geometry, double minLength, std::vector<PointSpan>& spans);

// Returns the length of the polyline, 0 for fewer than two points.
double PolylineLength(const IntPoint* points, int32_t n);

// a <= b within 1e-6, and a >= b within 1e-6: the tolerant comparisons of the
// conditional symbology procedures (depths, light-sector angles).
bool LessEqualEps(double a, double b);
bool GreaterEqualEps(double a, double b);

}  // namespace Velmar
