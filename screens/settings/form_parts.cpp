/*
 * Supplies the anchors, labels, buttons and field painting that the settings forms are put
 * together from.
 */
#include "screens/settings/form_parts.h"

#include "s52/canvas.h"
#include "screens/routes/modal_form_parts.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/view.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

constexpr uint32_t kWhiteTextWord = 0xe8ffffff;

}  // namespace

// FormAt(0.5, root, 0.5) centres a view, and FormAt(0, label, 1, 3) used as a top anchor starts it
// 3 mm below the label.
Velmar::uiAnchor FormAt(float own, uint32_t ref, float fraction, float offsetMm) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeWithOffset(a, own, Velmar::uiEdgeRef::Of(ref, fraction), Velmar::uiLength{1, offsetMm});
  return a;
}

Velmar::uiAnchor FormSize(float mm) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeSize(a, Velmar::uiLength{1, mm});
  return a;
}

// The caller owns the new label until a pack accepts it.
TextView* MakeFormLabel(uint32_t id, const char16_t* text) {
  auto* label = new TextView();
  label->id = id;
  label->text = text;
  label->textColor = ColorFromWord(kWhiteTextWord);
  return label;
}

TextView* MakeFormButton(uint32_t id, const char16_t* text) {
  TextView* button = MakeEntryButton(id, text);
  button->OnDoubleClick = &Velmar::NoOperation<float, float>;
  return button;
}

void PaintFormField(Velmar::uiEditView* field, Velmar::Canvas* canvas, std::u16string_view hint,
                    const FieldLook& look) {
  const Velmar::RectF f = field->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  if (look.fill.a != 0) Velmar::DrawViewFrame(canvas, field, look.fill, Velmar::Color(), 0);
  if (!field->IsEditing()) {
    canvas->SetStrokeColor(look.frame);
    canvas->SetStrokeWidth(1);
    canvas->DrawRect(f, 1);
  }
  Velmar::uiRoot* root = field->root();
  const float scale = root ? root->scale : Velmar::kUiDefaultScale;
  // The scale is millimetres per pixel, so a 3.5 mm font at 0.25 gives 14 pixels. A field without
  // a root uses the default scale.
  canvas->SetFont(u"Consolas", field->fontSizeMm / scale, false, false);
  const bool empty = field->text.empty();
  canvas->SetTextColor(empty ? look.hint : look.text);
  // The inset moves only the left edge; the text may run up to the right edge.
  Velmar::DrawAlignedText(canvas, empty ? hint : std::u16string_view(field->text),
                          Velmar::RectF{f.left + look.textInsetPx, f.top, f.right, f.bottom}, 0, 2, false);
}

}  // namespace UI
