#pragma once

#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

// An owning, growable buffer of integer points and parts in which the
// clippers, the coverage loaders and the chart drawing passes build geometry.
// Users empty it by setting both counts to 0, which keeps the storage; the
// arrays grow in place and never shrink. partCount 0 means a single part.
class GeometryI {
 public:
  int32_t pointCount = 0;        // points in use
  int32_t partCount = 0;         // parts in use; 0 for a single part
  int32_t* partSizes = nullptr;  // owned; point count per part
  int32_t partCapacity = 0;      // entries allocated in partSizes
  IntPoint* points = nullptr;    // owned
  int32_t pointCapacity = 0;     // entries allocated in points

  GeometryI() = default;
  ~GeometryI();
  GeometryI(const GeometryI&) = delete;
  GeometryI& operator=(const GeometryI&) = delete;
  GeometryI(GeometryI&& other) noexcept;
  GeometryI& operator=(GeometryI&& other) noexcept;

  // Returns false, leaving the buffer as it was, when the points array cannot
  // grow (it grows by ten points at a time).
  bool AddPoint(int32_t x, int32_t y);

  // Appends a part size, growing the sizes array like AddPoint; false when it
  // cannot grow.
  bool AddPart(int32_t size);

  // Makes room for n points and m part sizes without changing the counts;
  // false when an array cannot grow (m of 2^30 or more always fails).
  bool Reserve(int32_t n, int32_t m);

  // Empties the buffer, keeping its storage.
  void Clear() {
    pointCount = 0;
    partCount = 0;
  }

  // Writes a label anchor inside the polygon (one ring, or the largest of
  // several parts) and the polygon's box.
  void LabelPoint(IntPoint& anchor, RectI& box) const;
};

// The shared scratch polygon of the drawing code: the ring clipper writes into
// it and stored geometries are copied into it. No lock: one drawing pass fills
// and reads it at a time; its content lasts until the next filler runs.
extern GeometryI g_scratchGeometry;

// Carries the smallest point (least x, then least y) of g_scratchGeometry in
// point; the caller sets first before the first call and may call again after
// refilling the scratch buffer.
void LeftmostPoint(IntPoint& point, bool& first);

}  // namespace Velmar
