#pragma once

#include <cstdint>

namespace Velmar {
class uiView;
}

namespace UI {

// Ties one anchor slot of a view (0 left, 1 right, 2 top, 3 bottom): the
// view's edge at ownFraction lies offsetUnits layout units past the point at
// refFraction of the reference view.
void TieEdge(Velmar::uiView* view, int slot, float ownFraction, Velmar::uiView* reference, float refFraction,
             float offsetUnits);
// Gives slot 1 (width) or 3 (height) a fixed extent in layout units.
void FixExtent(Velmar::uiView* view, int slot, float units);

}  // namespace UI
