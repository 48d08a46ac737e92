#pragma once

// What the modal forms of the screens share: their place over the root,
// their frame and title, and the framed "确定" and "取消" buttons. UI thread
// only.

#include <cstdint>
#include <string>

#include "s52/color.h"

namespace Velmar {
class uiForm;
class uiPack;
}  // namespace Velmar

namespace UI {

class TextView;

// Sets the form's id and size and centres it across the root, its middle
// at 45% of the root's height.
void PlaceModalForm(Velmar::uiForm& form, uint32_t id, float widthMm, float heightMm);

// Places the form as PlaceModalForm does, fills its frame under its views
// and gives its inner pack the closable title, whose close button closes
// the top form. Returns the inner pack.
Velmar::uiPack& FrameModalForm(Velmar::uiForm& form, uint32_t id, float widthMm, float heightMm, Velmar::Color fill,
                               std::u16string title);

// A button of the entry forms: white text and frame over the forms' dark
// fill, orange hover and press.
TextView* MakeEntryButton(uint32_t id, const char16_t* text);

// Puts cancel at the form's right edge, gapMm below view aboveId, and ok
// just left of it, both 6 mm high.
void PlaceOkCancel(TextView& ok, TextView& cancel, uint32_t aboveId, float gapMm);

}  // namespace UI
