/*
 * Paints single-line text boxes and title bars, and gives the bar its back and close buttons as
 * child views. Painting reads the fields afresh each time, while the buttons exist only after
 * UpdateButtons has run with the bar in a pack. Hover and press feedback comes from the root's
 * current target, not from state kept in the views. A button click goes through a lambda to the
 * bar's own callback, so the bar has to outlive its buttons.
 */
#include "ui/form_title.h"

#include "core/engine_state.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/glyphs.h"
#include "ui/pack.h"
#include "ui/root.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::RectF;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

constexpr Color kBarColor = ColorFromWord(0xD0382030);
constexpr Color kBackActive = ColorFromWord(0x3000FF00);
constexpr Color kCloseActive = ColorFromWord(0x800000FF);
constexpr float kChevronMm = 0.6f;
constexpr float kChevronHeightFactor = 2.2f;

// An all-zero colour stands for "not set" and switches the fill or border off; black with a
// non-zero alpha still counts as a colour.
bool IsNoColor(const Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

// True while the view is the pointer target, hovered or pressed.
bool IsHotTarget(const uiView* v) {
  // A view without a root cannot be the target, so it is painted in its plain state.
  const Velmar::uiRoot* r = v->root();
  return r && r->target == v &&
         (r->targetState == Velmar::uiRoot::kTargetHover || r->targetState == Velmar::uiRoot::kTargetPressed);
}

void PaintClose(uiView* v, Canvas* canvas) {
  const RectF& f = v->frame;
  if (IsHotTarget(v)) {
    canvas->SetFillColor(kCloseActive);
    canvas->DrawRect(f, Canvas::kShapeFill);
  }
  Velmar::DrawCrossInRect(canvas, f.left, f.top, f.right, f.bottom);
}

void PaintBack(uiView* v, Canvas* canvas) {
  const RectF& f = v->frame;
  if (IsHotTarget(v)) {
    canvas->SetFillColor(kBackActive);
    canvas->DrawRect(f, Canvas::kShapeFill);
  }
  Velmar::PrepareGlyphStroke(canvas);
  // Dividing units by the display scale gives pixels: at 0.2, k is 3, so the chevron reaches 3 px
  // to each side of the centre and 6.6 px up and down.
  const float k = kChevronMm / Velmar::DisplayScale();
  const Velmar::PointF c = f.Center();
  canvas->MoveTo(c.x + k, c.y - kChevronHeightFactor * k);
  canvas->LineTo(c.x - k, c.y);
  canvas->LineTo(c.x + k, c.y + kChevronHeightFactor * k);
  canvas->DrawPath(Canvas::kShapeStroke);
}

}  // namespace

// ---- Text view ----------------------------------------------------------------------

TextView::TextView() : cornerRadiusX(1 / Velmar::DisplayScale()), cornerRadiusY(1 / Velmar::DisplayScale()) {
  OnDraw = &TextView::Paint;
}

// The mode goes straight to the canvas: Paint passes 0 after setting a fill colour and 1 after
// setting a stroke colour.
void TextView::FillShape(Canvas* canvas, int32_t mode) const {
  if (rounded) {
    canvas->DrawRoundRect(frame, cornerRadiusX, cornerRadiusY, mode);
  } else {
    canvas->DrawRect(frame, mode);
  }
}

void TextView::Paint(uiView* view, Canvas* canvas) {
  auto* tv = static_cast<TextView*>(view);
  const RectF& f = tv->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  if (!IsNoColor(tv->backgroundColor)) {
    canvas->SetFillColor(tv->backgroundColor);
    tv->FillShape(canvas, 0);
  }
  // The overlay lies over the background but under the text, so a translucent one tints the box
  // and leaves the text clear. Target states other than hover and pressed draw nothing.
  if (const Velmar::uiRoot* r = tv->root(); r && r->target == tv) {
    const Color overlay = r->targetState == Velmar::uiRoot::kTargetHover     ? tv->hoverColor
                          : r->targetState == Velmar::uiRoot::kTargetPressed ? tv->pressedColor
                                                                             : Color();
    if (!IsNoColor(overlay)) {
      canvas->SetFillColor(overlay);
      tv->FillShape(canvas, 0);
    }
  }
  if (!tv->text.empty()) {
    // Both edges move by the offset, so it shifts the aligned text without changing the room it is
    // aligned in.
    const RectF box{f.left + tv->textOffsetX, f.top + tv->textOffsetY, f.right + tv->textOffsetX,
                    f.bottom + tv->textOffsetY};
    canvas->SetTextColor(tv->textColor);
    canvas->SetFont(tv->fontFamily, (f.bottom - f.top) * tv->fontSizeFactor, tv->italic, tv->bold);
    const RectF m = canvas->MeasureText(0, 0, tv->text);
    // The measured ink need not start at 0, so its left and top are subtracted. With a box 100
    // wide from 0 and ink from 2 to 42, x starts at -2, the spare room is 60, and centring gives
    // 28: the ink runs from 30 to 70.
    float x = box.left - m.left;
    float y = box.top - m.top;
    const float spareX = (box.right - box.left) - (m.right - m.left);
    const float spareY = (box.bottom - box.top) - (m.bottom - m.top);
    if (tv->hAlign == 1) x += spareX / 2;
    if (tv->hAlign == 2) x += spareX;
    if (tv->vAlign == 2) y += spareY / 2;
    if (tv->vAlign == 1) y += spareY;
    canvas->DrawText(x, y, tv->text);
  }
  if (!IsNoColor(tv->borderColor)) {
    canvas->SetStrokeWidth(tv->borderWidth);
    canvas->SetStrokeColor(tv->borderColor);
    tv->FillShape(canvas, 1);
  }
}

// ---- Form title ---------------------------------------------------------------------

FormTitle::FormTitle() { Init(kDefaultId); }

// The height anchor takes heightMm as it is now, so a changed height needs another Init. The title
// text, its alignment and the font factor are kept.
void FormTitle::Init(uint32_t viewId) {
  OnBack = nullptr;
  OnClose = nullptr;
  id = viewId;
  showBack = false;
  showClose = false;
  layoutMode = 0;
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0));
  SetLeftAnchor(a);
  SetTopAnchor(a);
  uiAnchor::Make(a, 1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1));
  SetRightAnchor(a);
  uiAnchor::MakeSize(a, uiLength{1, heightMm});
  SetHeight(a);
  OnDraw = &FormTitle::Paint;
}

// The button's width is heightMm and its top and bottom follow the bar, which makes it square
// while the bar has that height. The anchors name the bar by id, so the id must be final before
// this runs.
uiView* FormTitle::MakeButton(uint32_t buttonId, bool right) {
  auto* button = new uiView();
  button->id = buttonId;
  uiAnchor a;
  uiAnchor::Make(a, right ? 1 : 0, uiEdgeRef::Of(id, right ? 1 : 0));
  button->SetLeftAnchor(a);  // the first horizontal slot holds whichever edge is pinned
  uiAnchor::MakeSize(a, uiLength{1, heightMm});
  button->SetWidth(a);
  uiAnchor::Make(a, 0, uiEdgeRef::Of(id, 0));
  button->SetTopAnchor(a);
  uiAnchor::Make(a, 1, uiEdgeRef::Of(id, 1));
  button->SetBottomAnchor(a);
  button->OnDoubleClick = &Velmar::NoOperation<float, float>;  // swallowed
  return button;
}

void FormTitle::UpdateButtons() {
  Velmar::uiPack* p = pack();
  if (!p) return;
  // The old buttons go first because AddChild refuses an id the pack already holds. Removal is by
  // id in the whole pack, not just in this bar.
  p->RemoveView(kCloseId, true);
  p->RemoveView(kBackId, true);
  if (showClose) {
    uiView* close = MakeButton(kCloseId, true);
    close->OnDraw = &PaintClose;
    close->OnClick = [this](uiView*, float, float) {
      if (OnClose) {
        // The copy keeps the function alive while it runs, even if the callback clears OnClose or
        // takes the bar down.
        auto callback = OnClose;
        callback();
      }
    };
    // A refused view has not entered the pack, so it is still owned here.
    if (!AddChild(close)) delete close;
  }
  if (showBack) {
    uiView* back = MakeButton(kBackId, false);
    back->OnDraw = &PaintBack;
    back->OnClick = [this](uiView*, float, float) {
      if (OnBack) {
        auto callback = OnBack;
        callback();
      }
    };
    if (!AddChild(back)) delete back;
  }
}

void FormTitle::Paint(uiView* view, Canvas* canvas) {
  auto* title = static_cast<FormTitle*>(view);
  const RectF& f = title->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  canvas->SetFillColor(kBarColor);
  canvas->DrawRect(f, Canvas::kShapeFill);
  canvas->SetFont(u"Consolas", (f.bottom - f.top) * title->fontSizeFactor, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  const RectF m = canvas->MeasureText(0, 0, title->title);
  float x = 0;
  // Any alignment other than 0 and 1 leaves the bar without its title.
  if (title->titleAlign == 1) {
    x = f.left + ((f.right - f.left) - (m.right - m.left)) / 2 - m.left;
  } else if (title->titleAlign == 0) {
    x = f.left + 1 / Velmar::DisplayScale() - m.left;
  } else {
    return;
  }
  const float y = f.top + ((f.bottom - f.top) - (m.bottom - m.top)) / 2 - m.top;
  canvas->DrawText(x, y, title->title);
}

}  // namespace UI
