#include "panels/bk_xtd.h"

#include <utility>

#include "core/text_util.h"
#include "panels/block_glyphs.h"
#include "panels/block_layout.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::uiView;

constexpr float kArrowMm = 8;

CrossTrackMaker& Maker() {
  static CrossTrackMaker maker;
  return maker;
}

}  // namespace

BkXTD::BkXTD() {
  // The graphic in the right half: the text centred, the side's arrow beside
  // it.
  pack.rootGroup().OnDraw = [this](uiView* self, Canvas* c) {
    ClearDrawn();
    const Velmar::RectF& f = self->frame;
    const float h = f.bottom - f.top;
    if (f.right - f.left <= 0 || h <= 0) return;
    const float left = (f.left + f.right) / 2;
    c->SetFont(u"Consolas", h * 0.6f, false, true);
    c->SetTextColor(SchemeColorOf(alarm ? SchemeColor::kRed : SchemeColor::kForeground));
    const Velmar::RectF drawn = DrawTextCentred(c, Velmar::ToWide(crossTrackText), left, f.right, f.top, f.bottom);
    NoteDrawn(0, crossTrackText);
    const float a = MmToPx(kArrowMm);
    if (side < 0) DrawDirectionArrow(c, 3, drawn.left - 0.5f * a, f.top + h / 2 - 0.5f * a, a);
    if (side > 0) DrawDirectionArrow(c, 2, drawn.right + 0.5f * a, f.top + h / 2 - 0.5f * a, a);
  };
  TextView* labelView = MakeTextView(kLabelId, 0.5f, false, kAlignLeft);
  PlaceView(labelView, EdgeOf(0, 0, 0, 1.5f), EdgeOf(0, 0.2f, 1), EdgeOf(0, 0), EdgeOf(0, 1, 1));
  HookPaint(labelView, [this](uiView* self, Canvas*) {
    auto* v = static_cast<TextView*>(self);
    v->textColor = SchemeColorOf(SchemeColor::kSecondaryText);
    v->text = label;
  });
  pack.AddView(labelView);
  TextView* bearingView = MakeTextView(kBearingId, 0.6f, true, kAlignLeft);
  PlaceView(bearingView, EdgeOf(kLabelId, 1), EdgeOf(0, 0.5f, 1), EdgeOf(0, 0), EdgeOf(0, 1, 1));
  HookPaint(bearingView, [this](uiView* self, Canvas*) {
    auto* v = static_cast<TextView*>(self);
    v->textColor = SchemeColorOf(SchemeColor::kForeground);
    v->text = Velmar::ToWide(bearingText);
  });
  pack.AddView(bearingView);
}

void SetCrossTrackMaker(CrossTrackMaker maker) { Maker() = std::move(maker); }

BkXTD* MakeCrossTrackBlock() {
  BkXTD* made = Maker() ? Maker()() : nullptr;
  return made ? made : new BkXTD();
}

}  // namespace UI
