#pragma once

#include <functional>
#include <string>

#include "s52/color.h"
#include "ui/group.h"

namespace Velmar {

// A horizontal value slider: optional minus and plus step buttons, a track
// with a fill, a round thumb, the range labels, a title and a value bubble.
// Its proportions are in units for a slider 16 units tall and follow its
// height; its painter reads the global display scale. Only drags, moves while
// dragging and clicks on the step buttons change the value. UI thread only.
class uiSliderView : public uiGroup {
 public:
  uiSliderView();

  std::function<void(float)> OnDragEnd;
  std::function<void(float)> OnChanging;
  std::function<void(float)> OnStep;
  float min = 0;
  float max = 100;
  float value = 0;
  float trackStart = 0;  // pack coordinates, written by the painter
  float trackEnd = 100;
  bool showButtons = true;
  float step = 0.5f;
  std::u16string unit;  // after the number in the bubble
  bool dragging = false;
  RectF thumbRect;
  RectF minusRect;
  RectF plusRect;
  bool interactive = true;
  Color backgroundColor;
  Color buttonColor{200, 200, 200, 200};
  Color buttonActiveColor{0, 120, 232, 200};
  Color labelColor{200, 200, 200, 200};
  Color bubbleTextColor{200, 200, 200, 255};
  Color thumbBorderColor{128, 128, 128, 200};
  Color trackColor{128, 128, 128, 200};
  Color fillColor{250, 225, 0, 200};
  bool showBubble = true;
  bool showLabels = true;
  std::u16string title;
  bool integral = false;  // new values are rounded half away from zero
  // Proportions in units.
  float buttonSize = 5;
  float margin = 0.5f;
  float trackHalfHeight = 0.8f;
  float fillHalfHeight = 1.0f;
  float bubbleRadius = 1.5f;
  float thumbRadius = 1.8f;
  float buttonStrokeWidth = 0.5f;
  float thumbStrokeWidth = 0.2f;
  float labelSize = 5;
  float sideInset = 4.5f;
  float bubbleGap = 1.0f;
  float layoutWidth = 0;

  using uiView::SetHeight;
  // Fixes the height (units) and scales the proportions to it (the defaults
  // when the slider is disabled), then lays the root out.
  void SetHeight(float heightMm);
  // Returns the share of the track the value fills: 0 for an empty range.
  float FillFraction() const;

  static void Paint(uiView* view, Canvas* canvas);

 private:
  void SetValueFromPointer(float hostX);
  float Rounded(float v) const;
  void PaintButtons(Canvas* canvas, float yc, float g);
  void PaintLabels(Canvas* canvas, float yc, float g);
  void PaintBubble(Canvas* canvas, float thumbX, float yc, float g);
  bool PointerOver(const RectF& r) const;
  void OnStepClick(float x, float y);
  void OnDragPhase(unsigned phase, const uiDragData& data);
};

}  // namespace Velmar
