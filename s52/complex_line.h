#pragma once

// Complex lines: a line style compiled into repeating primitives
// (CompiledLineStyle) and the stretch of line one unit covers (LinePiece).
// Named after the line kind, since the two classes serve it together.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class Linestyle;
class S52Painter;
class SkPath;
class Stroke;

// One primitive of a compiled complex line style, with its extent along the
// repeated unit in pixels.
class SymbolPrimitive {
 public:
  static constexpr int32_t kStroke = 1;
  static constexpr int32_t kGroup = 2;

  virtual ~SymbolPrimitive() = default;

  int32_t kind = 0;
  int32_t start = 0;
  int32_t end = 0;

 protected:
  explicit SymbolPrimitive(int32_t k) : kind(k) {}
};

// A straight pen line running parallel to the line, drawn as an (offset)
// polyline along every unit.
class StrokePrimitive : public SymbolPrimitive {
 public:
  StrokePrimitive() : SymbolPrimitive(kStroke) {}

  Color color;         // the pen's colour with its alpha; all zero without a colour table
  float width = 0.5f;  // pixels
  uint8_t cap = 1;     // 1 flat, 2 square, else round
  uint8_t join = 0;    // 1 miter, 2 bevel, else round
  int32_t offset = 0;  // pixels left of the line (the pen line's y negated)
};

// Overlapping strokes of the style drawn together as one small picture; where
// the line bends too much under it, a thin line in `color` stands in for it.
class FillPrimitive : public SymbolPrimitive {
 public:
  FillPrimitive() : SymbolPrimitive(kGroup) {}

  std::vector<const Stroke*> strokes;  // members, owned by the line style
  Color color;
  bool covered = false;  // one stroke primitive spans the whole group
};

// A complex line style compiled for one painter's colour table, symbol scale
// and pixel size: its straight pen lines and its groups, sorted by start and
// then end, and the unit length after which the pattern repeats. Owned by the
// painter that compiled it; dropped whenever the painter clears its caches.
class CompiledLineStyle {
 public:
  CompiledLineStyle() = default;
  CompiledLineStyle(const CompiledLineStyle&) = delete;
  CompiledLineStyle& operator=(const CompiledLineStyle&) = delete;

  // Replaces the contents by the compiled form of style for the painter's
  // current colour table, symbol scale and pixel size. Extents are the
  // painter's measured pixel bounds of each stroke.
  void Compile(S52Painter& painter, const Linestyle& style);
  void Clear();

  int32_t reach = 0;       // pixels the unit's drawing reaches away from the line
  int32_t unitStart = 0;   // 0 once compiled
  int32_t unitLength = 0;  // pixels of one repetition; nothing is drawn below 1
  // Pixels added to every extent when a unit starting before the pivot was
  // moved to start at 0; the pivot lies this far into the unit.
  int32_t pivotShift = 0;
  const Linestyle* lineStyle = nullptr;  // not owned
  std::vector<std::unique_ptr<StrokePrimitive>> strokes;
  std::vector<std::unique_ptr<FillPrimitive>> groups;
};

// Where LinePiece::Locate found a distance.
struct PieceLocation {
  bool found = false;
  bool interpolated = false;  // between two piece points (or before the first)
  // Interpolated: the point lies between piece points index and index + 1.
  // Otherwise it is piece point index.
  int32_t index = 0;
  IntPoint point;
};

// The working piece of a complex line: the stretch of the line covered by one
// unit (or the part of it that the line holds), following the line's bends.
// The painter fills it while it walks a line and reuses its storage.
class LinePiece {
 public:
  LinePiece();

  // Empties the piece, keeping its storage.
  void Reset() { count = 0; }
  // Appends a point, reusing storage below its current size.
  void AddPoint(int32_t x, int32_t y);
  // Appends a point with the length of the piece segment that ends at it.
  void AddPoint(IntPoint p, double segmentLength);

  // Returns the point at distance x from the start of the unit. A distance
  // before startOffset is extended backwards along the first line segment and
  // counts as found; one beyond the last point gives the last point, not
  // found. Within 1e-6 of a point, that point itself.
  PieceLocation Locate(double x) const;

  int16_t lineStyleIndex = 0;
  const CompiledLineStyle* compiled = nullptr;  // not owned
  double startOffset = 0;                       // distance from the unit's start to the first point
  int32_t count = 0;
  std::vector<IntPoint> points;  // first count in use
  std::vector<double> lengths;   // lengths[i]: from point i to point i + 1
  int32_t prevX = 0, prevY = 0;  // line vertex where the segment holding the first point begins
  double prevLength = 0;         // that whole line segment's length
  int32_t nextX = 0, nextY = 0;  // line vertex where the segment holding the last point ends
  double nextLength = 0;
};

}  // namespace Velmar
