#pragma once

#include <cstdint>
#include <string>

#include "s52/color.h"
#include "ui/text_source.h"
#include "ui/view.h"

namespace Velmar {

// A view that paints one text over an optional background shape, with hover
// and pressed backgrounds and a border. Lengths are in units of the root's
// scale. UI thread only.
class uiTextView : public uiView {
 public:
  uiTextView();

  uiTextSource text;
  Color backgroundColor;  // all zero: none
  Color textColor{0, 0, 255, 255};
  Color borderColor;
  float borderWidth = 0.3f;  // units
  std::u16string fontFamily;
  float textSize = 0.5f;  // a share of the frame's height, or units
  bool textSizeInUnits = false;
  bool italic = false;
  bool bold = false;
  int32_t shape = 0;           // 0 rectangle, 1 rounded, 2 ellipse, 3 the largest centred circle
  float cornerRadiusX = 1.0f;  // units
  float cornerRadiusY = 1.0f;
  int32_t hAlign = 1;     // 0 left, 1 centre, 2 right
  int32_t vAlign = 2;     // 0 top, 1 bottom, 2 centre
  float textOffsetX = 0;  // units
  float textOffsetY = 0;
  Color hoverColor;
  Color pressedColor;
  bool boxed = false;  // wrap in the frame with an ellipsis instead of one measured line

  // Returns the rectangle the shape takes in the current frame.
  RectF ShapeRect() const;
  static void Paint(uiView* view, Canvas* canvas);

 private:
  void FillOrStroke(Canvas* canvas, const RectF& r, int32_t mode) const;
};

}  // namespace Velmar
