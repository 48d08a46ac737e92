/*
 * Builds a row of up to three child views and supplies their paint callbacks, which read the row's
 * texts at each paint. The children are numbered from the row's id and anchored to one another by
 * those numbers, so the id must be set before BuildChildren. An editable value works differently:
 * the edit view takes a copy of the text once, and later edits go out through OnValueChanged while
 * the value field stays as it was. The callbacks hold a pointer to the row, so it must outlive
 * them.
 */
#include "ui/label_text.h"

#include "core/engine_state.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

constexpr Color kFieldBack = UI::ColorFromWord(0xFF505050);
constexpr Color kFieldText = UI::ColorFromWord(0xE8FFFFFF);
constexpr Color kPlaceholder = UI::ColorFromWord(0xC8808080);
constexpr float kValueHeightMm = 6;
constexpr float kStaticValueFontMm = kValueHeightMm * 0.72f;
constexpr float kFieldFontMm = 3.5f;
constexpr int32_t kFieldLimit = 20;

// Ties the point own of a view (0 near edge, 0.5 middle, 1 far edge) to a fraction of the view
// ref, plus an offset. At(1, id, 0.4f) puts the far edge 40 percent across the row.
uiAnchor At(float own, uint32_t ref, float fraction, float offsetMm = 0) {
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, own, uiEdgeRef::Of(ref, fraction), uiLength{1, offsetMm});
  return a;
}

// Draws one line with its ink starting at x, centred in the frame's height.
void DrawLeft(Canvas* c, std::u16string_view text, const RectF& f, float x) {
  // Ink from 2 to 12 in a frame 30 high from 0 gives y = 0 - 2 + 10 = 8, so the ink runs from 10
  // to 20.
  const RectF m = c->MeasureText(0, 0, text);
  c->DrawText(x - m.left, f.top - m.top + ((f.bottom - f.top) - (m.bottom - m.top)) / 2, text);
}

}  // namespace

LabelText::LabelText(bool readOnlyValue) : readOnly(readOnlyValue) {}

uiView* LabelText::MakeLabel() {
  auto* v = new uiView();
  v->id = id + 1;
  v->SetLeftAnchor(At(0, id, 0, 2));
  v->SetRightAnchor(At(1, id, 0.4f));
  v->SetTopAnchor(At(0, id, 0));
  v->SetBottomAnchor(At(1, id, 1));
  v->OnDraw = [this](uiView* view, Canvas* c) {
    const RectF& f = view->frame;
    if (label.empty() || labelAlign < 0 || labelAlign > 2 || f.right <= f.left) return;
    c->SetFont(u"Consolas", (f.bottom - f.top) / 2, false, false);
    c->SetTextColor(UI::SchemeColorOf(UI::SchemeColor::kSecondaryText));
    DrawAlignedText(c, label, f, labelAlign, 2, false);
  };
  return v;
}

uiView* LabelText::MakeValue() {
  uiView* v = nullptr;
  if (readOnly) {
    v = new uiView();
    v->OnDraw = [this](uiView* view, Canvas* c) {
      const RectF& f = view->frame;
      if (value.empty() || f.right <= f.left) return;
      c->SetFont(u"Consolas", kStaticValueFontMm / DisplayScale(), false, false);
      c->SetTextColor(UI::SchemeColorOf(UI::SchemeColor::kForeground));
      DrawLeft(c, value, f, f.left);
    };
  } else {
    auto* edit = new uiEditView();
    edit->text = value;
    edit->backgroundColor = kFieldBack;
    edit->textColor = kFieldText;
    edit->fontSizeMm = kFieldFontMm;
    edit->textLimit = kFieldLimit;
    edit->OnTextChanged = [this](uiEditView* e) {
      if (OnValueChanged) {
        // Running a copy lets the callback replace OnValueChanged during the call.
        auto callback = OnValueChanged;
        callback(e->text);
      }
    };
    // This painter replaces the edit view's OnDraw. It strokes the outline only while no editing
    // is going on, and takes the text colour from the scheme rather than from the edit view's
    // textColor.
    edit->OnDraw = [this](uiView* view, Canvas* c) {
      auto* e = static_cast<uiEditView*>(view);
      const RectF& f = e->frame;
      if (f.right <= f.left || f.bottom <= f.top) return;
      const Color fore = UI::SchemeColorOf(UI::SchemeColor::kForeground);
      if (!e->IsEditing()) {
        c->SetStrokeColor(fore);
        c->DrawRect(f, Canvas::kShapeStroke);
      }
      // An empty field falls back to the placeholder in its own colour; with both empty, only the
      // outline remains.
      const std::u16string& shown = e->text.empty() ? placeholder : e->text;
      if (shown.empty()) return;
      c->SetFont(u"Consolas", kFieldFontMm / e->RootScale(), false, false);
      c->SetTextColor(e->text.empty() ? kPlaceholder : fore);
      DrawLeft(c, shown, f, f.left + 1 / DisplayScale());
    };
    v = edit;
  }
  v->id = id + 2;
  v->SetLeftAnchor(At(0, id + 1, 1, 1));
  v->SetRightAnchor(At(1, id, 0.8f));
  // The middle of the value is pinned to the middle of the label, and the fixed height below then
  // settles both edges, so no bottom anchor is needed.
  v->SetTopAnchor(At(0.5f, id + 1, 0.5f));
  uiAnchor h;
  uiAnchor::MakeSize(h, uiLength{1, kValueHeightMm});
  v->SetHeight(h);
  return v;
}

uiView* LabelText::MakeUnit() {
  auto* v = new uiView();
  v->id = id + 3;
  v->SetLeftAnchor(At(0, id, 0.8f, 1));
  v->SetRightAnchor(At(1, id, 1));
  // Top and bottom follow the value view, not the row, so the two texts share a centre line; with
  // the value 6 units high the unit's font is 3.6.
  v->SetTopAnchor(At(0, id + 2, 0));
  v->SetBottomAnchor(At(1, id + 2, 1));
  v->OnDraw = [this](uiView* view, Canvas* c) {
    const RectF& f = view->frame;
    if (f.right <= f.left || f.bottom <= f.top) return;
    c->SetFont(u"Consolas", 0.6f * (f.bottom - f.top), false, false);
    c->SetTextColor(UI::SchemeColorOf(UI::SchemeColor::kSecondaryText));
    DrawLeft(c, unit, f, f.left);
  };
  return v;
}

void LabelText::BuildChildren() {
  firstChildId = id + 1;
  // Without a unit text the third entry is null and is skipped. A view that AddChild refuses is
  // deleted here, so a second call, whose ids are already in the pack, leaves the first children
  // in place.
  for (uiView* child : {MakeLabel(), MakeValue(), unit.empty() ? nullptr : MakeUnit()}) {
    if (child && !AddChild(child)) delete child;
  }
}

}  // namespace Velmar
