/*
 * Lets the user pick one value from a list of labelled rows and hands the choice on when it is
 * confirmed. The form builds two buttons and the list; SetItems fills the list's model, whose rows
 * paint and react by their index into the items. The model's selected index, -1 for none, ties the
 * parts together: a click or SelectValue sets it, painting highlights it, and Confirm reads it.
 * Confirm writes the value to the target, closes the form and then calls OnConfirm, while cancel
 * only closes.
 */
#include "ui/selection_form.h"

#include <cmath>
#include <cstdio>

#include "core/engine_state.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::RectF;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

constexpr Color kButtonBack = ColorFromWord(0xE8774950);
constexpr Color kButtonText = ColorFromWord(0xE8FFFFFF);
constexpr Color kButtonHover = ColorFromWord(0xC8E8A200);
constexpr Color kButtonPressed = ColorFromWord(0xC8E87800);
constexpr Color kFormBack = ColorFromWord(0xD0808080);
constexpr Color kRowNormal = ColorFromWord(0xE83B494B);
constexpr Color kRowSelected = ColorFromWord(0xE8FF8533);
constexpr Color kRowHot = ColorFromWord(0xE89A860F);
constexpr Color kRowText = ColorFromWord(0xE8FFFFFF);
constexpr Color kEmptyBack = ColorFromWord(0xE83B494B);
constexpr Color kEmptyText = ColorFromWord(0xFFC8C8C8);
constexpr float kRowMm = 8;
constexpr float kButtonMm = 7;
constexpr float kFullHeightMm = 45;
constexpr float kEmptyFontMm = 3.8f;
constexpr float kValueEpsilon = 1e-6f;

// Pins the point at share own of the view to the point at share fraction of the view with id ref:
// 0 is the left or top edge, 1 the right or bottom edge, 0.5 the middle.
uiAnchor At(float own, uint32_t ref, float fraction) {
  uiAnchor a;
  uiAnchor::Make(a, own, uiEdgeRef::Of(ref, fraction));
  return a;
}

uiAnchor Size(float mm) {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, mm});
  return a;
}

// Returns a view that nobody owns yet; the caller has to add it to a pack. Left and right are
// shares of the form's width, so 0 and 0.5 give the left half.
TextView* MakeButton(uint32_t id, const char16_t* text, float left, float right) {
  auto* b = new TextView();
  b->id = id;
  b->text = text;
  b->backgroundColor = kButtonBack;
  b->textColor = kButtonText;
  b->hoverColor = kButtonHover;
  b->pressedColor = kButtonPressed;
  b->SetLeftAnchor(At(0, Velmar::kUiRootGroupId, left));
  b->SetRightAnchor(At(1, Velmar::kUiRootGroupId, right));
  b->SetTopAnchor(At(1, Velmar::kUiRootGroupId, 1));  // the bottom edge, in the first vertical slot
  b->SetHeight(Size(kButtonMm));
  return b;
}

// The cast holds because only the uiSelectionList constructor installs this handler.
void PaintEmpty(uiView* v, Canvas* c) {
  auto* list = static_cast<uiSelectionList*>(v);
  if (list->selectionModel()->Count() > 0) return;
  const RectF& f = v->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  c->SetFillColor(kEmptyBack);
  c->DrawRect(f, Canvas::kShapeFill);
  c->SetFont(u"Consolas", kEmptyFontMm / Velmar::DisplayScale(), false, false);
  c->SetTextColor(kEmptyText);
  Velmar::DrawAlignedText(c, u"没有选择项", f, 1, 2, false);
}

}  // namespace

// ---- Model --------------------------------------------------------------------------

uiSelectionModel::~uiSelectionModel() {
  for (Velmar::uiPack* p : recycled) delete p;
}

Velmar::uiPack* uiSelectionModel::ItemPack(uint32_t index) {
  if (index >= items.size()) return nullptr;
  // The handlers capture the index and not the item, so a reused pack shows whatever the items
  // hold at that index. PaintRow and ClickRow check the range again, since the items may have
  // shrunk since then.
  return Velmar::TakeRowPack(
      recycled, [this, index](Velmar::uiView* v, Canvas* c) { PaintRow(v, c, index); },
      [this, index](Velmar::uiView*, float, float) { ClickRow(index); }, false);
}

void uiSelectionModel::ItemSize(uint32_t, float* width, float* height) {
  // Dividing by the display scale turns millimetres into pixels: at 0.25 a row of 8 is 32 pixels.
  // Only the extent along the list is written, so the caller must give the other a starting value.
  const float extent = kRowMm / Velmar::DisplayScale();
  if (list && list->orientation == 1) {
    *width = extent;
  } else {
    *height = extent;
  }
}

void uiSelectionModel::PaintRow(uiView* v, Canvas* c, uint32_t index) {
  const RectF& f = v->frame;
  if (index >= items.size() || f.right <= f.left || f.bottom <= f.top) return;
  const Velmar::uiRoot* r = v->root();
  Color fill = kRowNormal;
  // Selection wins over hover, so the selected row keeps its colour under the pointer.
  if (int32_t(index) == selected) {
    fill = kRowSelected;
  } else if (r && r->target == v &&
             (r->targetState == Velmar::uiRoot::kTargetHover || r->targetState == Velmar::uiRoot::kTargetPressed)) {
    fill = kRowHot;
  }
  const RectF filled{f.left, f.top + 1, f.right, f.bottom};  // a one-pixel separator above
  c->SetFillColor(fill);
  c->DrawRect(filled, Canvas::kShapeFill);
  c->SetTextColor(kRowText);
  // The text height follows the row: a 32 pixel row has 31 filled pixels and a font size of 15.5.
  c->SetFont(u"Consolas", (filled.bottom - filled.top) / 2, false, false);
  Velmar::DrawAlignedText(c, items[index].text, filled, 1, 2, false);
}

void uiSelectionModel::ClickRow(uint32_t index) {
  if (index >= items.size()) return;
  // Set before the callbacks run, so that they read the new selection.
  selected = int32_t(index);
  if (Velmar::uiRoot* r = list ? list->root() : nullptr) r->redraw = true;
  if (!list) return;
  if (list->OnSelectionChanged) {
    auto callback = list->OnSelectionChanged;
    callback();
  }
  if (list->OnItemChosen) {
    auto callback = list->OnItemChosen;
    callback(items[index]);
  }
}

// ---- List ---------------------------------------------------------------------------

uiSelectionList::uiSelectionList() : model_(new uiSelectionModel(this)) {
  SetModel(model_);
  OnPreDraw = &PaintEmpty;
}

uiSelectionList::~uiSelectionList() {
  // The items are cleared while the model still exists, so packs on show can go back to it through
  // Recycle. The base's pointer is set to null before the delete because the base destructor runs
  // after this one.
  ClearItems();
  model = nullptr;
  delete model_;
}

// ---- Form ---------------------------------------------------------------------------

SelectionForm::SelectionForm() { Build(false); }

SelectionForm::SelectionForm(SelectionTarget* targetRow) : target(targetRow) { Build(true); }

void SelectionForm::Build(bool withBackground) {
  id = kFormId;
  uiAnchor a;
  uiAnchor::Make(a, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f));
  SetLeftAnchor(a);
  SetWidth(Size(60));
  // The form's middle lies at 45 percent of the root's height, slightly above the centre: at 360
  // in a root 800 high.
  uiAnchor::Make(a, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.45f));
  SetTopAnchor(a);
  SetHeight(Size(kFullHeightMm));
  if (withBackground) {
    innerPack().rootGroup().OnDraw = [](uiView* v, Canvas* c) {
      c->SetFillColor(kFormBack);
      c->DrawRect(v->frame, Canvas::kShapeFill);
    };
  }
  TextView* ok = MakeButton(kOkId, u"确定", 0, 0.5f);
  // Capturing this works because the button lives in the form's own inner pack and does not
  // outlast it.
  ok->OnClick = [this](uiView*, float, float) { Confirm(); };
  innerPack().AddView(ok);
  list = new uiSelectionList();
  list->id = kListId;
  list->SetLeftAnchor(At(0, Velmar::kUiRootGroupId, 0));
  list->SetTopAnchor(At(0, Velmar::kUiRootGroupId, 0));
  list->SetRightAnchor(At(1, Velmar::kUiRootGroupId, 1));
  // The list ends where the cancel button begins. The reference is an id, so the button may be
  // added after the list, but it must be there when the layout runs.
  list->SetBottomAnchor(At(1, kCancelId, 0));
  innerPack().AddView(list);
  TextView* cancel = MakeButton(kCancelId, u"取消", 0.5f, 1);
  // Cancel leaves the target alone and does not call OnConfirm.
  cancel->OnClick = [](uiView* v, float, float) {
    if (Velmar::uiRoot* r = v->root()) r->CloseTopForm();
  };
  innerPack().AddView(cancel);
}

void SelectionForm::SetItems(std::vector<PPU::SelectionItem> items) {
  if (items.empty()) return;
  uiSelectionModel* m = list->selectionModel();
  m->items = std::move(items);
  float heightMm = kFullHeightMm;
  // Three items give 3 * 8 + 7 = 31 and four give 39. Five would need 47, so from there the height
  // stays at 45 and the list has to scroll.
  if (m->items.size() < 5) {
    float rows = 0;
    for (uint32_t i = 0; i < m->Count(); ++i) {
      float w = 0, h = 0;
      m->ItemSize(i, &w, &h);
      rows += h;
    }
    heightMm = rows * Velmar::DisplayScale() + kButtonMm;
  }
  SetHeight(Size(heightMm));
  list->Reload();
  // A form that is not open yet has no root.
  if (Velmar::uiRoot* r = root()) r->Layout();
}

// Unlike a click, this calls neither OnSelectionChanged nor OnItemChosen.
void SelectionForm::SelectValue(float value) {
  uiSelectionModel* m = list->selectionModel();
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (std::fabs(double(m->items[i].value) - double(value)) <= kValueEpsilon) {
      m->selected = int32_t(i);
      return;
    }
  }
}

PPU::SelectionItem SelectionForm::SelectedItem() const {
  const uiSelectionModel* m = list->selectionModel();
  // SetItems does not reset the index, so one left from a longer list can be out of range; it
  // counts as no selection.
  if (m->selected < 0 || size_t(m->selected) >= m->items.size()) return PPU::SelectionItem{};
  return m->items[size_t(m->selected)];
}

// The form closes before OnConfirm runs, so a form that the callback opens
// stays open; everything needed is taken before the close destroys this.
void SelectionForm::Confirm() {
  // Without a selection this is the empty item, so the target gets "0.0" and OnConfirm still runs
  // with value 0.
  const PPU::SelectionItem item = SelectedItem();
  if (target) {
    // Large enough for any finite float: sign, 39 digits, point, one decimal and the terminator
    // make 43 characters. A value of 12.34 is written as "12.3".
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", double(item.value));
    target->SetValueText(Velmar::ToWide(text));
  }
  const auto callback = OnConfirm;
  if (Velmar::uiRoot* r = root()) r->CloseTopForm();
  if (callback) callback(item);
}

}  // namespace UI
