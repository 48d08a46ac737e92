/*
 * Shows a row of options of which one is marked. AddOption appends an item and connects its
 * OnChosen; a click on the item then runs SetSelected and after it the owner's OnSelect. Items
 * take their size from the list that holds them, so LayoutToFrame must store the list's width and
 * height before it reloads.
 */
#include "ui/option_list.h"

#include <cmath>

#include "core/engine_state.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr Color kCircleOutline = UI::ColorFromWord(0xE83B494B);
constexpr Color kCircleHot = UI::ColorFromWord(0xE89A860F);
constexpr Color kDot = UI::ColorFromWord(0xFF804000);
constexpr float kMarkMm = 4;
constexpr float kWidthWithoutListMm = 12;
constexpr float kTextShare = 0.6f;

const UI::uiOptionList* ListOf(const uiOptionItem* item) { return dynamic_cast<const UI::uiOptionList*>(item->shelf); }

}  // namespace

// Accepts a difference of up to 1e-6 either way, and the first match wins; without a match the
// result is empty.
std::u16string FindLabelByValue(const std::vector<PPU::SelectionItem>& items, float value) {
  for (const PPU::SelectionItem& item : items) {
    const double v = item.value;
    if (v >= double(value) - 1e-6 && v <= double(value) + 1e-6) return item.text;
  }
  return std::u16string();
}

uiOptionItem::uiOptionItem() {
  uiGroup& g = pack.rootGroup();
  g.OnDraw = [this](uiView* v, Canvas* c) { Paint(v, c, this); };
  g.OnClick = [this](uiView*, float, float) {
    // Runs a copy, so a handler that replaces OnChosen does not destroy the callable being run.
    if (OnChosen) {
      auto callback = OnChosen;
      callback(optionId);
    }
  };
}

float uiOptionItem::Width() const {
  const UI::uiOptionList* list = ListOf(this);
  if (!list) return kWidthWithoutListMm / DisplayScale();
  const uint32_t options = list->shelfModel()->Count();
  // Options share the width equally: three in a list 300 pixels wide get 100 each. An empty model
  // gives 0 instead of a division by zero.
  return options > 0 ? list->width / float(options) : 0;
}

float uiOptionItem::Height() const {
  const UI::uiOptionList* list = ListOf(this);
  return list ? list->height : 0;
}

void uiOptionItem::Paint(uiView* v, Canvas* c, uiOptionItem* item) {
  const RectF& f = v->frame;
  const float g = DisplayScale();
  const float d = kMarkMm / g;
  if (f.right - f.left < d || f.bottom - f.top < d || item->optionId < 0) return;
  const float cy = (f.top + f.bottom) / 2;
  const RectF circle{f.left, cy - d / 2, f.left + d, cy + d / 2};
  bool hot = false;
  if (const uiRoot* r = v->root(); r && v->pack()) {
    // The mouse is in root coordinates and the frame is relative to the pack, so the pack's origin
    // is taken off first. The whole item counts as hot, not just its circle.
    const float x = r->mouse.x - v->pack()->originX, y = r->mouse.y - v->pack()->originY;
    hot = x >= f.left && x <= f.right && y >= f.top && y <= f.bottom;
  }
  c->SetFillColor(hot ? kCircleHot : UI::SchemeColorOf(UI::SchemeColor::kForeground));
  c->SetStrokeColor(kCircleOutline);
  c->DrawEllipse(circle, Canvas::kShapeFillStroke);
  if (item->selected) {
    // One millimetre off each side leaves a dot 2 mm wide in the 4 mm circle.
    const float inset = 1 / g;
    c->SetFillColor(kDot);
    c->DrawEllipse(RectF{circle.left + inset, circle.top + inset, circle.right - inset, circle.bottom - inset},
                   Canvas::kShapeFill);
  }
  if (item->text.empty()) return;
  c->SetFont(u"Consolas", kTextShare * (f.bottom - f.top), false, false);
  c->SetTextColor(UI::SchemeColorOf(UI::SchemeColor::kForeground));
  const RectF m = c->MeasureText(0, 0, item->text);
  item->textExtent = m.right - m.left;
  // Taking off m.left and the measured middle places the visible text, not its drawing origin, 1
  // mm right of the circle and level with its centre.
  c->DrawText(circle.right + 1 / g - m.left, cy - (m.top + m.bottom) / 2, item->text);
}

}  // namespace Velmar

namespace UI {

uiOptionList::uiOptionList() { orientation = 1; }

void uiOptionList::AddOption(const std::u16string& text, bool isSelected) {
  auto* item = new Velmar::uiOptionItem();
  item->optionId = optionCount;
  item->text = text;
  item->selected = isSelected;
  shelfModel()->Append(item);
  // Each added option narrows the others' share, so the whole list is rebuilt.
  Reload();
  item->OnChosen = [this](int32_t chosen) {
    if (disabled) return;
    // The marks change before OnSelect runs, so its handler sees the new selection.
    SetSelected(chosen);
    if (OnSelect) {
      auto callback = OnSelect;
      callback(chosen);
    }
  };
  ++optionCount;
}

// Does not call OnSelect. An id that no item has clears every mark but leaves selectedId as it
// was.
void uiOptionList::SetSelected(int32_t optionId) {
  bool matched = false;
  for (Velmar::uiBlock* block : shelfModel()->blocks) {
    auto* item = dynamic_cast<Velmar::uiOptionItem*>(block);
    if (!item) continue;
    item->selected = item->optionId == optionId;
    matched = matched || item->selected;
  }
  if (matched) selectedId = optionId;
  if (Velmar::uiRoot* r = root()) r->redraw = true;
}

void uiOptionList::LayoutToFrame(Velmar::uiView* view) {
  // The cast is unchecked, so this handler may only be installed on a uiOptionList.
  auto* list = static_cast<uiOptionList*>(view);
  list->height = list->frame.bottom - list->frame.top;
  list->width = list->frame.right - list->frame.left;
  list->Reload();
  list->laidOut = true;
}

}  // namespace UI
