/*
 * Fills a caller's anchor record for two common cases, a point placed on a reference and a fixed
 * extent.
 */
#include "ui/anchor.h"

namespace Velmar {

void uiAnchor::Make(uiAnchor& record, float ownFraction, const uiEdgeRef& reference) {
  MakeWithOffset(record, ownFraction, reference, uiLength{});
}

void uiAnchor::MakeWithOffset(uiAnchor& record, float ownFraction, const uiEdgeRef& reference, const uiLength& offset) {
  // Starting from a default record drops whatever an earlier use left in the fields the new kind
  // doesn't set.
  record = uiAnchor{};
  record.kind = uiAnchor::kPointOn;
  record.ownFraction = ownFraction;
  record.first = reference;
  record.offset = offset;
}

void uiAnchor::MakeSize(uiAnchor& record, const uiLength& length) {
  record = uiAnchor{};
  record.kind = uiAnchor::kFixedSize;
  record.size = length;
}

}  // namespace Velmar
