#pragma once

#include <string>

#include "s52/color.h"
#include "ui/form.h"

namespace Velmar {

class uiEditView;

// A ready-made boxed text field: a form holding a framed background view and
// an edit view inset in it, which paints its text (or the placeholder when
// empty) whenever the edit field does not cover it. Set the public fields
// before the form is shown. UI thread only.
class uiEditViewEx : public uiForm {
 public:
  uiEditViewEx();

  float insetMm = 0.5f;
  Color backgroundColor{255, 255, 255, 255};
  Color frameColor{200, 200, 200, 200};
  Color placeholderColor{128, 128, 128, 200};
  Color textColor{0, 0, 0, 255};
  std::u16string fontFamily = u"Consolas";
  float fontSizeMm = 3.8f;
  std::string placeholder;  // UTF-8

  uiView* frameView() const { return frameView_; }
  uiEditView* editView() const { return editView_; }

  // UTF-8 texts; SetText sets the root's redraw flag.
  void SetText(const std::string& utf8);
  std::string GetText() const;

  // Copies the field's colours and font into the edit view; the form's
  // layout does it too.
  void ApplyStyle();

 private:
  void PaintFrame(uiView* view, Canvas* canvas);
  void PaintEdit(uiView* view, Canvas* canvas);

  uiView* frameView_ = nullptr;
  uiEditView* editView_ = nullptr;
};

}  // namespace Velmar
