/*
 * Shows strings as the rows of a list: the model supplies a pack for each row asked for, and the
 * list owns the model. A pack's handlers hold the model and a row index, not the text, so they
 * read the rows as they are at the time of a paint or click. The model must therefore outlive any
 * use of those packs.
 */
#include "ui/text_list.h"

#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

constexpr float kRowHeightMm = 8;
constexpr float kRowWidthMm = 50;
constexpr float kRowGapMm = 0.2f;
const Color kListFill(255, 255, 255, 200);
const Color kListBorder(128, 128, 128, 200);
const Color kNone(0, 0, 0, 0);

}  // namespace

// ---- Model ----------------------------------------------------------------------

uiTextListModel::~uiTextListModel() {
  // Packs handed out by ItemPack have left this vector, so they are not deleted here.
  for (uiPack* p : sparePacks) delete p;
}

uiPack* uiTextListModel::ItemPack(uint32_t index) {
  if (index >= rows.size()) return nullptr;
  uiPack* itemPack = nullptr;
  if (!sparePacks.empty()) {
    itemPack = sparePacks.back();
    sparePacks.pop_back();
  } else {
    itemPack = new uiPack();
  }
  uiGroup& row = itemPack->rootGroup();
  // A spare pack may still carry the handlers of a former row, so both are set again with the new
  // index.
  row.OnDraw = [this, index](uiView* v, Canvas* c) { PaintRow(v, c, index); };
  row.OnClick = [this, index](uiView*, float, float) { ClickRow(index); };
  return itemPack;
}

void uiTextListModel::ItemSize(uint32_t, float* width, float* height) {
  if (!list || !list->pack() || !list->root()) return;
  const float s = list->RootScale();
  if (list->orientation == 1) {
    *width = kRowWidthMm / s;
  } else {
    *height = kRowHeightMm / s;
  }
}

void uiTextListModel::ClickRow(uint32_t index) {
  if (!OnItemClick) return;
  // Copies of the text and the handler let the callback change rows or replace OnItemClick while
  // it runs. An index past the end gives an empty text.
  const std::string text = index < rows.size() ? rows[index] : std::string();
  auto callback = OnItemClick;
  callback(list, index, text);
}

void uiTextListModel::PaintRow(uiView* v, Canvas* canvas, uint32_t index) {
  const RectF r = v->frame;
  if (index >= rows.size() || r.right <= r.left || r.bottom <= r.top) return;
  const float s = v->RootScale();
  RectF box = r;
  const uiPack* p = v->pack();
  const auto* owner = p ? dynamic_cast<const uiList*>(p->owner()) : nullptr;
  if (owner && !owner->paged) {
    // Rows stand apart by two gaps, and the list's ends show two as well.
    const float gap = kRowGapMm / s;
    box.top += gap * (index == 0 ? 2 : 1);
    box.bottom -= gap * (index + 1 == rows.size() ? 2 : 1);
  }
  const uiRoot* root = v->root();
  Color fill = normalColor;
  if (v->ShowsPressed()) {
    fill = pressedColor;
  } else if (root && root->target == v && root->targetState == uiRoot::kTargetHover && !root->touchMode) {
    fill = hoverColor;
  }
  canvas->SetFillColor(fill);
  canvas->DrawRect(box, Canvas::kShapeFill);

  const std::string& text = rows[index];
  if (text.empty()) return;
  // Without units, textSize is a share of the row height: 0.5 in a 40 pixel row gives 20.
  const float size = textSizeInUnits ? textSize / s : textSize * (r.bottom - r.top);
  canvas->SetFont(fontFamily, size, italic, bold);
  canvas->SetTextColor(textColor);
  RectF t = box;
  t.left += textOffsetX / s;
  t.right += textOffsetX / s;
  t.top += textOffsetY / s;
  t.bottom += textOffsetY / s;
  DrawAlignedText(canvas, ToWide(text), t, hAlign, vAlign, false);
}

// ---- List -------------------------------------------------------------------------

uiTextList::uiTextList() : model_(new uiTextListModel(this)) {
  SetModel(model_);
  OnPreDraw = [](uiView* v, Canvas* c) { DrawViewFrame(c, v, kListFill, kNone, 0); };
  OnPostDraw = [](uiView* v, Canvas* c) {
    c->SetStrokeColor(kListBorder);
    c->SetStrokeWidth(1);
    c->DrawRect(v->frame, Canvas::kShapeStroke);
  };
}

uiTextList::~uiTextList() {
  // ClearItems runs while the model still exists. The pointer is cleared before the delete because
  // the base destructor runs afterwards and must not find a deleted model.
  ClearItems();
  model = nullptr;
  delete model_;
}

}  // namespace Velmar
