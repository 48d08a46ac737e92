#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "s52/color.h"
#include "ui/view.h"

namespace Velmar {

class uiEditField;
class uiRoot;

// A text-input view. Its owner paints it; while the user edits it, the
// root's edit field (uiEditField) lies over its rectangle with its font,
// colours and options, and every change of the field's text flows back into
// the view. A click begins editing unless the view is read-only. UI thread
// only.
class uiEditView : public uiView {
 public:
  uiEditView();
  // Detaches and hides a field still editing the view.
  ~uiEditView() override;

  Color backgroundColor{255, 255, 255, 255};
  Color textColor{0, 0, 0, 255};
  std::u16string fontFamily = u"Consolas";
  float fontSizeMm = 3.8f;
  bool readOnly = false;
  bool digitsOnly = false;
  bool password = false;
  bool multiLine = false;
  bool verticalScrollBar = false;  // multi-line only
  int32_t textLimit = 0;           // UTF-16 units; 0 none
  int32_t selectionOnBegin = -1;   // -1 selects all, n >= 0 puts the caret at n
  std::function<void(uiEditView*)> OnBeginEdit;
  std::function<void(uiEditView*)> OnEndEdit;
  std::function<void(uiEditView*)> OnEnter;
  std::function<void(uiEditView*)> OnTextChanged;
  std::function<void(uiEditView*)> OnKillFocus;
  std::u16string text;
  std::u16string textAtBegin;  // the text as editing began
  bool rightAligned = false;

  // Lays the root's field over the view and gives it the keyboard. Another
  // view's editing ends first (as on a lost focus). Nothing without a root
  // that a host window shows.
  void BeginEdit();
  // Sets the text; while the view is edited the field takes it and the view
  // follows through the field's change report. Nothing for the same text.
  void SetText(const std::u16string& newText);
  // True while the root's field edits this view.
  bool IsEditing() const;
  // The field's pixel height for this view's font under the root scale and
  // the host's display scale, rounded half away from zero.
  int32_t FieldFontHeight() const;
  // Places the field over the view's rectangle (window pixels).
  void PlaceField(uiEditField& field) const;
};

// The edit map: the root's one field. With create, a field of the other
// kind (single or multi-line) is replaced by a new one; without, the
// current field whatever its kind, or null. Null without a host window.
uiEditField* GetNativeEdit(uiRoot* root, bool create, bool multiLine);
// Destroys the root's field, when there is one (the window is going).
void DestroyNativeEdit(uiRoot* root);

}  // namespace Velmar
