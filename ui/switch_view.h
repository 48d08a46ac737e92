#pragma once

#include "s52/color.h"
#include "ui/view.h"

namespace Velmar {

// An on/off switch: a pill with a round knob, 8 x 5 units. It only paints its
// state; the owner flips `on` in its own click handler. UI thread only.
class uiSwitch : public uiView {
 public:
  uiSwitch();

  bool on = false;
  Color onColor{80, 193, 251, 255};
  Color offColor{133, 133, 133, 255};
  Color knobColor{255, 255, 255, 255};

  // Returns the square around the knob for the current frame and state.
  RectF KnobRect() const;
  static void Paint(uiView* view, Canvas* canvas);
};

}  // namespace Velmar
