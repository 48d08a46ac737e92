/*
 * Draws a symbol's strokes on a canvas and measures them in symbol units. DrawSymbolStrokes goes
 * through a span in order: a path is first built as canvas figures and then painted with its pen
 * and brush, while a symbol call recurses into the called symbol's strokes. Coordinates pass
 * through MapPoint, which takes pivot, scale, rotation and origin from one SymbolDrawParams, so a
 * nested call only needs a copy with another origin and pivot. StrokeSpanBounds stays apart from
 * this and uses no canvas.
 */
#include "s52/symbol_stroke.h"

#include <algorithm>

#include "s52/canvas.h"
#include "s52/pres_lib.h"

namespace Velmar {
namespace {

// One point of a symbol's coordinates in pixels (float input, so that the
// ellipse centre may fall between two symbol units).
PointF MapPoint(const SymbolDrawParams& p, float x, float y) {
  // Symbol units are hundredths of a millimetre: an offset of 100 units at scale 1 and 0.2 mm per
  // pixel gives 100 * 0.01 / 0.2 = 5 pixels.
  const float fx = (x - float(p.pivot.x)) * p.symbolScale * 0.01f / p.pixelSize;
  const float fy = (y - float(p.pivot.y)) * p.symbolScale * 0.01f / p.pixelSize;
  // The canvas y axis points down, hence the minus on the sine term of y. With sine 1 and cosine 0
  // an offset of (5, 0) lands at (0, -5) from the origin, a quarter turn counter-clockwise on the
  // screen.
  return PointF{fx * p.cosine + p.origin.x + fy * p.sine, fy * p.cosine + p.origin.y - fx * p.sine};
}

PointF MapValue(const SymbolDrawParams& p, const int16_t* v) { return MapPoint(p, float(v[0]), float(v[1])); }

// Returns the lengths of symbol units in pixels, at least half a pixel.
float MapRadius(const SymbolDrawParams& p, float units) {
  return std::max(0.5f, units * 0.01f * p.symbolScale / p.pixelSize);
}

Color TableColour(const ColorTable& table, const std::string& name, uint8_t alpha) {
  const Color* c = table.Find(name);
  // A colour name the table lacks is drawn in black at the requested alpha instead of dropping the
  // stroke.
  return c ? Color(c->r, c->g, c->b, alpha) : Color(0, 0, 0, alpha);
}

void BuildPath(const SymbolDrawParams& p, const SkPath& path) {
  Canvas& canvas = *p.canvas;
  PathCursor cursor(path);
  PathCommand cmd;
  // The cursor hands out a command only with its full operand count, which is what lets the cases
  // index v directly. A truncated command ends the loop, and the figures built before it are still
  // painted.
  while (cursor.Next(cmd)) {
    const int16_t* v = cmd.values.data();
    switch (cmd.letter) {
      case 'M': {
        const PointF q = MapValue(p, v);
        canvas.MoveTo(q.x, q.y);
        break;
      }
      case 'L':
        for (size_t i = 0; i + 1 < cmd.values.size(); i += 2) {
          const PointF q = MapValue(p, v + i);
          canvas.LineTo(q.x, q.y);
        }
        break;
      case 'A': {
        const PointF q = MapValue(p, v);
        const float r = MapRadius(p, float(v[2]));
        canvas.ArcTo(q, r, r, cmd.largeArc != 0, cmd.counterClockwise != 0, 0.0f);
        break;
      }
      case 'C':
        // A curve starts from the current point, so without an open figure it is skipped.
        if (canvas.HasOpenPath()) canvas.BezierTo(MapValue(p, v), MapValue(p, v + 2), MapValue(p, v + 4));
        break;
      case 'Q':
        if (canvas.HasOpenPath()) canvas.QuadraticBezierTo(MapValue(p, v), MapValue(p, v + 2));
        break;
      case 'E': {
        // Only the centre turns with the symbol; the axes stay on the canvas axes.
        const PointF c = MapPoint(p, (float(v[0]) + float(v[2])) / 2, (float(v[1]) + float(v[3])) / 2);
        // Half the box width: 0 to 100 units at scale 1 and 0.2 mm per pixel gives 2.5 pixels. A
        // zero or reversed box falls back to half a pixel.
        const float rx = std::max(0.5f, float(v[2] - v[0]) * 0.5f * 0.01f * p.symbolScale / p.pixelSize);
        const float ry = std::max(0.5f, float(v[3] - v[1]) * 0.5f * 0.01f * p.symbolScale / p.pixelSize);
        // The ellipse is made of two half arcs, left to right and back, because one arc with equal
        // end points does not define a full turn. Both must keep the same direction flag, or the
        // second would retrace the first.
        canvas.MoveTo(c.x - rx, c.y);
        canvas.ArcTo(PointF{c.x + rx, c.y}, rx, ry, false, false, 0.0f);
        canvas.ArcTo(PointF{c.x - rx, c.y}, rx, ry, false, false, 0.0f);
        canvas.CloseFigure();
        break;
      }
      case 'Z': canvas.CloseFigure(); break;
      default: break;
    }
  }
}

void DrawPathStroke(const SymbolDrawParams& p, const SkPath& path) {
  // Leaving before BuildPath matters: a path with neither pen nor brush would otherwise leave
  // figures on the canvas that nothing paints.
  if (path.commands.empty() || (!path.pen && !path.brush)) return;
  BuildPath(p, path);
  Canvas& canvas = *p.canvas;
  if (path.pen) {
    const SkPath::Pen& pen = *path.pen;
    // Pen width counts 0.2 mm steps, so width 3 at scale 1 and 0.2 mm per pixel is 3 pixels.
    canvas.SetStrokeWidth(std::max(0.5f, float(pen.width) * 0.2f * p.symbolScale / p.pixelSize));
    canvas.SetLineCap(LineCapOfPen(pen.cap));
    const Canvas::LineJoin join = LineJoinOfPen(pen.join);
    canvas.SetLineJoin(join);
    if (join == Canvas::kJoinMiter) canvas.SetMiterLimit(10.0f);
    canvas.SetStrokeColor(TableColour(*p.colorTable, pen.colorName, pen.alpha));
  }
  if (path.brush) canvas.SetFillColor(TableColour(*p.colorTable, path.brush->colorName, path.brush->alpha));
  // The early return ensures a pen or a brush, so the last case means brush only.
  canvas.DrawPath(path.pen && path.brush ? Canvas::kShapeFillStroke
                  : path.pen             ? Canvas::kShapeStroke
                                         : Canvas::kShapeFill);
}

}  // namespace

ShortRect StrokeSpanBounds(StrokeSpan strokes, const PresLib* lib) {
  ShortRect box;
  // Tells the first real box from the zero start value. Merging into the zeros would stretch a
  // lone box (10, 10, 20, 20) to (0, 0, 20, 20).
  bool any = false;
  for (size_t i = 0; i < strokes.size(); ++i) {
    const Stroke* s = strokes[i];
    if (!s) continue;
    const ShortRect b = s->PenBounds(lib);
    if (b.IsEmpty()) continue;
    if (!any) {
      box = b;
      any = true;
      continue;
    }
    box.left = std::min(box.left, b.left);
    box.top = std::min(box.top, b.top);
    box.right = std::max(box.right, b.right);
    box.bottom = std::max(box.bottom, b.bottom);
  }
  return box;
}

void TransformSymbolPoints(ShortPoint pivot, const int16_t* values, int32_t n, float* out, PointF origin,
                           float symbolScale, float pixelSize, float sine, float cosine) {
  // Only the placement fields are filled, since MapValue reads neither canvas nor colour table.
  SymbolDrawParams p;
  p.pivot = pivot;
  p.origin = origin;
  p.symbolScale = symbolScale;
  p.pixelSize = pixelSize;
  p.sine = sine;
  p.cosine = cosine;
  for (int32_t i = 0; i < n; ++i) {
    const PointF q = MapValue(p, values + 2 * i);
    out[2 * i] = q.x;
    out[2 * i + 1] = q.y;
  }
}

void DrawSymbolStrokes(const SymbolDrawParams& params, StrokeSpan strokes) {
  if (!params.canvas || !params.colorTable) return;
  for (size_t i = 0; i < strokes.size(); ++i) {
    const Stroke* stroke = strokes[i];
    if (!stroke) continue;
    if (stroke->type == Stroke::kPath) {
      DrawPathStroke(params, static_cast<const SkPath&>(*stroke));
    } else if (stroke->type == Stroke::kSymbolCall) {
      // The library resolved every call at load and left calls that would
      // recurse without end unresolved, so this recursion is bounded.
      const auto& call = static_cast<const SkSC&>(*stroke);
      const Symbol* called = call.Called(params.library);
      if (!called) continue;
      SymbolDrawParams inner = params;
      // The call's position is in the caller's units, so it is mapped with the caller's pivot
      // before the called symbol's pivot replaces it. Scale and rotation carry over in the copy.
      inner.origin = MapPoint(params, float(call.at.x), float(call.at.y));
      inner.pivot = called->pivot;
      DrawSymbolStrokes(inner, called->strokes);
    }
  }
}

}  // namespace Velmar
