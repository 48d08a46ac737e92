#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class Canvas;
class S52Painter;
struct LabelPainter;

// The look of the labels an overlay layer writes: colours, halo and font.
struct OverlayLabelStyle {
  Color text{0, 0, 0, 255};
  Color halo{0, 0, 0, 0};
  bool haloOn = false;
  float points = 10;  // font size, points
  bool bold = false;
  bool italic = false;
};

// Where the route, mark, notice and correction layers send what they draw.
// The layers draw through a painter and a label style (PainterOverlay); an
// OverlayRecorder keeps every call for checking. Geometry is in screen pixels.
class OverlaySink {
 public:
  virtual ~OverlaySink() = default;

  // Presentation-library graphics.
  virtual void Symbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) = 0;
  // Style 0 solid, 1 dashed, else dotted.
  virtual void Polyline(const IntPoint* points, int32_t count, uint8_t style, float widthPx, const Color& colour) = 0;
  virtual void PolylineCapJoin(const IntPoint* points, int32_t count, float widthPx, const Color& colour, uint8_t cap,
                               uint8_t join) = 0;
  virtual void ComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) = 0;
  virtual void FillPolygon(const IntPoint* points, int32_t count, const Color& colour) = 0;
  virtual void PatternFill(const IntPoint* points, int32_t count, int32_t patternIndex) = 0;

  // Labels: the style holds until the next SetLabelStyle.
  virtual void SetLabelStyle(const OverlayLabelStyle& style) = 0;
  // Alignments and offsets as LabelPainter::DrawText takes them.
  virtual void Text(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                    int8_t yOffset) = 0;
  // The box of the text drawn with the canvas's own text format at (x, y).
  virtual RectF MeasureText(float x, float y, std::u16string_view text) = 0;
  // The box Text would cover with the current label style, alignments and
  // offsets.
  virtual RectF MeasureLabel(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                             int8_t yOffset) = 0;

  // Plain canvas shapes.
  virtual void FillRect(const RectF& rect, const Color& colour) = 0;
  virtual void StrokeEllipse(const RectF& box, float widthPx, const Color& colour) = 0;
  virtual void FillEllipse(const RectF& box, const Color& colour) = 0;
  // Fills dots of one radius and colour about the pixel centres; by default
  // one FillEllipse each, on a canvas as one path.
  virtual void FillDots(const IntPoint* centres, int32_t count, float radiusPx, const Color& colour);
  virtual void Line(float x0, float y0, float x1, float y1, float widthPx, const Color& colour) = 0;
  // Strokes the path through the points, closing the figure when asked.
  virtual void StrokePath(const IntPoint* points, int32_t count, bool closed, float widthPx, const Color& colour) = 0;
  virtual void StrokeRect(const RectF& rect, float widthPx, const Color& colour) = 0;
  // The UI toolkit's X glyph centred on (x, y) (DrawCrossGlyph).
  virtual void Cross(float x, float y) = 0;
};

// Draws through a painter bound to the canvas, a label painter (may be null:
// no text) and the canvas itself (plain shapes; may be null: none).
// REQUIRES: all three outlive this and stay bound while it is used.
class PainterOverlay : public OverlaySink {
 public:
  PainterOverlay(S52Painter& painter, LabelPainter* labels, Canvas* canvas)
      : painter_(painter), labels_(labels), canvas_(canvas) {}

  void Symbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) override;
  void Polyline(const IntPoint* points, int32_t count, uint8_t style, float widthPx, const Color& colour) override;
  void PolylineCapJoin(const IntPoint* points, int32_t count, float widthPx, const Color& colour, uint8_t cap,
                       uint8_t join) override;
  void ComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) override;
  void FillPolygon(const IntPoint* points, int32_t count, const Color& colour) override;
  void PatternFill(const IntPoint* points, int32_t count, int32_t patternIndex) override;
  void SetLabelStyle(const OverlayLabelStyle& style) override;
  void Text(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
            int8_t yOffset) override;
  RectF MeasureText(float x, float y, std::u16string_view text) override;
  RectF MeasureLabel(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                     int8_t yOffset) override;
  void FillRect(const RectF& rect, const Color& colour) override;
  void StrokeEllipse(const RectF& box, float widthPx, const Color& colour) override;
  void FillEllipse(const RectF& box, const Color& colour) override;
  void FillDots(const IntPoint* centres, int32_t count, float radiusPx, const Color& colour) override;
  void Line(float x0, float y0, float x1, float y1, float widthPx, const Color& colour) override;
  void StrokePath(const IntPoint* points, int32_t count, bool closed, float widthPx, const Color& colour) override;
  void StrokeRect(const RectF& rect, float widthPx, const Color& colour) override;
  void Cross(float x, float y) override;

 private:
  Canvas* canvas() const { return canvas_; }

  S52Painter& painter_;
  LabelPainter* labels_;
  Canvas* canvas_;
  std::vector<RectF> dotBoxes_;  // FillDots' scratch
};

// One recorded call: what was drawn, with its points, colour and text.
struct OverlayCall {
  enum Kind : uint8_t {
    kSymbol,
    kPolyline,
    kCapJoin,
    kComplexLine,
    kFill,
    kPattern,
    kText,
    kRect,
    kEllipseStroke,
    kEllipseFill,
    kLine,
    kPath,
    kRectStroke,
    kCross
  };
  Kind kind = kSymbol;
  int32_t index = -1;  // symbol, line style or pattern; the pen style of a polyline; 1 for a closed path
  int32_t rotationDeg = 0;
  std::vector<IntPoint> points;
  RectF box{};  // rectangles and ellipses; (x, y, x, y) of a text's anchor
  float widthPx = 0;
  Color colour;
  uint8_t cap = 0, join = 0;
  std::u16string text;
  int hAlign = 0, vAlign = 0;
  int8_t xOffset = 0, yOffset = 0;
  OverlayLabelStyle label;  // the label style a text was drawn with
};

// Keeps every call in order. MeasureText gives 7 pixels a character across and
// 12 down from (x, y); MeasureLabel the same per line (the longest line's
// width, 12 a line) placed by the alignments and offsets as a label painter
// places it (offsets in heights of the whole box).
class OverlayRecorder : public OverlaySink {
 public:
  void Symbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) override;
  void Polyline(const IntPoint* points, int32_t count, uint8_t style, float widthPx, const Color& colour) override;
  void PolylineCapJoin(const IntPoint* points, int32_t count, float widthPx, const Color& colour, uint8_t cap,
                       uint8_t join) override;
  void ComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) override;
  void FillPolygon(const IntPoint* points, int32_t count, const Color& colour) override;
  void PatternFill(const IntPoint* points, int32_t count, int32_t patternIndex) override;
  void SetLabelStyle(const OverlayLabelStyle& style) override { label_ = style; }
  void Text(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
            int8_t yOffset) override;
  RectF MeasureText(float x, float y, std::u16string_view text) override;
  RectF MeasureLabel(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                     int8_t yOffset) override;
  void FillRect(const RectF& rect, const Color& colour) override;
  void StrokeEllipse(const RectF& box, float widthPx, const Color& colour) override;
  void FillEllipse(const RectF& box, const Color& colour) override;
  void Line(float x0, float y0, float x1, float y1, float widthPx, const Color& colour) override;
  void StrokePath(const IntPoint* points, int32_t count, bool closed, float widthPx, const Color& colour) override;
  void StrokeRect(const RectF& rect, float widthPx, const Color& colour) override;
  void Cross(float x, float y) override;

  // The calls of one kind, in order.
  std::vector<const OverlayCall*> Of(OverlayCall::Kind kind) const;

  std::vector<OverlayCall> calls;

 private:
  OverlayCall& Add(OverlayCall::Kind kind, const IntPoint* points, int32_t count);
  OverlayLabelStyle label_;
};

}  // namespace Velmar
