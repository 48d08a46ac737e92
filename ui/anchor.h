#pragma once

#include <cstdint>

namespace Velmar {

class uiView;

// Ids of the toolkit that every layer of it agrees on.
constexpr uint32_t kUiNoId = 0x7fffffff;  // a view that has no id yet
constexpr uint32_t kUiRootGroupId = 0;    // every pack's root group
constexpr uint32_t kUiFirstFormWrapperId = 0x20000;
constexpr uint32_t kUiToastId = 0x30000;
// Wherever a view has no root, one screen pixel counts as this many
// millimetres (units).
constexpr float kUiDefaultScale = 0.2f;

// A length in pixels (unit 0) or in units, millimetres on the screen (unit 1),
// which the root scale turns into pixels.
struct uiLength {
  int32_t unit = 0;
  float value = 0;

  // Returns the length in pixels at the given root scale.
  float Pixels(float scale) const { return unit == 1 ? value / scale : value; }
};

// A point on another view: fraction 0 is its leading (left or top) edge, 1 its
// trailing edge. The pointer, when set, wins over the id; id 0 is the pack's
// root group.
struct uiEdgeRef {
  float fraction = 0;
  uint32_t id = kUiNoId;
  uiView* view = nullptr;  // not owned

  static uiEdgeRef Of(uint32_t refId, float fraction) { return uiEdgeRef{fraction, refId, nullptr}; }
  static uiEdgeRef Of(uiView* refView, float fraction) { return uiEdgeRef{fraction, kUiNoId, refView}; }
};

// One anchor of a view, telling the layout where one edge or the extent of the
// view on one axis goes. Kinds: a point of the view on a reference point, a
// point of the view between two reference points, an extent that is a share
// of the distance between two reference points, a fixed extent, an extent
// that a callback of the view gives. The first two are point anchors, the
// others size anchors. Only the fields of its kind are read; value and
// resolved belong to the layout run that writes them.
struct uiAnchor {
  enum Kind : int32_t { kPointOn = 0, kPointBetween = 1, kShareSize = 2, kFixedSize = 3, kCallbackSize = 4 };
  int32_t kind = kPointOn;  // a Kind
  float value = 0;          // pixels, written by the layout
  bool resolved = false;    // cleared at the start of every layout run

  float ownFraction = 0;  // kinds 0, 1: which point of this view is placed
  uiEdgeRef first;        // kinds 0, 1, 2
  uiEdgeRef second;       // kinds 1, 2
  float blend = 0;        // kind 1: 0 the first point, 1 the second
  float factor = 1;       // kind 2
  uiLength offset;        // kinds 0, 1
  uiLength minimum;       // kind 2; value 0: no minimum
  uiLength maximum;       // kind 2; value 0: no maximum
  uiLength size;          // kind 3

  bool IsSize() const { return kind >= 2 && kind <= 4; }

  // Fill a caller's record: a kind-0 record without offset, the same with an
  // offset, and a kind-3 fixed size.
  static void Make(uiAnchor& record, float ownFraction, const uiEdgeRef& reference);
  static void MakeWithOffset(uiAnchor& record, float ownFraction, const uiEdgeRef& reference, const uiLength& offset);
  static void MakeSize(uiAnchor& record, const uiLength& length);
};

}  // namespace Velmar
