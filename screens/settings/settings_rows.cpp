#include "screens/settings/settings_rows.h"

#include <algorithm>
#include <string_view>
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
constexpr float kSwitchWidthMm = 8;
constexpr float kSwitchHeightMm = 5;
constexpr char16_t kFontFamily[] = u"Consolas";
// The texts' sizes as shares of the row's visible height.
constexpr float kLabelShare = 0.5f;
constexpr float kValueShare = 0.4f;
// How far both texts may shrink together before the value is cut short.
constexpr float kLeastShrink = 0.5f;
// The most of the row's visible height the chevron and the switch take.
constexpr float kChevronShare = 0.6f;
constexpr float kSwitchShare = 0.75f;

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

RectF BodyOf(const RectF& frame, float gap) { return RectF{frame.left, frame.top + gap, frame.right, frame.bottom}; }

// The fills and the accent bar the two rows share.
struct RowLook {
  Color background, hover, pressed, accent;
  bool feedback;  // hover and pressed fills
};

void PaintRowFills(uiView* view, Canvas* canvas, const RowLook& look, const RectF& body) {
  Fill(canvas, body, look.background);
  if (Velmar::uiRoot* root = view->root(); look.feedback && root && root->target == view) {
    if (root->targetState == 1) Fill(canvas, body, look.hover);
    if (root->targetState == 2) Fill(canvas, body, look.pressed);
  }
  Fill(canvas, RectF{body.left, body.top, body.left + kUnitPx, body.bottom}, look.accent);
}

bool HasArea(const RectF& r) { return r.right > r.left && r.bottom > r.top; }

// Where the label starts: 2 units in, one more after an accent bar.
float LabelLeft(const RectF& body, bool accent) { return body.left + (accent ? 3 : 2) * kUnitPx; }

float LineWidth(Canvas* canvas, std::u16string_view text, float sizePx) {
  if (text.empty()) return 0;
  canvas->SetFont(kFontFamily, sizePx, false, false);
  const RectF m = canvas->MeasureText(0, 0, text);
  return m.right - m.left;
}

// A fitted line's box at x (its left edge), vertically centred in the body.
RectF LineBox(Canvas* canvas, const Velmar::FittedLine& line, float x, const RectF& body) {
  if (line.text.empty()) return RectF{};
  canvas->SetFont(kFontFamily, line.sizePx, false, false);
  const RectF m = canvas->MeasureText(0, 0, line.text);
  const float top = (body.top + body.bottom - (m.bottom - m.top)) / 2;
  return RectF{x, top, x + line.widthPx, top + (m.bottom - m.top)};
}

// Lays the label out from left and the value right-aligned at right. Where
// the two fit side by side they keep their sizes; else they shrink together,
// keeping their proportions, and at the least size the label keeps what it
// needs and the value is cut short in what is left.
void LayOutTexts(Canvas* canvas, float left, float right, std::u16string_view label, std::u16string_view value,
                 RowLayout& out) {
  const RectF& body = out.body;
  const float height = body.bottom - body.top;
  if (!canvas || height <= 0) return;
  const float room = right - left;
  const float gap = value.empty() || label.empty() ? 0 : kUnitPx;
  const float need =
      LineWidth(canvas, label, kLabelShare * height) + gap + LineWidth(canvas, value, kValueShare * height);
  // A little under the exact share: widths do not follow the size exactly.
  const float shrink = need <= room ? 1 : std::max(kLeastShrink, 0.97f * room / need);
  const Velmar::FittedLine l = Velmar::FitLine(canvas, kFontFamily, label, room, kLabelShare * height * shrink,
                                               kLabelShare * height * kLeastShrink);
  out.label = l.text;
  out.labelSizePx = l.sizePx;
  out.labelBox = LineBox(canvas, l, left, body);
  if (value.empty()) return;
  const float valueRoom = room - (l.text.empty() ? 0 : l.widthPx + gap);
  const Velmar::FittedLine v = Velmar::FitLine(canvas, kFontFamily, value, valueRoom, kValueShare * height * shrink,
                                               kValueShare * height * kLeastShrink);
  out.value = v.text;
  out.valueSizePx = v.sizePx;
  out.valueBox = LineBox(canvas, v, right - v.widthPx, body);
}

// The chevron 2 units in from the right, no taller than its share of the row.
RectF ChevronOf(const RectF& body) {
  return Velmar::ChevronBox(body.right - 2 * kUnitPx, (body.top + body.bottom) / 2,
                            kChevronShare * (body.bottom - body.top));
}

// The switch's own size in units, made smaller, in proportion, where the
// row's visible part is too low for it (a screen of small pixels).
float SwitchExtent(const uiView* sw, float gapPx, bool horizontal) {
  const float scale = sw->RootScale();
  float width = kSwitchWidthMm / scale;
  float height = kSwitchHeightMm / scale;
  const RectF row = sw->parent() ? sw->parent()->frame : RectF{};
  const float most = kSwitchShare * (row.bottom - row.top - gapPx);
  if (most > 0 && height > most) {
    width *= most / height;
    height = most;
  }
  return horizontal ? width : height;
}

void DrawLine(Canvas* canvas, const std::u16string& text, float sizePx, const RectF& box, const Color& colour) {
  if (text.empty()) return;
  canvas->SetFont(kFontFamily, sizePx, false, false);
  canvas->SetTextColor(colour);
  Velmar::DrawAlignedText(canvas, text, box, 0, 2, false);
}

void PaintTexts(Canvas* canvas, const RowLayout& layout) {
  if (HasArea(layout.chevronBox)) Velmar::DrawChevronIn(canvas, layout.chevronBox);
  DrawLine(canvas, layout.label, layout.labelSizePx, layout.labelBox, SchemeColorOf(SchemeColor::kSecondaryText));
  DrawLine(canvas, layout.value, layout.valueSizePx, layout.valueBox, SchemeColorOf(SchemeColor::kForeground));
}

}  // namespace

BkStNormalItem::BkStNormalItem() {
  pack.rootGroup().OnDraw = &BkStNormalItem::Paint;
  pack.rootGroup().OnDoubleClick = Velmar::NoOperation<float, float>;
}

float BkStNormalItem::Width() const { return ContainerWidth(*this); }
float BkStNormalItem::Height() const { return RowHeight(height, gap); }

RowLayout BkStNormalItem::LayOut(Canvas* canvas) {
  RowLayout out;
  out.body = BodyOf(pack.rootGroup().frame, gap);
  float right = out.body.right - 2 * kUnitPx;
  if (chevron) {
    out.chevronBox = ChevronOf(out.body);
    right = std::min(out.body.right - 4 * kUnitPx, out.chevronBox.left - kUnitPx);
  }
  LayOutTexts(canvas, LabelLeft(out.body, IsSet(accentColour)), right, label, value, out);
  return out;
}

void BkStNormalItem::Paint(uiView* view, Canvas* canvas) {
  auto* owner = dynamic_cast<uiBlock::BlockPack*>(view->pack());
  auto* row = owner ? dynamic_cast<BkStNormalItem*>(owner->block) : nullptr;
  if (!row || !canvas || !HasArea(view->frame)) return;
  const RowLayout layout = row->LayOut(canvas);
  PaintRowFills(view, canvas, RowLook{row->background, row->hoverColour, row->pressedColour, row->accentColour, true},
                layout.body);
  PaintTexts(canvas, layout);
}

BkStSwitchItem::BkStSwitchItem()
    : disabledOnColour(SchemeColorOf(SchemeColor::kAccentFaded)), onColour(SchemeColorOf(SchemeColor::kAccent)) {
  pack.rootGroup().OnDraw = &BkStSwitchItem::Paint;
  pack.rootGroup().OnDoubleClick = Velmar::NoOperation<float, float>;
  auto* sw = new Velmar::uiSwitch();
  sw->id = kRowSwitchId;
  uiAnchor right, middle, size;
  uiAnchor::MakeWithOffset(right, 1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1), uiLength{1, -kSwitchRightGapMm});
  uiAnchor::Make(middle, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f));
  size.kind = uiAnchor::kCallbackSize;
  sw->SetAnchor(0, right);
  sw->SetAnchor(1, size);
  sw->SetAnchor(2, middle);
  sw->SetAnchor(3, size);
  sw->HorzConstraint = [this](uiView* v, const Velmar::uiIdSet&, const Velmar::uiIdSet&, const Velmar::uiIdSet&,
                              float& out) {
    out = SwitchExtent(v, gap, true);
    return true;
  };
  sw->VertConstraint = [this](uiView* v, const Velmar::uiIdSet&, const Velmar::uiIdSet&, const Velmar::uiIdSet&,
                              float& out) {
    out = SwitchExtent(v, gap, false);
    return true;
  };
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
  // The gap is in pixels: half of it, in pixels, centres the switch in the
  // visible part of the row at every screen size.
  uiAnchor middle;
  uiAnchor::MakeWithOffset(middle, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f), uiLength{0, gap * 0.5f});
  switchView->SetAnchor(2, middle);
}

RowLayout BkStSwitchItem::LayOut(Canvas* canvas) {
  RowLayout out;
  out.body = BodyOf(pack.rootGroup().frame, gap);
  float right = out.body.right - 2 * kUnitPx;
  if (chevron) {
    out.chevronBox = ChevronOf(out.body);
    right = std::min(right, out.chevronBox.left - kUnitPx);
  }
  if (switchView && HasArea(switchView->frame)) {
    out.switchBox = switchView->frame;
    right = std::min(right, out.switchBox.left - kUnitPx);
  }
  LayOutTexts(canvas, LabelLeft(out.body, IsSet(accentColour)), right, label, u"", out);
  return out;
}

void BkStSwitchItem::Paint(uiView* view, Canvas* canvas) {
  auto* owner = dynamic_cast<uiBlock::BlockPack*>(view->pack());
  auto* row = owner ? dynamic_cast<BkStSwitchItem*>(owner->block) : nullptr;
  if (!row || !canvas || !HasArea(view->frame)) return;
  const RowLayout layout = row->LayOut(canvas);
  PaintRowFills(view, canvas,
                RowLook{row->background, row->hoverColour, row->pressedColour, row->accentColour, !row->disabled},
                layout.body);
  PaintTexts(canvas, layout);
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
