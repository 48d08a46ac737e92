#pragma once

// Clipping against the screen rectangle: segments, polylines and rings. The
// file is named after the task rather than PolygonClipper, since the segment
// and polyline clippers beside it are free functions of equal standing.

#include <cstdint>
#include <memory>

#include "core/geo_types.h"

namespace Velmar {

class GeometryI;

// Clips the segment in its first coordinate to [lo, hi], moving the clipped
// end points along the segment. Returns 0 when wholly outside, 1 when
// unchanged, 2 when clipped. Call with (x1, y1, x2, y2, left, right) and then
// with the roles swapped (y1, x1, y2, x2, top, bottom).
int ClipSegmentToRange(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t lo, int32_t hi);

// The Sutherland-Hodgman ring clipper against an integer rectangle: four edge
// stages in a pipeline that keeps its state between points. The clipper writes
// into its own buffer or, when built with one, into a buffer it does not own.
// g_polygonClipper writes into g_scratchGeometry, and its rectangle is the one
// the polyline clippers use.
class PolygonClipper {
 public:
  // Stage order: x < x2, y >= y1, x >= x1, y < y2.
  struct ClipRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 1024;
    int32_t y2 = 768;
  };

  PolygonClipper();
  // Writes into output, which must outlive the clipper.
  explicit PolygonClipper(GeometryI& output);
  ~PolygonClipper();
  PolygonClipper(const PolygonClipper&) = delete;
  PolygonClipper& operator=(const PolygonClipper&) = delete;

  void SetClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { clipRect = {x1, y1, x2, y2}; }

  // Clips one ring into output (part count 0); fewer than 2 points give an
  // empty output. A repeated closing point yields a repeated output point.
  void ClipRing(const IntPoint* points, int32_t n);

  // Clips several rings one after the other into output, appending a part size
  // for every ring that leaves points. Rings whose sizes run past total are
  // dropped.
  void ClipRings(const IntPoint* points, int32_t total, const int32_t* sizes, int32_t parts);

  GeometryI& output() { return *output_; }
  const GeometryI& output() const { return *output_; }

  ClipRect clipRect;

 private:
  void BeginRing();
  void ProcessPoint(IntPoint p, int stage);
  void CloseRing(int fromStage);
  IntPoint EdgeIntersection(IntPoint last, IntPoint p, int stage) const;
  void Emit(IntPoint p);

  bool firstPending_[4] = {true, true, true, true};
  IntPoint firstPoint_[4];
  IntPoint lastPoint_[4];
  bool lastInside_[4] = {};
  std::unique_ptr<GeometryI> ownOutput_;  // empty when the output was given
  GeometryI* output_;
};

// The one global clipper, writing into g_scratchGeometry. The chart render
// passes set its rectangle before drawing. No lock: one pass at a time.
extern PolygonClipper g_polygonClipper;

// Clips a polyline to g_polygonClipper's rectangle (bounds included): each
// visible stretch becomes one part of g_scratchGeometry.
void ClipPolylineToRect(const IntPoint* points, int32_t n);

// As ClipPolylineToRect for several polylines following one another in
// points; fewer than 2 parts or no sizes clip all points as one polyline.
void ClipMultiPolylineToRect(const IntPoint* points, int32_t total, const int32_t* sizes, int32_t parts);

// Clips rings through g_polygonClipper into g_scratchGeometry: with fewer than
// 2 parts or no sizes one ring (part count 0), else a part per surviving ring.
void ClipPolygonToRect(const IntPoint* points, int32_t total, const int32_t* sizes, int32_t parts);

}  // namespace Velmar
