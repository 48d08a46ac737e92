#pragma once

#include <cstdint>
#include <vector>

#include "core/geo_types.h"
#include "core/rect_clip.h"

namespace Velmar {

class GeometryI;
struct DrawTransform;

// An area outline decimated and multiplied out by the linear part of a drawing
// transform, once for all the tiles of a render: every transform with the same
// linear part and tolerance (the tiles differ only in their offsets) gets its
// pixels by adding its offsets and rounding, the very sums the transform
// itself makes, so the pixels are the same to the bit. The points are kept in
// chunks with their bounds, so that a clip skips the runs of points that lie
// wholly beyond one side of its rectangle.
class ProjectedOutline {
 public:
  static constexpr int32_t kChunkPoints = 32;

  // Decimates and multiplies out the world outline (centimetres, one part per
  // ring) as the transform's polyline transform does. False, empty, when the
  // part sizes run past the points.
  bool Build(const GeometryI& world, const DrawTransform& t);
  // The same for one polyline.
  bool BuildLine(const IntPoint* points, int32_t count, const DrawTransform& t);

  int64_t pointCount() const { return int64_t(xs_.size()); }
  // The pixel bounds of the whole outline under the transform's offsets.
  // REQUIRES: pointCount() > 0.
  RectI BoundsPx(const DrawTransform& t) const;
  // Writes the outline's pixels into out with the part count of the world
  // outline and the kept points per part. False when out cannot grow.
  bool WritePixels(const DrawTransform& t, GeometryI& out) const;
  // Writes the pixels of every point into out, returning their count.
  // REQUIRES: out has room for pointCount() points.
  int32_t WritePoints(const DrawTransform& t, IntPoint* out) const;
  // The same, leaving out the points a clip to the rectangle would drop
  // without a trace: of a run of points that all lie beyond the same clipper
  // stage (and inside the stages before it), only the first few and the last
  // are written. Clipping the result gives what clipping every point gives,
  // starting at the same point.
  bool WriteForClip(const DrawTransform& t, const PolygonClipper::ClipRect& clip, GeometryI& out) const;

 private:
  struct Box {
    double left, top, right, bottom;
  };
  RectI ChunkPx(size_t chunk, double dx, double dy) const;
  bool BuildParts(const IntPoint* points, int32_t pointCount, const int32_t* sizes, int32_t partCount,
                  const DrawTransform& t);

  std::vector<double> xs_, ys_;         // the kept points, linear part applied
  std::vector<int32_t> partSizes_;      // kept points per part of the world outline
  int32_t partCount_ = 0;               // the world outline's part count
  std::vector<Box> chunks_;             // kChunkPoints points each, none across parts
  std::vector<int32_t> chunkStarts_;    // the first point of each chunk
  std::vector<int32_t> partChunkEnds_;  // one past each part's last chunk
};

}  // namespace Velmar
