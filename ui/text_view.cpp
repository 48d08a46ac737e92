/*
 * Paints a text view from its public fields in three layers: background, text, border. Paint is
 * installed as OnDraw, so it gets the view as an argument and reads all state afresh on each call.
 * ShapeRect gives the area that the fill, text box and border share.
 */
#include "ui/text_view.h"

#include <algorithm>

#include "core/text_util.h"
#include "s52/canvas.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

bool IsNoColor(const Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

}  // namespace

uiTextView::uiTextView() { OnDraw = &uiTextView::Paint; }

RectF uiTextView::ShapeRect() const {
  RectF r = frame;
  if (shape != 3) return r;
  const float side = std::min(r.right - r.left, r.bottom - r.top);
  const PointF c = r.Center();
  // A 100 by 40 frame at the origin has its centre at (50, 20) and side 40, so the circle spans x
  // 30 to 70.
  return RectF{c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2};
}

void uiTextView::FillOrStroke(Canvas* canvas, const RectF& r, int32_t mode) const {
  const float s = RootScale();
  if (shape == 1) {
    canvas->DrawRoundRect(r, cornerRadiusX / s, cornerRadiusY / s, mode);
  } else if (shape == 2 || shape == 3) {
    canvas->DrawEllipse(r, mode);
  } else {
    canvas->DrawRect(r, mode);
  }
}

void uiTextView::Paint(uiView* view, Canvas* canvas) {
  auto* tv = static_cast<uiTextView*>(view);
  if (tv->frame.right <= tv->frame.left || tv->frame.bottom <= tv->frame.top) return;
  const RectF r = tv->ShapeRect();
  const float s = tv->RootScale();
  const uiRoot* root = tv->root();
  const std::string text = ResolveText(tv->text, root);

  Color fill = tv->backgroundColor;
  // The colour test comes first because ShowsPressed consumes the clicked flag and requests a
  // redraw.
  if (!IsNoColor(tv->pressedColor) && tv->ShowsPressed()) {
    fill = tv->pressedColor;
  } else if (!IsNoColor(tv->hoverColor) && root && root->target == tv && root->targetState == uiRoot::kTargetHover &&
             !root->touchMode) {
    fill = tv->hoverColor;
  }
  if (!IsNoColor(fill)) {
    canvas->SetFillColor(fill);
    tv->FillOrStroke(canvas, r, 0);
  }
  if (!text.empty()) {
    const RectF box{r.left + tv->textOffsetX / s, r.top + tv->textOffsetY / s, r.right + tv->textOffsetX / s,
                    r.bottom + tv->textOffsetY / s};
    canvas->SetTextColor(tv->textColor);
    // Both forms give pixels: a share of 0.5 in a 40 pixel tall shape is 20, and so is a size of 4
    // units at scale 0.2.
    const float size = tv->textSizeInUnits ? tv->textSize / s : tv->textSize * (r.bottom - r.top);
    canvas->SetFont(tv->fontFamily, size, tv->italic, tv->bold);
    DrawAlignedText(canvas, ToWide(text), box, tv->hAlign, tv->vAlign, tv->boxed);
  }
  if (!IsNoColor(tv->borderColor)) {
    const float w = tv->borderWidth / s;
    canvas->SetStrokeWidth(w);
    canvas->SetStrokeColor(tv->borderColor);
    tv->FillOrStroke(canvas, RectF{r.left + w, r.top + w, r.right - w, r.bottom - w}, 1);
  }
}

}  // namespace Velmar
