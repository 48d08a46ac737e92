#include "screens/settings/settings_rows.h"

#include <utility>

#include "s52/canvas.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
#include "ui/root.h"
#include "ui/switch_view.h"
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

// Rows measure in the toolkit's default units, whatever the root's scale.
constexpr float kUnitPx = 1 / Velmar::kUiDefaultScale;
constexpr float kDefaultHeightUnits = 8;
constexpr float kSwitchRightGapMm = 2;

bool IsSet(const Color& c) { return c.r != 0 || c.g != 0 || c.b != 0 || c.a != 0; }

void Fill(Canvas* canvas, const RectF& r, const Color& c) {
  if (!IsSet(c)) return;
  canvas->SetFillColor(c);
  canvas->DrawRect(r, 0);
}

float RowHeight(float height, float gap) { return (height > 0 ? height : kDefaultHeightUnits * kUnitPx) + gap; }

float ContainerWidth(const Velmar::uiBlock& block) {
  return block.shelf ? block.shelf->frame.right - block.shelf->frame.left : 0;
}

// Steps 1 to 5 the two rows share: the fills, the accent bar and the
// chevron. Returns false for an empty frame.
struct RowLook {
  float gap;
  Color background, hover, pressed, accent;
  bool chevron;
  bool feedback;  // hover and pressed fills
};

bool PaintRowBase(uiView* view, Canvas* canvas, const RowLook& look, RectF& body) {
  const RectF& f = view->frame;
  if (f.right <= f.left || f.bottom <= f.top) return false;
  body = RectF{f.left, f.top + look.gap, f.right, f.bottom};
  Fill(canvas, body, look.background);
  if (Velmar::uiRoot* root = view->root(); look.feedback && root && root->target == view) {
    if (root->targetState == 1) Fill(canvas, body, look.hover);
    if (root->targetState == 2) Fill(canvas, body, look.pressed);
  }
  Fill(canvas, RectF{body.left, body.top, body.left + kUnitPx, body.bottom}, look.accent);
  if (look.chevron) Velmar::DrawChevron(canvas, body.right - 2 * kUnitPx, (body.top + body.bottom) / 2);
  return true;
}

// The label's box: 2 units in, one more after an accent bar.
RectF LabelBox(const RectF& body, bool accent, float right) {
  return RectF{body.left + (accent ? 3 : 2) * kUnitPx, body.top, right, body.bottom};
}

}  // namespace

BkStNormalItem::BkStNormalItem() {
  pack.rootGroup().OnDraw = &BkStNormalItem::Paint;
  pack.rootGroup().OnDoubleClick = Velmar::NoOperation<float, float>;
}

float BkStNormalItem::Width() const { return ContainerWidth(*this); }
float BkStNormalItem::Height() const { return RowHeight(height, gap); }

void BkStNormalItem::Paint(uiView* view, Canvas* canvas) {
  auto* owner = dynamic_cast<uiBlock::BlockPack*>(view->pack());
  auto* row = owner ? dynamic_cast<BkStNormalItem*>(owner->block) : nullptr;
  if (!row || !canvas) return;
  RectF body;
  const RowLook look{row->gap, row->background, row->hoverColour, row->pressedColour, row->accentColour, row->chevron,
                     true};
  if (!PaintRowBase(view, canvas, look, body)) return;
  const float height = body.bottom - body.top;
  if (!row->label.empty()) {
    canvas->Save();
    const RectF box = LabelBox(body, IsSet(row->accentColour), (body.left + body.right) / 2);
    canvas->ClipRect(box);
    canvas->SetFont(u"Consolas", 0.5f * height, false, false);
    canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
    Velmar::DrawAlignedText(canvas, row->label, box, 0, 2, false);
    canvas->Restore();
  }
  if (!row->value.empty()) {
    const float right = body.right - (row->chevron ? 4 : 2) * kUnitPx;
    canvas->Save();
    const RectF box{body.left, body.top, right, body.bottom};
    canvas->ClipRect(box);
    canvas->SetFont(u"Consolas", 0.4f * height, false, false);
    canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
    Velmar::DrawAlignedText(canvas, row->value, box, 2, 2, false);
    canvas->Restore();
  }
}

BkStSwitchItem::BkStSwitchItem()
    : disabledOnColour(SchemeColorOf(SchemeColor::kAccentFaded)), onColour(SchemeColorOf(SchemeColor::kAccent)) {
  pack.rootGroup().OnDraw = &BkStSwitchItem::Paint;
  pack.rootGroup().OnDoubleClick = Velmar::NoOperation<float, float>;
  auto* sw = new Velmar::uiSwitch();
  sw->id = kRowSwitchId;
  uiAnchor right, middle;
  uiAnchor::MakeWithOffset(right, 1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1), uiLength{1, -kSwitchRightGapMm});
  uiAnchor::Make(middle, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f));
  sw->SetAnchor(0, right);
  sw->SetAnchor(2, middle);
  // Knob and on-colour follow the row at every draw.
  sw->OnDraw = [this](uiView* v, Canvas* c) {
    auto* s = static_cast<Velmar::uiSwitch*>(v);
    s->knobColor = SchemeColorOf(SchemeColor::kForeground);
    s->onColor = disabled ? disabledOnColour : onColour;
    Velmar::uiSwitch::Paint(v, c);
  };
  sw->OnClick = [this](uiView*, float, float) {
    if (!disabled && onChange) onChange(switchView->on);
  };
  sw->OnDoubleClick = Velmar::NoOperation<float, float>;
  if (pack.AddView(sw)) {
    switchView = sw;
  } else {
    delete sw;
  }
}

float BkStSwitchItem::Width() const { return ContainerWidth(*this); }
float BkStSwitchItem::Height() const { return RowHeight(height, gap); }

void BkStSwitchItem::SetTap(std::function<void()> tap) {
  pack.rootGroup().OnClick = [tap](uiView*, float, float) { tap(); };
  if (!switchView) return;
  switchView->OnClick = [tap](uiView*, float, float) { tap(); };
  uiAnchor middle;
  uiAnchor::MakeWithOffset(middle, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f),
                           uiLength{1, gap * Velmar::kUiDefaultScale * 0.5f});
  switchView->SetAnchor(2, middle);
}

void BkStSwitchItem::Paint(uiView* view, Canvas* canvas) {
  auto* owner = dynamic_cast<uiBlock::BlockPack*>(view->pack());
  auto* row = owner ? dynamic_cast<BkStSwitchItem*>(owner->block) : nullptr;
  if (!row || !canvas) return;
  RectF body;
  const RowLook look{row->gap,          row->background, row->hoverColour, row->pressedColour,
                     row->accentColour, row->chevron,    !row->disabled};
  if (!PaintRowBase(view, canvas, look, body)) return;
  if (row->label.empty()) return;
  canvas->SetFont(u"Consolas", 0.5f * (body.bottom - body.top), false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  Velmar::DrawAlignedText(canvas, row->label, LabelBox(body, IsSet(row->accentColour), body.right), 0, 2, false);
}

BkStNormalItem* MakeNormalRow(std::u16string label, float gapPx, bool chevron) {
  auto* row = new BkStNormalItem();
  row->label = std::move(label);
  row->gap = gapPx;
  row->chevron = chevron;
  row->background = ColorFromWord(kRowBackgroundWord);
  row->hoverColour = ColorFromWord(kRowPressedWord);
  row->pressedColour = ColorFromWord(kRowPressedWord);
  return row;
}

BkStSwitchItem* MakeSwitchRow(std::u16string label, float gapPx, bool on) {
  auto* row = new BkStSwitchItem();
  row->label = std::move(label);
  row->gap = gapPx;
  row->background = ColorFromWord(kRowBackgroundWord);
  row->hoverColour = ColorFromWord(kRowPressedWord);
  row->pressedColour = ColorFromWord(kRowPressedWord);
  if (row->switchView) row->switchView->on = on;
  return row;
}

}  // namespace UI
