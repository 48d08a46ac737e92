/*
 * Builds the two anchor kinds used for layout, with lengths in layout units.
 */
#include "screens/info/card_anchors.h"

#include "ui/view.h"

namespace UI {

// Fractions of 0.5 on both sides with offset 0 centre the view on its reference; 0 against 1
// places it after.
void TieEdge(Velmar::uiView* view, int slot, float ownFraction, Velmar::uiView* reference, float refFraction,
             float offsetUnits) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeWithOffset(a, ownFraction, Velmar::uiEdgeRef::Of(reference, refFraction),
                                   Velmar::uiLength{1, offsetUnits});
  view->SetAnchor(slot, a);
}

void FixExtent(Velmar::uiView* view, int slot, float units) {
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeSize(a, Velmar::uiLength{1, units});
  view->SetAnchor(slot, a);
}

}  // namespace UI
