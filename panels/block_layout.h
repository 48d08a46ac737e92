#pragma once

#include <cstdint>

#include "ui/anchor.h"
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

}  // namespace UI
