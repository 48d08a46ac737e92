#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "s52/color.h"

namespace Velmar {

class Canvas;

// Draws chart text labels on a canvas: a font size in typographic points
// turned into pixels by the display scale, placement against an anchor point
// by the S-52 justification codes and character offsets, an optional halo,
// and boxed text wrapped to a width. A plain record: callers bind the canvas
// and set the colours and the halo directly. Used by one thread at a time.
//
// Placement: hAlign 1 centres the text on the anchor, 2 ends it there, any
// other value starts it there; vAlign 1 ends it at the anchor (bottom), 2
// centres it, any other value starts it there (top). xOffset counts half text
// heights to the right, yOffset text heights downwards.
struct LabelPainter {
  Canvas* canvas = nullptr;   // not owned; none: nothing is drawn or measured
  std::u16string fontFamily;  // empty: the canvas default "Consolas"
  float fontSize = 12;        // points
  bool italic = false;
  bool bold = false;
  Color textColor{0, 0, 0, 255};
  bool halo = false;
  Color haloColor{0, 0, 0, 0};
  float scale = 0.2f;  // display scale: millimetres per screen pixel

  // Binds the canvas and, when it is not null, applies the label font to it.
  void Bind(Canvas* target);

  // Takes a new display scale and re-applies the font, unless the scale is
  // within 1e-6 of the current one or of 0.
  void SetScale(float newScale);
  // Takes the font and applies it, unless nothing changed (sizes within 1e-6).
  void SetFont(std::u16string_view family, float size, bool italic, bool bold);

  // Returns the rectangle the label occupies; (0, 0, 0, 0) without a canvas,
  // for empty text, or when the canvas cannot measure.
  RectF MeasureText(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                    int8_t yOffset) const;
  // Draws one label (lines break only at line breaks in the text).
  void DrawText(float x, float y, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                int8_t yOffset) const;
  // Returns the rectangle of text wrapped to width: exactly width wide. Sets
  // the canvas's box alignment to hAlign and top, and its ellipsis off.
  RectF MeasureTextBox(float x, float y, float width, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                       int8_t yOffset) const;
  // Draws text wrapped to width, its lines aligned inside the box by hAlign.
  void DrawTextBox(float x, float y, float width, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                   int8_t yOffset) const;

  // Returns the canvas font size for the label size: points x 0.351 mm / scale.
  float CanvasFontSize() const { return fontSize * 0.351f / scale; }
};

}  // namespace Velmar
