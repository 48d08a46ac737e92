#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "s52/color.h"
#include "s52/symbol_lib.h"

namespace Velmar {

class Canvas;
class ColorTable;
class PresLib;

// A read-only run of strokes to draw or measure: a symbol's own list, or the
// strokes a complex line style lends to one of its groups. Views only; the
// strokes stay owned by their symbol.
class StrokeSpan {
 public:
  StrokeSpan(const StrokeList& list) : owned_(list.data()), size_(list.size()) {}  // NOLINT: implicit by design
  explicit StrokeSpan(std::span<const Stroke* const> refs) : refs_(refs.data()), size_(refs.size()) {}

  size_t size() const { return size_; }
  // Returns the stroke at i; null for a missing stroke.
  const Stroke* operator[](size_t i) const { return owned_ ? owned_[i].get() : refs_[i]; }

 private:
  const std::unique_ptr<Stroke>* owned_ = nullptr;
  const Stroke* const* refs_ = nullptr;
  size_t size_ = 0;
};

// Returns the union of the strokes' pen-widened boxes in symbol units, as
// SymbolBounds does for a whole list; (0, 0, 0, 0) when nothing has a box.
ShortRect StrokeSpanBounds(StrokeSpan strokes, const PresLib* lib);

// What one drawing of strokes needs: where the symbol's pivot lands (origin,
// canvas pixels), the scale from symbol units (0.01 mm) to pixels, and the
// rotation as single-precision sine and cosine (0 and 1 unrotated; positive
// angles turn counter-clockwise on the screen).
struct SymbolDrawParams {
  const PresLib* library = nullptr;  // resolves symbol calls; not owned
  ShortPoint pivot;
  Canvas* canvas = nullptr;                // not owned
  const ColorTable* colorTable = nullptr;  // not owned
  PointF origin;
  float symbolScale = 1.0f;
  float pixelSize = 0.2f;  // millimetres per pixel
  float sine = 0.0f;
  float cosine = 1.0f;
};

// Maps n symbol points (x, y pairs in values) to canvas pixels in out (2n
// floats): the offset from the pivot scaled by symbolScale x 0.01 / pixelSize,
// turned by the rotation and moved to origin.
void TransformSymbolPoints(ShortPoint pivot, const int16_t* values, int32_t n, float* out, PointF origin,
                           float symbolScale, float pixelSize, float sine, float cosine);

// Draws the strokes in order: paths with their pens and brushes coloured
// through the colour table, and calls of other point symbols by recursion with
// the same scale and rotation. Nothing happens without a canvas or a colour
// table. Leaves the canvas with the stroke and fill settings of the last path.
void DrawSymbolStrokes(const SymbolDrawParams& params, StrokeSpan strokes);

}  // namespace Velmar
