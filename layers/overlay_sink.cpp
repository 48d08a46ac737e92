/*
 * Carries overlay drawing calls to one of two ends. PainterOverlay forwards them to the symbol
 * painter, the label painter or the canvas, and drops text or plain shapes whose target is null.
 * OverlayRecorder draws nothing: it appends an OverlayCall per call to a list that can be filtered
 * by kind, and measures text with fixed character sizes so that results do not depend on a font.
 * Label style is state in both: SetLabelStyle must come before the Text calls it is meant for.
 */
#include "layers/overlay_sink.h"

#include <algorithm>

#include "layers/chart_ui_services.h"
#include "s52/canvas.h"
#include "s52/label_painter.h"
#include "s52/s52_painter.h"

namespace Velmar {

// PainterOverlay ---------------------------------------------------------------

void PainterOverlay::Symbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) {
  // A negative index stands for no symbol and draws nothing, so callers may pass on a failed
  // lookup.
  if (index >= 0) painter_.DrawSymbol(index, x, y, rotationDeg);
}

void PainterOverlay::Polyline(const IntPoint* points, int32_t count, uint8_t style, float widthPx,
                              const Color& colour) {
  painter_.DrawPolyline(points, count, style, widthPx, colour);
}

void PainterOverlay::PolylineCapJoin(const IntPoint* points, int32_t count, float widthPx, const Color& colour,
                                     uint8_t cap, uint8_t join) {
  painter_.DrawPolylineCapJoin(widthPx, points, count, colour, cap, join);
}

void PainterOverlay::ComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) {
  // As with symbols, a negative line style is skipped; no plain line is drawn in its place.
  if (lineStyleIndex >= 0) painter_.DrawComplexLine(points, count, lineStyleIndex);
}

void PainterOverlay::FillPolygon(const IntPoint* points, int32_t count, const Color& colour) {
  painter_.FillPolygon(points, count, colour);
}

void PainterOverlay::PatternFill(const IntPoint* points, int32_t count, int32_t patternIndex) {
  painter_.PatternFillPolygon(points, count, patternIndex);
}

void PainterOverlay::SetLabelStyle(const OverlayLabelStyle& style) {
  // Without a label painter the style is dropped, which matches Text drawing nothing.
  if (labels_ == nullptr) return;
  labels_->textColor = style.text;
  labels_->haloColor = style.halo;
  labels_->halo = style.haloOn;
  labels_->SetFont(u"", style.points, style.italic, style.bold);
}

void PainterOverlay::Text(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                          int8_t yOffset) {
  if (labels_ != nullptr) labels_->DrawText(x, y, text, hAlign, vAlign, xOffset, yOffset);
}

RectF PainterOverlay::MeasureText(float x, float y, std::u16string_view text) {
  Canvas* c = canvas();
  // Without a canvas the result is an empty default box, not one placed at (x, y).
  return c != nullptr ? c->MeasureText(x, y, text) : RectF{};
}

void PainterOverlay::FillRect(const RectF& rect, const Color& colour) {
  if (Canvas* c = canvas()) {
    c->SetFillColor(colour);
    c->DrawRect(rect, Canvas::kShapeFill);
  }
}

void PainterOverlay::StrokeEllipse(const RectF& box, float widthPx, const Color& colour) {
  if (Canvas* c = canvas()) {
    // Width and colour are canvas state shared with other drawing, so both are set before the
    // stroke instead of relying on earlier values.
    c->SetStrokeWidth(widthPx);
    c->SetStrokeColor(colour);
    c->DrawEllipse(box, Canvas::kShapeStroke);
  }
}

void PainterOverlay::FillEllipse(const RectF& box, const Color& colour) {
  if (Canvas* c = canvas()) {
    c->SetFillColor(colour);
    c->DrawEllipse(box, Canvas::kShapeFill);
  }
}

// Fallback for sinks without a batch operation. OverlayRecorder does not override it, so three
// dots are recorded there as three kEllipseFill calls. A null array or a count below 1 draws
// nothing.
void OverlaySink::FillDots(const IntPoint* centres, int32_t count, float radiusPx, const Color& colour) {
  for (int32_t i = 0; centres != nullptr && i < count; ++i) {
    const float x = float(centres[i].x), y = float(centres[i].y);
    FillEllipse(RectF{x - radiusPx, y - radiusPx, x + radiusPx, y + radiusPx}, colour);
  }
}

// Hands the dots to the canvas in one FillEllipses call, with the colour set once, instead of a
// FillEllipse for each dot.
void PainterOverlay::FillDots(const IntPoint* centres, int32_t count, float radiusPx, const Color& colour) {
  Canvas* c = canvas();
  if (c == nullptr || centres == nullptr || count < 1) return;
  // The member buffer keeps its capacity between calls, so repeated batches seldom allocate. A
  // count below 1 has returned already, which keeps the cast to size_t from wrapping.
  dotBoxes_.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const float x = float(centres[i].x), y = float(centres[i].y);
    // The box is the centre plus and minus the radius: centre (10, 20) with radius 3 gives 7, 17,
    // 13, 23.
    dotBoxes_[size_t(i)] = RectF{x - radiusPx, y - radiusPx, x + radiusPx, y + radiusPx};
  }
  c->SetFillColor(colour);
  c->FillEllipses(dotBoxes_.data(), count);
}

void PainterOverlay::Line(float x0, float y0, float x1, float y1, float widthPx, const Color& colour) {
  if (Canvas* c = canvas()) {
    c->SetStrokeWidth(widthPx);
    c->SetStrokeColor(colour);
    c->DrawLine(x0, y0, x1, y1);
  }
}

void PainterOverlay::StrokePath(const IntPoint* points, int32_t count, bool closed, float widthPx,
                                const Color& colour) {
  Canvas* c = canvas();
  // One point makes no segment. The check also guards the read of points[0] below for an empty
  // list.
  if (c == nullptr || count < 2) return;
  c->SetStrokeWidth(widthPx);
  c->SetStrokeColor(colour);
  c->MoveTo(static_cast<float>(points[0].x), static_cast<float>(points[0].y));
  for (int32_t i = 1; i < count; ++i) c->LineTo(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
  // Closing must come after the last LineTo and before DrawPath, so that the closing edge belongs
  // to the stroked figure.
  if (closed) c->CloseFigure();
  c->DrawPath(Canvas::kShapeStroke);
}

RectF PainterOverlay::MeasureLabel(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                                   int8_t yOffset) {
  return labels_ != nullptr ? labels_->MeasureText(x, y, text, hAlign, vAlign, xOffset, yOffset) : RectF{};
}

void PainterOverlay::StrokeRect(const RectF& rect, float widthPx, const Color& colour) {
  if (Canvas* c = canvas()) {
    c->SetStrokeWidth(widthPx);
    c->SetStrokeColor(colour);
    c->DrawRect(rect, Canvas::kShapeStroke);
  }
}

void PainterOverlay::Cross(float x, float y) { DrawCrossGlyph(canvas(), x, y); }

// OverlayRecorder --------------------------------------------------------------

OverlayCall& OverlayRecorder::Add(OverlayCall::Kind kind, const IntPoint* points, int32_t count) {
  // The reference points into the calls vector and holds until the next Add, which may reallocate
  // it. The recording methods therefore fill in their fields at once and do not keep it.
  OverlayCall& call = calls.emplace_back();
  call.kind = kind;
  // Points are copied, since the caller may reuse its scratch buffer after the call. Null or empty
  // input leaves the list empty, but the call is still recorded.
  if (points != nullptr && count > 0) call.points.assign(points, points + count);
  return call;
}

void OverlayRecorder::Symbol(int32_t index, int32_t x, int32_t y, int32_t rotationDeg) {
  const IntPoint at{x, y};
  OverlayCall& c = Add(OverlayCall::kSymbol, &at, 1);
  // Recorded as given, even when negative, whereas PainterOverlay would skip such a symbol.
  c.index = index;
  c.rotationDeg = rotationDeg;
}

void OverlayRecorder::Polyline(const IntPoint* points, int32_t count, uint8_t style, float widthPx,
                               const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kPolyline, points, count);
  // The pen style shares the index field with symbols and patterns, so read it together with the
  // kind.
  c.index = style;
  c.widthPx = widthPx;
  c.colour = colour;
}

void OverlayRecorder::PolylineCapJoin(const IntPoint* points, int32_t count, float widthPx, const Color& colour,
                                      uint8_t cap, uint8_t join) {
  OverlayCall& c = Add(OverlayCall::kCapJoin, points, count);
  c.widthPx = widthPx;
  c.colour = colour;
  c.cap = cap;
  c.join = join;
}

void OverlayRecorder::ComplexLine(const IntPoint* points, int32_t count, int32_t lineStyleIndex) {
  Add(OverlayCall::kComplexLine, points, count).index = lineStyleIndex;
}

void OverlayRecorder::FillPolygon(const IntPoint* points, int32_t count, const Color& colour) {
  Add(OverlayCall::kFill, points, count).colour = colour;
}

void OverlayRecorder::PatternFill(const IntPoint* points, int32_t count, int32_t patternIndex) {
  Add(OverlayCall::kPattern, points, count).index = patternIndex;
}

void OverlayRecorder::Text(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                           int8_t yOffset) {
  OverlayCall& c = Add(OverlayCall::kText, nullptr, 0);
  c.box = RectF{x, y, x, y};
  // The view may refer to text that is gone by the time the record is read, so the record owns a
  // copy.
  c.text = std::u16string(text);
  c.hAlign = hAlign;
  c.vAlign = vAlign;
  c.xOffset = xOffset;
  c.yOffset = yOffset;
  // A copy of the style in force now; later SetLabelStyle calls do not alter records already made.
  c.label = label_;
}

RectF OverlayRecorder::MeasureText(float x, float y, std::u16string_view text) {
  // Three characters at (10, 20) give 10, 20, 31, 32. Line breaks count as characters here, unlike
  // in MeasureLabel.
  return RectF{x, y, x + 7.0f * static_cast<float>(text.size()), y + 12.0f};
}

// Finds the longest line and the line count, sizes the box from them, then shifts it by the
// offsets and alignments. For "AB", a line break and "C" at (100, 50) with hAlign 1, vAlign 2,
// xOffset 1 and yOffset 0, the box is 14 by 24: left is 100 + 12 - 7 = 105 and top is 50 - 12 =
// 38.
RectF OverlayRecorder::MeasureLabel(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                                    int8_t yOffset) {
  // Counting starts at one line, so empty text measures 0 wide and 12 high.
  size_t longest = 0, lines = 1, run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      ++lines;
      run = 0;
    } else if (text[i] != u'\r') {
      // A carriage return adds no width and does not end the line.
      longest = std::max(longest, ++run);
    }
  }
  const float width = 7.0f * float(longest), height = 12.0f * float(lines);
  // Offsets count the whole box's height, as the label painter counts them.
  float left = x + 0.5f * height * float(xOffset);
  const float top0 = y + height * float(yOffset);
  // hAlign 1 centres the box on x and 2 ends it there; other values start it there.
  if (hAlign == 1) left -= width / 2;
  if (hAlign == 2) left -= width;
  // vAlign 1 puts the bottom edge on the anchor and 2 the middle; other values put the top edge
  // there.
  const float top = vAlign == 1 ? top0 - height : vAlign == 2 ? top0 - height / 2 : top0;
  return RectF{left, top, left + width, top + height};
}

void OverlayRecorder::StrokeRect(const RectF& rect, float widthPx, const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kRectStroke, nullptr, 0);
  c.box = rect;
  c.widthPx = widthPx;
  c.colour = colour;
}

void OverlayRecorder::Cross(float x, float y) { Add(OverlayCall::kCross, nullptr, 0).box = RectF{x, y, x, y}; }

void OverlayRecorder::FillRect(const RectF& rect, const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kRect, nullptr, 0);
  c.box = rect;
  c.colour = colour;
}

void OverlayRecorder::StrokeEllipse(const RectF& box, float widthPx, const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kEllipseStroke, nullptr, 0);
  c.box = box;
  c.widthPx = widthPx;
  c.colour = colour;
}

void OverlayRecorder::FillEllipse(const RectF& box, const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kEllipseFill, nullptr, 0);
  c.box = box;
  c.colour = colour;
}

void OverlayRecorder::Line(float x0, float y0, float x1, float y1, float widthPx, const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kLine, nullptr, 0);
  c.box = RectF{x0, y0, x1, y1};
  c.widthPx = widthPx;
  c.colour = colour;
}

void OverlayRecorder::StrokePath(const IntPoint* points, int32_t count, bool closed, float widthPx,
                                 const Color& colour) {
  OverlayCall& c = Add(OverlayCall::kPath, points, count);
  c.index = closed ? 1 : 0;
  c.widthPx = widthPx;
  c.colour = colour;
}

// The pointers refer into calls, so they become invalid once another call is recorded or the list
// is cleared.
std::vector<const OverlayCall*> OverlayRecorder::Of(OverlayCall::Kind kind) const {
  std::vector<const OverlayCall*> out;
  for (const OverlayCall& c : calls) {
    if (c.kind == kind) out.push_back(&c);
  }
  return out;
}

}  // namespace Velmar
