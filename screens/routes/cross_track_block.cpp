/*
 * Lays out and paints three text views from fields that are read at each paint, so a changed field
 * shows at the next one. The value takes the left 40 % of the width and paints itself; label and
 * bearing share the rest, and their hooks only copy text and colour into the view.
 */
#include "screens/routes/cross_track_block.h"

#include "core/text_util.h"
#include "panels/block_glyphs.h"
#include "panels/block_layout.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::uiView;

// Share of the value view's height the arrow takes from the text area.
constexpr float kArrowShare = 0.4f;

}  // namespace

CrossTrackBlock::CrossTrackBlock() {
  TextView* valueView = MakeTextView(kValueId, 0.7f, true, kAlignCentre);
  PlaceView(valueView, EdgeOf(0, 0, 0, 1.5f), EdgeOf(0, 0.4f, 1), EdgeOf(0, 0, 0, -0.5f), EdgeOf(0, 1, 1, -0.5f));
  valueView->OnDraw = [this](uiView* self, Canvas* c) {
    // Runs before the early return, so a paint without a value leaves no earlier record; NoteDrawn
    // follows once the text is drawn.
    ClearDrawn();
    const Velmar::RectF& f = self->frame;
    const float h = f.bottom - f.top;
    // Without a value (no fix, no monitored route) the graphic is not drawn.
    if (f.right - f.left <= 0 || h <= 0 || crossTrackText.empty()) return;
    float left = f.left;
    float right = f.right;
    c->SetTextColor(SchemeColorOf(alarm ? SchemeColor::kRed : SchemeColor::kForeground));
    c->SetFont(u"Consolas", 0.7f * h, false, true);
    // The arrow's share comes off its own side, and the text is centred in what remains. With h 50
    // in a frame from 0 to 200, a negative side moves left to 20 and the text's centre from 100 to
    // 110. Side 0 keeps the full width without an arrow.
    if (side < 0) {
      left += kArrowShare * h;
      DrawDirectionArrow(c, 3, left, f.top, h);
    } else if (side > 0) {
      right -= kArrowShare * h;
      DrawDirectionArrow(c, 2, right, f.top, h);
    }
    const float inset = MmToPx(0.5f);
    DrawTextCentred(c, Velmar::ToWide(crossTrackText), left, right, f.top + inset, f.bottom - inset);
    NoteDrawn(kValueId, crossTrackText);
  };
  pack.AddView(valueView);

  TextView* labelView = MakeTextView(kLabelId, 0.7f, false, kAlignCentre);
  PlaceView(labelView, EdgeOf(kValueId, 1), EdgeOf(0, 1, 1), EdgeOf(0, 0), FixedMm(4));
  HookPaint(labelView, [this](uiView* self, Canvas*) {
    auto* v = static_cast<TextView*>(self);
    v->textColor = SchemeColorOf(SchemeColor::kSecondaryText);
    v->text = label;
  });
  pack.AddView(labelView);

  TextView* bearingView = MakeTextView(kBearingId, 0.8f, true, kAlignCentre);
  PlaceView(bearingView, EdgeOf(kValueId, 1), EdgeOf(0, 1, 1), EdgeOf(kLabelId, 1), EdgeOf(0, 1, 1));
  HookPaint(bearingView, [this](uiView* self, Canvas*) {
    auto* v = static_cast<TextView*>(self);
    v->textColor = SchemeColorOf(SchemeColor::kForeground);
    v->text = Velmar::ToWide(bearingText);
  });
  pack.AddView(bearingView);
}

}  // namespace UI
