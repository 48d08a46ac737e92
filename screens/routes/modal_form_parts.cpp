/*
 * Supplies the shared pieces of the modal forms: position, painted background with a closable
 * title, and the button pair. A form may take the whole frame from FrameModalForm or call
 * PlaceModalForm alone and do its own painting. MakeEntryButton sets id, text and colours but no
 * anchors, so its buttons still have to go through PlaceOkCancel or be placed by the caller.
 */
#include "screens/routes/modal_form_parts.h"

#include <utility>

#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;

constexpr uint32_t kButtonFillWord = 0xe83b494b;
constexpr uint32_t kButtonTextWord = 0xe8ffffff;
constexpr uint32_t kButtonFrameWord = 0xffffffff;
constexpr uint32_t kHoverWord = 0xc8e8a200;
constexpr uint32_t kPressedWord = 0xc8e87800;
constexpr float kButtonHeightMm = 6;

}  // namespace

void PlaceModalForm(Velmar::uiForm& form, uint32_t id, float widthMm, float heightMm) {
  form.id = id;
  // Width and height are centred on a point at half the width and 45 % of the height: under a 200
  // mm high root, a 32 mm form runs from 74 to 106 mm.
  form.SetAnchor(0, MmAt(0.5f, RootEdge(0.5f)));
  form.SetAnchor(1, MmSize(widthMm));
  form.SetAnchor(2, MmAt(0.5f, RootEdge(0.45f)));
  form.SetAnchor(3, MmSize(heightMm));
}

Velmar::uiPack& FrameModalForm(Velmar::uiForm& form, uint32_t id, float widthMm, float heightMm, Velmar::Color fill,
                               std::u16string title) {
  PlaceModalForm(form, id, widthMm, heightMm);
  form.beforePaint = [fill](Velmar::uiView* self, Velmar::Canvas* c) {
    Velmar::DrawViewFrame(c, self, fill, Velmar::Color(), 0);
  };
  Velmar::uiPack& inner = form.innerPack();
  AddClosableTitle(inner, std::move(title), [](FormTitle* bar) { CloseTopFormOf(bar); });
  return inner;
}

TextView* MakeEntryButton(uint32_t id, const char16_t* text) {
  auto* button = new TextView();
  button->id = id;
  button->text = text;
  button->textColor = ColorFromWord(kButtonTextWord);
  button->backgroundColor = ColorFromWord(kButtonFillWord);
  button->borderColor = ColorFromWord(kButtonFrameWord);
  button->hoverColor = ColorFromWord(kHoverWord);
  button->pressedColor = ColorFromWord(kPressedWord);
  return button;
}

void PlaceOkCancel(TextView& ok, TextView& cancel, uint32_t aboveId, float gapMm) {
  // Both buttons need their ids first, as ok is anchored to cancel by id. Cancel is 11 mm wide and
  // ok 11.5, with 2 mm between them.
  cancel.SetAnchor(0, MmAt(0, RootEdge(1), -16.5f));
  cancel.SetAnchor(1, MmAt(1, RootEdge(1), -5.5f));
  cancel.SetAnchor(2, MmAt(0, uiEdgeRef::Of(aboveId, 1), gapMm));
  ok.SetAnchor(0, MmAt(0, uiEdgeRef::Of(cancel.id, 0), -13.5f));
  ok.SetAnchor(1, MmAt(1, uiEdgeRef::Of(cancel.id, 0), -2));
  ok.SetAnchor(2, MmAt(0.5f, uiEdgeRef::Of(cancel.id, 0.5f)));
  for (TextView* b : {&cancel, &ok}) b->SetAnchor(3, MmSize(kButtonHeightMm));
}

}  // namespace UI
