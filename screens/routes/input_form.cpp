/*
 * Runs a one-line entry dialog whose caller decides what is valid. The constructor builds the
 * views, and Accept copies the field's text, checks it and closes the form only when nothing
 * objects. Two failures are kept apart: errorShown marks a failed number check and tints the
 * field, while fieldNormal turns false after a refusal by onAccept and changes the frame. Editing
 * clears both, the first through OnTextChanged and the second in PaintField.
 */
#include "screens/routes/input_form.h"

#include <initializer_list>
#include <string>

#include "core/text_util.h"
#include "s52/canvas.h"
#include "screens/routes/modal_form_parts.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr float kFieldFontMm = 3.5f;
constexpr float kTextInsetPx = 5;
constexpr uint32_t kBackgroundWord = 0xe83b494b;
constexpr uint32_t kErrorTintWord = 0x80000080;
constexpr uint32_t kLabelWord = 0xffc8c8c8;
constexpr uint32_t kFieldWord = 0xff505050;
constexpr uint32_t kTextWord = 0xe8ffffff;
constexpr uint32_t kRejectedFrameWord = 0xff0000e6;
constexpr uint32_t kPlaceholderWord = 0xc8808080;
constexpr uint32_t kErrorTextWord = 0xff0000ff;
constexpr uint32_t kMaskWord = 0x50000000;

}  // namespace

InputForm::InputForm() {
  PlaceModalForm(*this, kFormId, 67, 32);
  Velmar::uiPack& inner = innerPack();
  inner.rootGroup().OnDraw = [this](uiView* group, Canvas* c) {
    Velmar::DrawViewFrame(c, group, ColorFromWord(kBackgroundWord), Velmar::Color(), 0);
    // The field paints only frame and text, so the tint shows through.
    if (errorShown && edit) Velmar::DrawViewFrame(c, edit, ColorFromWord(kErrorTintWord), Velmar::Color(), 0);
  };
  title = UI::AddClosableTitle(inner, u"", [](FormTitle* bar) { CloseTopFormOf(bar); });

  label = new TextView();
  label->id = kLabelId;
  label->text = u" ";
  label->textColor = ColorFromWord(kLabelWord);
  label->SetAnchor(0, MmAt(0, RootEdge(0)));
  label->SetAnchor(1, MmAt(1, RootEdge(0.4f)));
  label->SetAnchor(2, MmAt(0, uiEdgeRef::Of(FormTitle::kDefaultId, 1), 4));
  label->SetAnchor(3, MmSize(6));

  edit = new Velmar::uiEditView();
  edit->id = kFieldId;
  edit->backgroundColor = ColorFromWord(kFieldWord);
  edit->textColor = ColorFromWord(kTextWord);
  edit->fontSizeMm = kFieldFontMm;
  edit->SetAnchor(0, MmAt(0, uiEdgeRef::Of(kLabelId, 1)));
  edit->SetAnchor(1, MmAt(1, RootEdge(1), -5.5f));
  edit->SetAnchor(2, MmAt(0.5f, uiEdgeRef::Of(kLabelId, 0.5f)));
  edit->SetAnchor(3, MmSize(6));
  edit->OnDraw = [this](uiView*, Canvas* c) { PaintField(c); };
  edit->OnTextChanged = [this](Velmar::uiEditView*) {
    errorShown = false;
    if (errorLabel) errorLabel->text.clear();
  };

  errorLabel = new TextView();
  errorLabel->id = kErrorId;
  errorLabel->text = u" ";
  errorLabel->textColor = ColorFromWord(kErrorTextWord);
  errorLabel->hAlign = 0;
  errorLabel->SetAnchor(0, MmAt(0, uiEdgeRef::Of(kFieldId, 0)));
  errorLabel->SetAnchor(1, MmAt(1, uiEdgeRef::Of(kFieldId, 1)));
  errorLabel->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kFieldId, 1)));
  errorLabel->SetAnchor(3, MmSize(4));

  TextView* cancel = MakeEntryButton(kCancelId, u"取消");
  TextView* ok = MakeEntryButton(kOkId, u"确定");
  // The gap equals the error line's height: the line takes the 4 mm below the field, and the
  // buttons start where it ends.
  PlaceOkCancel(*ok, *cancel, kFieldId, 4);
  cancel->OnClick = [](uiView* v, float, float) { CloseTopFormOf(v); };
  ok->OnClick = [this](uiView*, float, float) { Accept(); };
  for (TextView* b : {cancel, ok}) b->OnLongPress = Velmar::NoOperation<float, float>;
  ok->OnDoubleClick = Velmar::NoOperation<float, float>;
  // A refused view belongs to nobody, so it is deleted and its member set to null; later uses of
  // edit and errorLabel test for that.
  if (!inner.AddView(label)) {
    delete label;
    label = nullptr;
  }
  if (!inner.AddView(edit)) {
    delete edit;
    edit = nullptr;
  }
  if (!inner.AddView(errorLabel)) {
    delete errorLabel;
    errorLabel = nullptr;
  }
  for (uiView* v : std::initializer_list<uiView*>{cancel, ok}) {
    if (!inner.AddView(v)) delete v;
  }
}

InputForm::~InputForm() = default;

// More than a paint: it also resets fieldNormal during editing and fills in an empty placeholder,
// which then stays. Since fieldNormal is reset here and not in OnTextChanged, the SetText call in
// Accept cannot undo the refused state.
void InputForm::PaintField(Canvas* canvas) {
  if (!edit || !canvas) return;
  const Velmar::RectF& f = edit->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  if (edit->IsEditing()) {
    // The native control covers the field while the user types.
    fieldNormal = true;
  } else {
    canvas->SetStrokeColor(ColorFromWord(fieldNormal ? kTextWord : kRejectedFrameWord));
    canvas->DrawRect(f, 1);
  }
  const float scale = edit->root() ? edit->root()->scale : Velmar::kUiDefaultScale;
  canvas->SetFont(u"Consolas", edit->fontSizeMm / scale, false, false);
  const bool empty = edit->text.empty();
  if (empty && placeholder.empty()) placeholder = u"请输入...";
  canvas->SetTextColor(ColorFromWord(empty ? kPlaceholderWord : kTextWord));
  Velmar::DrawAlignedText(canvas, empty ? placeholder : edit->text,
                          Velmar::RectF{f.left + kTextInsetPx, f.top, f.right, f.bottom}, 0, 2, false);
}

void InputForm::Accept() {
  // Stored before the checks, so text holds the last attempt even when it was turned down.
  text = edit ? edit->text : u"";
  errorShown = false;
  // This check comes first, so with numericOnly set onAccept sees only text that passed it. On
  // failure the field keeps what was typed, for the user to correct: "abc" stays in place under
  // the tint.
  if (numericOnly && !Velmar::IsNumericText(text)) {
    errorShown = true;
    if (errorLabel) errorLabel->text = u"*输入格式不正确";
    if (Velmar::uiRoot* root = this->root()) root->redraw = true;
    return;
  }
  // A refusal, unlike a failed number check, empties the field. If 500 passes as a number but the
  // caller's range ends at 100, the field is cleared, its frame changes, and the error line shows
  // refusal after an asterisk.
  if (onAccept && !onAccept(text)) {
    if (edit) edit->SetText(u"");
    fieldNormal = false;
    // After the emptying, which clears the error line as any edit does.
    if (errorLabel && !refusal.empty()) errorLabel->text = u"*" + refusal;
    if (Velmar::uiRoot* root = this->root()) root->redraw = true;
    return;
  }
  CloseTopFormOf(this);
}

bool InputForm::Open(Velmar::uiRoot& root, InputForm* form) {
  // Since the form is taken over in either case, a caller that gets false must not use its pointer
  // again.
  if (!form) return false;
  if (root.OpenForm(form, ColorFromWord(kMaskWord), false)) return true;
  // A refused form was never added, so nothing else owns it.
  delete form;
  return false;
}

}  // namespace UI
