/*
 * Compiles a linestyle into one repeating unit of stroke and fill primitives, then lays that unit
 * along a polyline. Compile separates straight pen lines from the other strokes, groups the latter
 * and moves the unit to start at 0. GetLineStyle caches the result per index, and WalkComplexLine
 * cuts the visible line into pieces of at most one unit. DrawLinePiece turns unit offsets into
 * points on the piece with Locate. The walk reuses a single LinePiece and the drawing a single
 * scratch buffer, so a piece is valid only during its callback.
 */
#include "s52/complex_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/geodesy.h"
#include "core/planar.h"
#include "core/rounding.h"
#include "s52/canvas.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "s52/symbol_lib.h"
#include "s52/symbol_stroke.h"

namespace Velmar {
namespace {

double SegmentLength(double dx, double dy) {
  return dx == 0 ? std::fabs(dy) : dy == 0 ? std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
}

IntPoint RoundPoint(double x, double y) { return IntPoint{RoundHalfAwayI32(x), RoundHalfAwayI32(y)}; }

// The RGB of a colour name in the table (zeros when missing) with alpha.
Color NamedColour(const ColorTable& table, const std::string& name, uint8_t alpha) {
  const Color* c = table.Find(name);
  return c ? Color(c->r, c->g, c->b, alpha) : Color(0, 0, 0, alpha);
}

// Walks the strokes, symbol calls included, letting each pen (or brush of a
// path without pen) set the colour; the last one wins.
void LastStrokeColour(const StrokeList& strokes, const PresLib& lib, const ColorTable& table, Color& colour) {
  for (const auto& s : strokes) {
    if (!s) continue;
    if (s->type == Stroke::kPath) {
      const auto& path = static_cast<const SkPath&>(*s);
      // A path with both pen and brush takes the pen's colour. A path with neither leaves the
      // colour as it was.
      if (path.pen) {
        colour = NamedColour(table, path.pen->colorName, path.pen->alpha);
      } else if (path.brush) {
        colour = NamedColour(table, path.brush->colorName, path.brush->alpha);
      }
    } else if (s->type == Stroke::kSymbolCall) {
      if (const Symbol* called = static_cast<const SkSC&>(*s).Called(&lib)) {
        LastStrokeColour(called->strokes, lib, table, colour);
      }
    }
  }
}

// True when the path is a pen line along one pixel row of the unit: one M and
// then only L commands, every point at the M point's y. Writes the row's
// distance left of the line.
bool IsStraightPenLine(const S52Painter& painter, const Linestyle& style, const SkPath& path, int32_t& offset) {
  if (!painter.library || !path.pen || path.brush || path.commands.empty()) return false;
  PathCursor cursor(path);
  PathCommand cmd;
  bool first = true;
  float rowY = 0;
  float xy[2];
  while (cursor.Next(cmd)) {
    // Fails both when the first command is not M and when a second M follows, so the path has
    // exactly one run.
    if (first != (cmd.letter == 'M')) return false;
    if (!first && cmd.letter != 'L') return false;
    for (size_t i = 0; i + 1 < cmd.values.size(); i += 2) {
      TransformSymbolPoints(style.pivot, cmd.values.data() + i, 1, xy, PointF{}, painter.symbolScale, painter.pixelSize,
                            0.0f, 1.0f);
      if (first) {
        rowY = xy[1];
      } else if (xy[1] != rowY) {
        // The exact float comparison works because equal y inputs go through the same unrotated
        // transform and give equal results.
        return false;
      }
    }
    first = false;
  }
  // Still being first means that no command was read; a truncated cursor means that the checked
  // points may not be the whole path.
  if (first || cursor.truncated()) return false;
  // Canvas y grows downwards, so a row 3 pixels below the pivot gives the offset -3, to the right
  // of a line running towards larger x.
  offset = -RoundHalfAwayI32(rowY);
  return true;
}

template <typename T>
void SortByExtent(std::vector<std::unique_ptr<T>>& items) {
  // A stable sort keeps the style's own stroke order among primitives with the same extent, and so
  // their drawing order.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a->start != b->start ? a->start < b->start : a->end < b->end;
  });
}

// A drawn stroke that is not a straight pen line, with its measured extent.
struct Span {
  // Borrowed from the Linestyle. The fill groups keep these pointers for later rendering, so the
  // Linestyle must outlive the compiled style.
  const Stroke* stroke;
  int32_t x0, x1;
};

// The extent the unit's primitives cover, widened as they are made.
struct UnitExtent {
  bool have = false;
  int32_t x0 = 0, x1 = 0;
  void Widen(int32_t a, int32_t b) {
    // The first call replaces the zeros instead of merging with them: a first extent of 5..9 stays
    // 5..9 and does not become 0..9.
    x0 = have ? std::min(x0, a) : a;
    x1 = have ? std::max(x1, b) : b;
    have = true;
  }
};

// Makes a stroke primitive of each straight pen line of the style and returns
// the other drawn strokes as spans; raises the reach for both.
std::vector<Span> CompileStraightStrokes(S52Painter& painter, const Linestyle& style, CompiledLineStyle& out,
                                         UnitExtent& unit) {
  const ColorTable* table = painter.colorTable;
  std::vector<Span> spans;
  for (const auto& owned : style.strokes) {
    const Stroke* s = owned.get();
    if (!s || (s->type != Stroke::kPath && s->type != Stroke::kSymbolCall)) continue;
    const Stroke* single[1] = {s};
    const ShortRect b =
        painter.MeasureSymbol(style.pivot, StrokeSpan(std::span<const Stroke* const>(single, 1)), 0.0f, 1.0f);
    const int32_t x0 = b.left, x1 = b.right;
    int32_t offset = 0;
    const bool straight =
        s->type == Stroke::kPath && IsStraightPenLine(painter, style, static_cast<const SkPath&>(*s), offset);
    int32_t strokeReach = std::max(std::abs(int32_t(b.top)), std::abs(int32_t(b.bottom)));
    // A picture is rotated with the line, so its width can point to either side of it and counts
    // towards the reach too.
    if (!straight) strokeReach = std::max(strokeReach, x1 - x0);
    out.reach = std::max(out.reach, strokeReach);
    if (!straight) {
      spans.push_back(Span{s, x0, x1});
      continue;
    }
    const SkPath::Pen& pen = *static_cast<const SkPath&>(*s).pen;
    auto primitive = std::make_unique<StrokePrimitive>();
    primitive->start = x0;
    primitive->end = x1;
    // Without a table the stroke is fully transparent; a name missing from an existing table gives
    // black with the pen's alpha.
    primitive->color = table ? NamedColour(*table, pen.colorName, pen.alpha) : Color(0, 0, 0, 0);
    // Converts the pen width to pixels with a floor of 0.5: width 3 at symbol scale 1 and pixel
    // size 0.3 gives 3 * 0.2 / 0.3 = 2.
    primitive->width = std::max(0.5f, float(pen.width) * 0.2f * painter.symbolScale / painter.pixelSize);
    primitive->cap = pen.cap;
    primitive->join = pen.join;
    primitive->offset = offset;
    unit.Widen(x0, x1);
    out.strokes.push_back(std::move(primitive));
  }
  return spans;
}

// Gathers overlapping spans into fill groups of one colour. One pass per group
// over the spans left: a span passed over is not looked at again, even when
// the group grows to reach it later.
void GroupSpans(const std::vector<Span>& spans, Color colour, CompiledLineStyle& out, UnitExtent& unit) {
  size_t next = 0;
  std::vector<bool> taken(spans.size(), false);
  while (next < spans.size()) {
    if (taken[next]) {
      ++next;
      continue;
    }
    auto group = std::make_unique<FillPrimitive>();
    int32_t g0 = spans[next].x0, g1 = spans[next].x1;
    group->strokes.push_back(spans[next].stroke);
    taken[next] = true;
    for (size_t k = next + 1; k < spans.size(); ++k) {
      // Extents that only touch still join. For spans 0..4, 10..14 and 3..11 in that order, the
      // second is passed over, the third widens the group to 0..11, and 10..14 then forms a group
      // of its own although it now overlaps.
      if (taken[k] || spans[k].x0 > g1 || spans[k].x1 < g0) continue;
      g0 = std::min(g0, spans[k].x0);
      g1 = std::max(g1, spans[k].x1);
      group->strokes.push_back(spans[k].stroke);
      taken[k] = true;
    }
    group->start = g0;
    group->end = g1;
    group->color = colour;
    unit.Widen(g0, g1);
    out.groups.push_back(std::move(group));
    ++next;
  }
}

// Sets the unit length; a unit that starts before the pivot is moved to start
// at 0 and the shift remembered.
void PlaceUnit(UnitExtent unit, CompiledLineStyle& out) {
  out.unitStart = 0;
  // With nothing to draw the unit length stays 0, which makes DrawComplexLine skip the style.
  if (!unit.have) return;
  if (unit.x0 < 0) {
    // A unit wholly before the pivot is extended up to it: -10..-4 becomes -10..0, so the shift
    // and the length are 10 and the last 4 pixels stay blank.
    if (unit.x1 < 0) unit.x1 = 0;
    const int32_t shift = -unit.x0;
    for (auto& s : out.strokes) {
      s->start += shift;
      s->end += shift;
    }
    for (auto& g : out.groups) {
      g->start += shift;
      g->end += shift;
    }
    unit.x1 += shift;
    out.pivotShift = shift;
  }
  // The length runs from 0, not from the first primitive, so a unit covering 3..12 has length 12
  // and keeps a gap of 3 at its start.
  out.unitLength = unit.x1;
}

}  // namespace

// CompiledLineStyle ----------------------------------------------------------------

void CompiledLineStyle::Clear() {
  reach = 0;
  unitStart = 0;
  unitLength = 0;
  pivotShift = 0;
  lineStyle = nullptr;
  strokes.clear();
  groups.clear();
}

void CompiledLineStyle::Compile(S52Painter& painter, const Linestyle& style) {
  Clear();
  lineStyle = &style;
  UnitExtent unit;
  const std::vector<Span> spans = CompileStraightStrokes(painter, style, *this, unit);

  Color groupColour(0, 0, 0, 0);
  if (painter.library && painter.colorTable) {
    // All groups of the style share this one colour. It is used only for the plain line drawn
    // where a picture does not fit the bend.
    LastStrokeColour(style.strokes, *painter.library, *painter.colorTable, groupColour);
  }
  GroupSpans(spans, groupColour, *this, unit);

  SortByExtent(strokes);
  // Must be done before drawing starts, because a group's position in this list becomes part of
  // the key of its cached picture.
  SortByExtent(groups);
  for (auto& g : groups) {
    // One single stroke has to span the whole group; two strokes that meet inside it do not count.
    g->covered = std::any_of(strokes.begin(), strokes.end(),
                             [&](const auto& s) { return s->start <= g->start && s->end >= g->end; });
  }
  // Comes last because it needs the complete extent and shifts the primitives that the steps above
  // have made.
  PlaceUnit(unit, *this);
}

// LinePiece ----------------------------------------------------------------------

LinePiece::LinePiece() {
  points.reserve(10);
  lengths.reserve(9);
}

void LinePiece::AddPoint(int32_t x, int32_t y) {
  // Slots left from an earlier piece are overwritten, so points may be longer than count. Use
  // count, not size(), as the number of valid points.
  if (size_t(count) < points.size()) {
    points[size_t(count)] = IntPoint{x, y};
  } else {
    points.push_back(IntPoint{x, y});
  }
  ++count;
}

void LinePiece::AddPoint(IntPoint p, double segmentLength) {
  AddPoint(p.x, p.y);
  // The first point ends no segment, so its length is dropped; lengths[i] is the distance from
  // points[i] to points[i + 1].
  if (count < 2) return;
  const size_t i = size_t(count) - 2;
  if (i < lengths.size()) {
    lengths[i] = segmentLength;
  } else {
    lengths.push_back(segmentLength);
  }
}

// Finds the point at distance x from the unit's start by adding up segment lengths from
// startOffset. Index is the vertex at or before the point, and interpolated says that the point
// lies beyond that vertex, within the following segment. An x past the end gives the last point
// with found left false.
PieceLocation LinePiece::Locate(double x) const {
  PieceLocation r;
  if (count < 2) {
    if (count == 1) r.point = points[0];
    return r;
  }
  if (x < startOffset) {
    // Backwards along the line segment that holds the first point.
    r.found = true;
    r.interpolated = true;
    const double ex = count == 2 ? nextX : points[1].x, ey = count == 2 ? nextY : points[1].y;
    const double length = count == 2 ? nextLength : prevLength;
    // The fraction is negative here, so the point lies before the first one. With startOffset 4, x
    // 0 and a horizontal segment 100 long, f is -0.04 and the point moves back 4 pixels.
    const double f = length > 0 ? (x - startOffset) / length : 0.0;
    r.point = RoundPoint(points[0].x + f * (ex - prevX), points[0].y + f * (ey - prevY));
    return r;
  }
  double a = startOffset;
  for (int32_t i = 0; i + 1 < count; ++i) {
    a += lengths[size_t(i)];
    // The tolerance lets an x that falls on a vertex return the vertex itself, so that no extra
    // segment is counted for it.
    if (std::fabs(x - a) <= 1e-6) {
      r.found = true;
      r.index = i + 1;
      r.point = points[size_t(i) + 1];
      return r;
    }
    if (x < a) {
      r.found = true;
      r.interpolated = true;
      r.index = i;
      // Directions come from the line's own vertices where the piece's end
      // points lie inside a line segment, so rounding does not bend them.
      const bool lastSegment = i + 2 == count;
      const double sx = i == 0 ? prevX : points[size_t(i)].x, sy = i == 0 ? prevY : points[size_t(i)].y;
      const double ex = lastSegment ? nextX : points[size_t(i) + 1].x;
      const double ey = lastSegment ? nextY : points[size_t(i) + 1].y;
      const double length = lastSegment ? nextLength : i == 0 ? prevLength : lengths[size_t(i)];
      // Divides the distance from points[i] by the length that belongs to the chosen direction.
      // For a piece from (30, 0) to (40, 0) on a segment from (0, 0) to (100, 0), 5 pixels in give
      // f 0.05 and the point (35, 0).
      const double f = length > 0 ? (x - (a - lengths[size_t(i)])) / length : 0.0;
      r.point = RoundPoint(points[size_t(i)].x + f * (ex - sx), points[size_t(i)].y + f * (ey - sy));
      return r;
    }
  }
  r.index = count - 1;
  r.point = points[size_t(count) - 1];
  return r;
}

// The painter's complex lines --------------------------------------------------------

CompiledLineStyle* S52Painter::GetLineStyle(int32_t index) {
  // The cache key has 16 bits, so a larger index would be taken for another style.
  if (index < 0 || index > 0xFFFF) return nullptr;
  const auto it = lineStyles.find(uint16_t(index));
  if (it != lineStyles.end()) return it->second.get();
  if (!library || index >= library->linestyles.size()) return nullptr;
  const Symbol* style = library->linestyles.At(index);
  if (!style) return nullptr;
  auto compiled = std::make_unique<CompiledLineStyle>();
  // Takes pixel sizes and colours from the painter as it is now, so cached styles must be dropped
  // when the scale, the pixel size or the colour table changes.
  compiled->Compile(*this, static_cast<const Linestyle&>(*style));
  // The map owns the object through a unique_ptr, so this pointer stays valid when the map grows.
  CompiledLineStyle* result = compiled.get();
  lineStyles.emplace(uint16_t(index), std::move(compiled));
  return result;
}

void S52Painter::DrawComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) {
  if (!bound || !canvas || !colorTable) return;
  const CompiledLineStyle* style = GetLineStyle(lineStyleIndex);
  if (!style || !style->lineStyle || style->unitLength < 1) return;
  if (!linePiece) linePiece = std::make_unique<LinePiece>();
  // An index above 32767 turns negative here; DrawLineStyleElement masks it back to 16 bits, so
  // 40000 is stored as -25536 and becomes 40000 again in the key.
  linePiece->lineStyleIndex = int16_t(lineStyleIndex);
  // Set before the walk, which resets the piece at once; Reset must therefore leave the style and
  // its index alone.
  linePiece->compiled = style;
  WalkComplexLine(points, count, double(style->unitLength));
}

void S52Painter::DrawComplexLines(const IntPoint* points, const int32_t* sizes, int32_t parts, int32_t lineStyleIndex) {
  if (!points || !sizes) return;
  const IntPoint* part = points;
  for (int32_t i = 0; i < parts; ++i) {
    if (sizes[i] <= 0) continue;
    // Each part is walked by itself, so the pattern starts anew at the part's first vertex.
    DrawComplexLine(part, sizes[i], lineStyleIndex);
    part += sizes[i];
  }
}

void S52Painter::WalkComplexLine(const IntPoint* points, int32_t count, double unit) {
  WalkComplexLine(points, count, unit, [this](const LinePiece& piece) { DrawLinePiece(piece); });
}

void S52Painter::WalkComplexLine(const IntPoint* points, int32_t count, double unit,
                                 const std::function<void(const LinePiece&)>& onPiece) {
  // Written as a negation so that a NaN unit is refused as well. The unit divides the distance and
  // drives the inner loop, so it must be positive.
  if (!points || count < 2 || !(unit >= 1)) return;
  if (!linePiece) linePiece = std::make_unique<LinePiece>();
  LinePiece& piece = *linePiece;
  piece.Reset();
  const auto emit = [&] {
    if (piece.count >= 2 && onPiece) onPiece(piece);
    piece.Reset();
  };

  double t = 0;  // distance walked from the first vertex, hidden stretches included
  for (int32_t i = 0; i + 1 < count; ++i) {
    const bool last = i + 2 == count;
    const IntPoint a = points[i], b = points[i + 1];
    const VisibleSegment v = ClipAndMeasureSegment(a, b, clip);
    if (v.result == 0) {
      // Hidden length still counts, which ties the pattern to the line and not to the clip window:
      // with unit 10 and 23 hidden pixels, the next visible part starts 3 into the unit.
      t += v.length;
      piece.Reset();
      continue;
    }
    // A repeated vertex adds neither distance nor a point, and an open piece carries on across it.
    if (v.length == 0) {
      if (last) emit();
      continue;
    }
    if (v.result == 2 && v.visibleLength <= 1e-6) {
      emit();
      t += v.length;
      continue;
    }
    // A start moved by clipping does not join on to the previous point, so the open piece is
    // closed first.
    if (v.startMoved) emit();

    const double u = t + v.startDistance;
    const double whole = std::floor(u);
    // Position inside the unit, with the fraction kept out of fmod: for u 25.5 and unit 10 the
    // phase is 5 + 0.5, which leaves a rest of 4.5.
    const double phase = std::fmod(whole, unit) + (u - whole);
    double rest = unit - phase;  // what the current unit still needs
    if (piece.count == 0) {
      piece.startOffset = phase;
      piece.AddPoint(v.start.x, v.start.y);
      piece.prevX = a.x;
      piece.prevY = a.y;
      piece.prevLength = v.length;
    }
    const double visible = v.visibleLength;
    double pos = 0;
    for (;;) {
      const double segmentRest = visible - pos;
      // Locate takes the direction of the piece's last segment from this unclipped end vertex, so
      // it must be set before each emit.
      piece.nextX = b.x;
      piece.nextY = b.y;
      piece.nextLength = v.length;
      // The unit and the segment end together. Without the tolerance, rounding could leave a
      // sliver of almost no length as a piece of its own.
      if (std::fabs(rest - segmentRest) <= 1e-6) {
        piece.AddPoint(v.end, rest);
        emit();
        break;
      }
      if (segmentRest < rest) {
        piece.AddPoint(v.end, segmentRest);
        // Otherwise the piece stays open and bends round the vertex into the next segment.
        if (last || v.endMoved) emit();
        break;
      }
      pos += rest;
      // Each cut is computed from the segment's start and not from the previous cut, so rounding
      // errors do not add up. A segment of 25 with unit 10 and rest 4 is cut at 4, 14 and 24.
      const IntPoint q{RoundHalfAwayI32(v.start.x + (double(v.end.x) - v.start.x) * (pos / visible)),
                       RoundHalfAwayI32(v.start.y + (double(v.end.y) - v.start.y) * (pos / visible))};
      piece.AddPoint(q, rest);
      emit();
      piece.startOffset = 0;
      piece.AddPoint(q.x, q.y);
      piece.prevX = a.x;
      piece.prevY = a.y;
      piece.prevLength = v.length;
      rest = unit;
    }
    t += v.length;
  }
  emit();
}

void S52Painter::DrawLinePiece(const LinePiece& piece) {
  if (!bound || !canvas || !piece.compiled || piece.count < 2) return;
  ++stats.linePiecesDrawn;
  const CompiledLineStyle& style = *piece.compiled;

  // Groups are drawn before the strokes, so the straight pen lines lie on top of them.
  for (size_t gi = 0; gi < style.groups.size(); ++gi) {
    const FillPrimitive& g = *style.groups[gi];
    const PieceLocation p1 = piece.Locate(g.start);
    const PieceLocation p2 = piece.Locate(g.end);
    // A group needs both ends: one that runs past the end of the piece is left out, while one that
    // starts before it is placed by extrapolation.
    if (!p1.found || !p2.found) continue;
    const int32_t i1 = p1.index, i2 = p2.index + (p2.interpolated ? 1 : 0);
    if (i1 >= i2) continue;
    const double dx = double(p2.point.x) - p1.point.x, dy = double(p2.point.y) - p1.point.y;
    const double chord = SegmentLength(dx, dy);
    if (!(chord > 0)) continue;
    const double extent = double(g.end) - g.start;
    // The picture is used only if the piece is nearly straight under it. An extent of 40 allows a
    // difference below 8, so a chord of 33 passes and one of 30 does not; short groups get a
    // tolerance of 2.
    if (std::fabs(extent - chord) < std::max(extent / 5, 2.0)) {
      const int32_t rotation = NormalizeRotation(RoundHalfAwayI32(std::atan2(-dy, dx) * kRadToDeg));
      // The picture is placed by the style's pivot, which lies pivotShift into
      // the unit when the unit was moved to start at 0.
      const double along = double(g.start) - style.pivotShift;
      // Steps back along the chord from the group's start to the pivot. With a shift of 10 and a
      // start of 4, along is -6, so the pivot lies 6 pixels further on.
      const int32_t ox = RoundHalfAwayI32(p1.point.x - along * dx / chord);
      const int32_t oy = RoundHalfAwayI32(p1.point.y - along * dy / chord);
      DrawLineStyleElement(style, piece.lineStyleIndex, int32_t(gi), ox, oy, rotation);
    } else if (!g.covered) {
      scratch_.assign(piece.points.begin() + i1, piece.points.begin() + i2 + 1);
      // The copied run begins at the vertex at or before the start and ends at the one at or after
      // the end; both are replaced by the exact located points.
      scratch_.front() = p1.point;
      scratch_.back() = p2.point;
      canvas->SetStrokeWidth(std::max(0.5f, 0.25f * symbolScale / pixelSize));
      canvas->SetStrokeColor(g.color);
      StrokeRun(scratch_.data(), int32_t(scratch_.size()));
    }
  }
  for (const auto& s : style.strokes) DrawPieceStroke(piece, *s);
}

void S52Painter::DrawPieceStroke(const LinePiece& piece, const StrokePrimitive& s) {
  const PieceLocation p1 = piece.Locate(s.start);
  const PieceLocation p2 = piece.Locate(s.end);
  // One located end is enough, unlike for groups: a stroke that runs past the piece is cut at the
  // piece's last point.
  if (!p1.found && !p2.found) return;
  const int32_t i1 = p1.index, i2 = p2.index + (p2.interpolated ? 1 : 0);
  if (i1 >= i2) return;
  scratch_.assign(piece.points.begin() + i1, piece.points.begin() + i2 + 1);
  scratch_.front() = p1.point;
  scratch_.back() = p2.point;

  canvas->SetStrokeWidth(s.width);
  canvas->SetStrokeColor(s.color);
  canvas->SetLineCap(LineCapOfPen(s.cap));
  canvas->SetLineJoin(LineJoinOfPen(s.join));
  if (s.offset == 0) {
    StrokeRun(scratch_.data(), int32_t(scratch_.size()));
  } else {
    offsetPoints_.clear();
    offsetParts_.clear();
    const int32_t n = OffsetPolyline(scratch_.data(), int32_t(scratch_.size()), s.offset, offsetPoints_, offsetParts_);
    std::vector<IntPoint>& shifted = scratch_;
    // The buffer can be reused for the result because OffsetPolyline has already read it and
    // written to the other two buffers.
    shifted.clear();
    for (int32_t i = 0; i < n; ++i)
      shifted.push_back(IntPoint{offsetPoints_[2 * size_t(i)], offsetPoints_[2 * size_t(i) + 1]});
    if (offsetParts_.size() >= 2) {
      size_t first = 0;
      for (const int32_t size : offsetParts_) {
        if (size > 1 && first + size_t(size) <= shifted.size()) StrokeRun(shifted.data() + first, size);
        // Skipped parts still occupy points, so the position moves on for them too.
        first += size_t(std::max(0, size));
      }
    } else if (shifted.size() > 1) {
      StrokeRun(shifted.data(), int32_t(shifted.size()));
    }
  }
  // The plain line for bent groups sets only width and colour, so it relies on cap and join being
  // put back here.
  canvas->SetLineCap(Canvas::kCapFlat);
  canvas->SetLineJoin(Canvas::kJoinRound);
}

const RenderedImageEntry* S52Painter::DrawLineStyleElement(const CompiledLineStyle& style, int32_t lineStyleIndex,
                                                           int32_t groupIndex, int32_t x, int32_t y,
                                                           int32_t rotationDeg) {
  if (!elementCache) elementCache = std::make_unique<RenderedImageCache>(kElementCacheEntries, kElementCacheBounds);
  const int32_t rotation = NormalizeRotation(rotationDeg);
  // Rotation fills the upper 32 bits, the group bits 16 to 31 and the style index the lowest 16.
  // The rotation is normalised first, so equal directions share a picture.
  const uint64_t key = (uint64_t(rotation) << 32) | (uint64_t(uint32_t(lineStyleIndex) & 0xFFFFu) +
                                                     (uint64_t(uint32_t(groupIndex) & 0xFFFFu) << 16));
  std::optional<ShortRect> remembered;
  const RenderedImageEntry* entry = elementCache->Find(key, remembered);
  if (!entry) {
    if (!style.lineStyle || groupIndex < 0 || size_t(groupIndex) >= style.groups.size()) return nullptr;
    const FillPrimitive& group = *style.groups[size_t(groupIndex)];
    const StrokeSpan members(std::span<const Stroke* const>(group.strokes.data(), group.strokes.size()));
    float s = 0.0f, c = 1.0f;
    RotationSinCos(rotation, s, c);
    ShortRect bounds;
    std::shared_ptr<PixelBitmap> bitmap;
    // Bounds remembered by the cache for a key without a picture save measuring the strokes again.
    if (remembered) {
      bounds = *remembered;
      bitmap = RenderSymbolImage(style.lineStyle->pivot, members, bounds, s, c);
    } else {
      bitmap = MeasureAndRenderSymbol(style.lineStyle->pivot, members, s, c, bounds);
    }
    // A failed rendering is not cached, so the next call for this element tries again.
    if (!bitmap) return nullptr;
    entry = elementCache->Insert(key, bounds, std::move(bitmap));
  }
  DrawCachedImage(x, y, entry);
  return entry;
}

}  // namespace Velmar
