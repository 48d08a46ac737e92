#pragma once

#include "ui/anchor.h"

namespace Velmar {

// Short builders for the anchors that forms lay out in millimetres.

// Places point own of a view on the reference point, shifted by offsetMm.
inline uiAnchor MmAt(float own, const uiEdgeRef& ref, float offsetMm = 0) {
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, own, ref, uiLength{1, offsetMm});
  return a;
}

// A fixed extent of mm millimetres.
inline uiAnchor MmSize(float mm) {
  uiAnchor a;
  uiAnchor::MakeSize(a, uiLength{1, mm});
  return a;
}

// A point across the pack's root group: 0 its leading edge, 1 its trailing edge.
inline uiEdgeRef RootEdge(float fraction) { return uiEdgeRef::Of(kUiRootGroupId, fraction); }

}  // namespace Velmar
