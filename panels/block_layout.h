#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "ui/anchor.h"
#include "ui/form_title.h"
#include "ui/view.h"

namespace UI {

// Anchors of the blocks' child views, offsets and sizes in display
// millimetres.

// This view's point ownFraction (0 leading edge, 1 trailing edge) on the
// point fraction of the view refId (0 the block's root group), moved by
// offsetMm.
inline Velmar::uiAnchor EdgeOf(uint32_t refId, float fraction, float ownFraction = 0, float offsetMm = 0) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeWithOffset(a, ownFraction, Velmar::uiEdgeRef::Of(refId, fraction),
                                   Velmar::uiLength{1, offsetMm});
  return a;
}

// A fixed extent.
inline Velmar::uiAnchor FixedMm(float mm) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeSize(a, Velmar::uiLength{1, mm});
  return a;
}

// Sets the four anchors: left, right (or width), top, bottom (or height).
inline void PlaceView(Velmar::uiView* v, const Velmar::uiAnchor& left, const Velmar::uiAnchor& right,
                      const Velmar::uiAnchor& top, const Velmar::uiAnchor& bottom) {
  v->SetAnchor(0, left);
  v->SetAnchor(1, right);
  v->SetAnchor(2, top);
  v->SetAnchor(3, bottom);
}

// Wraps the view's paint: the hook first, then the view's own painting.
inline void HookPaint(Velmar::uiView* view, std::function<void(Velmar::uiView*, Velmar::Canvas*)> hook) {
  view->OnDraw = [hook = std::move(hook), draw = std::move(view->OnDraw)](Velmar::uiView* self, Velmar::Canvas* c) {
    hook(self, c);
    if (draw) draw(self, c);
  };
}

// A text view of the blocks: "Consolas", its text size a share of its
// height, horizontal alignment 1 centred, 2 right, 3 left.
inline TextView* MakeTextView(uint32_t id, float sizeFactor, bool bold, int32_t hAlign) {
  auto* v = new TextView();
  v->id = id;
  v->fontFamily = u"Consolas";
  v->fontSizeFactor = sizeFactor;
  v->bold = bold;
  v->hAlign = hAlign;
  return v;
}

// Horizontal alignments of the blocks' text views.
inline constexpr int32_t kAlignCentre = 1;
inline constexpr int32_t kAlignLeft = 3;

// Strokes the separator line of a view along its bottom edge: 1 pixel of
// opaque grey 0x7D; nothing for an empty frame.
void DrawSeparator(Velmar::uiView* view, Velmar::Canvas* canvas);

}  // namespace UI
