#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "s52/color.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"

namespace Velmar {
class Canvas;
class uiEditView;
class uiView;
}  // namespace Velmar

namespace UI {

class TextView;

// The pieces the device forms share: anchors in layout units, the white
// framed buttons and the field painting (the close of the top form comes
// with the title bar).

// Own edge `own` at `fraction` of view `ref` plus `offsetMm`.
Velmar::uiAnchor FormAt(float own, uint32_t ref, float fraction, float offsetMm = 0);
Velmar::uiAnchor FormSize(float mm);

// A label in 0xe8ffffff, text centred.
TextView* MakeFormLabel(uint32_t id, const char16_t* text);
// A button: fill 0xe83b494b, white text and frame, orange hover and press;
// an empty double-click handler swallows double taps.
TextView* MakeFormButton(uint32_t id, const char16_t* text);

// How a form field looks besides its text.
struct FieldLook {
  Velmar::Color fill;   // all zero: none
  Velmar::Color frame;  // stroked while the edit control is elsewhere
  Velmar::Color text;
  Velmar::Color hint;
  float textInsetPx = 5;
};
// Paints an edit view: nothing for an empty frame, the fill, the frame
// unless the root's edit control covers the field, then its text or, while
// empty, the hint, in "Consolas" at the field's size over the root's scale.
void PaintFormField(Velmar::uiEditView* field, Velmar::Canvas* canvas, std::u16string_view hint, const FieldLook& look);

}  // namespace UI
