#pragma once

#include <cstdint>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

class GeometryI;

// One bit per pixel of the render rectangle, set where a more detailed cell
// already drew: the view pass drops labels and centred symbols whose anchor
// is covered, and the cell walks stop once every pixel is. Bit n (column +
// row x width) lives in byte n / 8 at bit n % 8, least significant first;
// the unused high bits of the last byte stay set, so a mask whose bytes are
// all 0xFF is covered completely. Process-wide (g_coverageMask), unlocked:
// only the thread that renders charts uses it.
class CoverageMask {
 public:
  // Sizes the mask to the rectangle (pixels) and clears every bit. A
  // rectangle of zero or negative area, or one too large to hold, leaves it
  // without bits.
  void Reset(const RectI& rect);

  // Sets (clear false) or clears (clear true) every pixel inside the polygon
  // (pixels; one part when partCount < 1). Polygons of fewer than 3 points do
  // nothing; what lies outside the rectangle is cut off.
  void FillPolygon(const GeometryI& polygon, bool clear);

  // Returns whether the pixel lies in the rectangle and is covered.
  bool IsCovered(int32_t x, int32_t y) const {
    if (bits_.empty()) return false;
    const int64_t col = int64_t{x} + offsetX_;
    const int64_t row = int64_t{y} + offsetY_;
    if (col < 0 || col >= width_ || row < 0 || row >= height_) return false;
    const int64_t n = col + row * width_;
    return (bits_[size_t(n >> 3)] >> (n & 7) & 1) != 0;
  }

  // True when the mask has no bits or every pixel is covered: a cell walk
  // has nothing left to find.
  bool IsDone() const;

  // True when no pixel is covered (also without bits).
  bool IsEmpty() const;
  // True when every pixel covered in other is covered here; false when the
  // two masks are not of one rectangle.
  bool Holds(const CoverageMask& other) const;
  // Covers every pixel covered in other; nothing when the two masks are not
  // of one rectangle.
  void Add(const CoverageMask& other);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::vector<uint8_t>& bits() const { return bits_; }

 private:
  struct Edge {
    float x = 0;      // at the edge's upper end, then at the current row
    float slope = 0;  // x change per row
    int32_t firstRow = 0;
    int32_t lastRow = 0;
  };

  bool SameRect(const CoverageMask& o) const;
  bool BuildEdges(const GeometryI& polygon, int32_t& bottomRow);
  void AddRingEdges(const IntPoint* points, int32_t n, int32_t& bottomRow);
  void ScanRows(int32_t bottomRow, bool clear);
  void AdvanceActive(int32_t row, int32_t bottomRow);
  void SortActiveByX();
  void FillSpan(int32_t row, int32_t x0, int32_t x1, bool clear);

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
  std::vector<uint8_t> bits_;
  // Working storage of the scan conversion, kept between calls so that
  // filling allocates nothing once it has grown.
  std::vector<Edge> edges_;
  std::vector<Edge*> active_;
};

// The mask of the chart renders.
extern CoverageMask g_coverageMask;

// Transforms g_scratchGeometry in place from world centimetres to pixels with
// g_drawTransform's polyline transform: all points as one part when it has
// fewer than two parts, else part by part, each part keeping the points the
// decimation leaves and the parts packed together. False when its part sizes
// do not fit its points (it is then left empty).
bool TransformScratchPolygon();

}  // namespace Velmar
