#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

class ColorTable;
class InstTX;
struct LabelDeclutter;
struct LabelPainter;

// How one chart label looks.
struct LabelStyle {
  float sizePt = 10;  // points
  bool bold = false;
  bool italic = false;
  Color textColor;
  bool halo = false;
  Color haloColor;
};

// What the chart label drawing asks of a label painter: a style, and the
// measuring and drawing of a text against its anchor by the S-52
// justification codes and offsets, on one line or wrapped in a box.
// LabelPainterTarget forwards to a LabelPainter (Pango); tests give a fake.
class LabelTarget {
 public:
  virtual ~LabelTarget() = default;
  virtual void SetStyle(const LabelStyle& style) = 0;
  // Returns the rectangle the label covers; boxWidthPx > 0 wraps it in a box
  // of that width.
  virtual RectF Measure(float x, float y, float boxWidthPx, std::u16string_view text, int hAlign, int vAlign,
                        int8_t xOffset, int8_t yOffset) = 0;
  virtual void Draw(float x, float y, float boxWidthPx, std::u16string_view text, int hAlign, int vAlign,
                    int8_t xOffset, int8_t yOffset) = 0;
};

// A LabelTarget over a label painter, which the caller binds to its canvas.
class LabelPainterTarget : public LabelTarget {
 public:
  explicit LabelPainterTarget(LabelPainter& painter) : painter_(painter) {}
  void SetStyle(const LabelStyle& style) override;
  RectF Measure(float x, float y, float boxWidthPx, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
                int8_t yOffset) override;
  void Draw(float x, float y, float boxWidthPx, std::u16string_view text, int hAlign, int vAlign, int8_t xOffset,
            int8_t yOffset) override;

 private:
  LabelPainter& painter_;
};

// Returns the style of a TX or TE: body size x fontScale (at least 1 point),
// bold for style 1 or 3, italic for 2 or 3, the text and halo colours of the
// table (transparent for an index outside it or without a table).
LabelStyle TextInstructionStyle(const InstTX& tx, float fontScale, const ColorTable* colours);

// Returns the box width in pixels a label wraps in: boxWidthMm / pixelSizeMm
// when the instruction asks for wrapping and the text is longer than 8
// UTF-16 units, else 0 (one line).
float LabelBoxWidthPx(const InstTX& tx, std::u16string_view text, float boxWidthMm, float pixelSizeMm);

// Returns the de-clutter key of a text: XXH32 (seed 0) of its UTF-8 bytes, 0
// for an empty text.
int32_t LabelKey(std::string_view utf8);

// Places and draws one label against the occupied rectangles: skipped when
// the same text (key) is registered within twice the text height; else tried
// at its position, one text height lower and one higher, and drawn at the
// first that meets renderRect and overlaps nothing registered, which is then
// registered. Returns whether it was drawn.
bool DrawLabelDecluttered(LabelTarget& target, LabelDeclutter& declutter, const RectI& renderRect, float x, float y,
                          float boxWidthPx, std::u16string_view text, int32_t key, const InstTX& tx);

}  // namespace Velmar
