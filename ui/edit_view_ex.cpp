/*
 * Builds a form from a frame view that fills it and an edit view anchored inside by the inset. The
 * form holds the style and copies it into the edit view at construction and at each layout, while
 * text passes through in narrow form and is converted on the way in and out. Idle text or a
 * placeholder is painted here; during editing the root's field does the drawing.
 */
#include "ui/edit_view_ex.h"

#include "core/engine_state.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/edit_view.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace Velmar {

uiEditViewEx::uiEditViewEx() {
  frameView_ = new uiView();
  FillParent(frameView_);
  // The inner views go with the form, so they may keep it.
  frameView_->OnDraw = [this](uiView* view, Canvas* canvas) { PaintFrame(view, canvas); };
  innerPack().AddView(frameView_);

  editView_ = new uiEditView();
  AnchorInside(frameView_, editView_, insetMm, insetMm, insetMm, insetMm);
  editView_->OnDraw = [this](uiView* view, Canvas* canvas) { PaintEdit(view, canvas); };
  innerPack().AddView(editView_);
  ApplyStyle();

  // The inset may change before the form is shown: anchor again at layout.
  OnLayout = [](uiView* view) {
    auto* field = static_cast<uiEditViewEx*>(view);
    AnchorInside(field->frameView_, field->editView_, field->insetMm, field->insetMm, field->insetMm, field->insetMm);
    field->ApplyStyle();
    uiForm::LayoutInner(view);
  };
}

// BeginEdit reads these copies, so a style changed on the form reaches the field only after a
// layout has run and editing begins again.
void uiEditViewEx::ApplyStyle() {
  editView_->backgroundColor = backgroundColor;
  editView_->textColor = textColor;
  editView_->fontFamily = fontFamily;
  editView_->fontSizeMm = fontSizeMm;
}

void uiEditViewEx::SetText(const std::string& utf8) {
  if (!editView_) return;
  editView_->SetText(ToWide(utf8));
  if (uiRoot* host = root()) host->redraw = true;
}

std::string uiEditViewEx::GetText() const { return editView_ ? ToNarrow(editView_->text) : std::string(); }

void uiEditViewEx::PaintFrame(uiView* view, Canvas* canvas) {
  DrawViewFrame(canvas, view, backgroundColor, Color{}, 0);
  canvas->SetStrokeColor(frameColor);
  // Dividing by the root scale turns the width into toolkit units: at a scale of 0.2, 0.4 becomes
  // 2.
  canvas->SetStrokeWidth(0.4f / view->RootScale());
  canvas->DrawRect(view->frame, Canvas::kShapeStroke);
}

void uiEditViewEx::PaintEdit(uiView* view, Canvas* canvas) {
  auto* edit = static_cast<uiEditView*>(view);
  // The field lies over this rectangle and draws the text itself, so neither text nor placeholder
  // is painted beneath it.
  if (edit->IsEditing()) return;
  canvas->SetFont(edit->fontFamily, edit->fontSizeMm / DisplayScale(), false, false);
  const RectF& f = edit->frame;
  if (!edit->text.empty()) {
    // A password stays hidden when the field is not over it, too.
    const std::u16string shown = edit->password ? std::u16string(edit->text.size(), u'\u25CF') : edit->text;
    canvas->SetTextColor(textColor);
    canvas->SetTextAlign(Canvas::kAlignLeft);
    canvas->SetTextVAlign(Canvas::kAlignTop);
    canvas->SetTextEllipsis(!edit->multiLine);
    canvas->DrawTextInRect(f.left, f.top, f.right - f.left, f.bottom - f.top, shown);
    return;
  }
  if (placeholder.empty()) return;
  canvas->SetTextColor(placeholderColor);
  DrawAlignedText(canvas, ToWide(placeholder), f, 0, 2, false);
}

}  // namespace Velmar
