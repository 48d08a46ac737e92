/*
 * Holds the behaviour that views share: anchors, state queries, dragging, input swallowing and
 * layout notices. The root is reached through the pack, so a detached view is inactive, does not
 * tick and uses the default scale. Dragging is a loop through the anchors: FollowDrag adds each
 * step to the offsets and lays out, and the OnLayout wrapper writes the settled frame back into
 * those offsets for the next step. The helpers that wrap or fill callbacks keep the handlers
 * already installed.
 */
#include "ui/view.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "core/json_util.h"
#include "ui/group.h"
#include "ui/pack.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr char kDraggableKey[] = "VELMAR_DRAGGABLE";

bool IsEmpty(const RectF& r) { return r.right <= r.left || r.bottom <= r.top; }

bool IsAllZero(const RectF& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

bool IsTruthy(const nlohmann::json& v) {
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<int64_t>() != 0;
  if (v.is_number_float()) return std::fabs(v.get<double>()) > 1e-6;
  return false;
}

// Adds the drag's step to the offsets of the view's kind-0 left and top
// anchors, lays its pack out and asks for a redraw.
void FollowDrag(uiView* view, const uiDragData& data) {
  // Other anchor kinds are left alone, so such an axis does not follow the drag. The step is in
  // pixels, matching the unit 0 offsets that MakeDraggable stores.
  if (uiAnchor* left = view->anchor(0); left && left->kind == uiAnchor::kPointOn) {
    left->offset.value += data.current.x - data.previous.x;
  }
  if (uiAnchor* top = view->anchor(2); top && top->kind == uiAnchor::kPointOn) {
    top->offset.value += data.current.y - data.previous.y;
  }
  if (uiPack* pack = view->pack()) {
    pack->Layout();
    if (uiRoot* root = pack->root()) root->redraw = true;
  }
}

// Stores where the layout put the view (after clamping) as its position.
void KeepSettledPosition(uiView* view) {
  uiPack* pack = view->pack();
  const RectF& rootFrame = pack->rootGroup().frame;
  if (uiAnchor* left = view->anchor(0); left && left->kind == uiAnchor::kPointOn) {
    // Without this, dragging past the clamp would pile up offset that the pointer must first undo.
    // If the offset reached 530 but the view was held at 500 in a root group starting at 0,
    // storing 500 lets a step of -5 move it at once.
    left->offset.value = view->frame.left - rootFrame.left;
  }
  if (uiAnchor* top = view->anchor(2); top && top->kind == uiAnchor::kPointOn) {
    top->offset.value = view->frame.top - rootFrame.top;
  }
}

}  // namespace

uiView::uiView() : alive_(std::make_shared<bool>(true)) {}

uiView::~uiView() { *alive_ = false; }

bool uiView::IsActive() const {
  return enabled && visibility == uiView::kVisible && !IsEmpty(frame) && pack_ && pack_->root();
}

bool uiView::HasTickHandler() const {
  return enabled && visibility != uiView::kGone && pack_ && pack_->root() && OnTick;
}

uiRoot* uiView::root() const { return pack_ ? pack_->root() : nullptr; }

float uiView::RootScale() const {
  const uiRoot* r = root();
  return r ? r->scale : kUiDefaultScale;
}

// Frees the slot's previous record, so a pointer taken earlier from anchor() for this slot must
// not be used afterwards.
void uiView::SetAnchor(int slot, const uiAnchor& record) { anchors_[slot] = std::make_unique<uiAnchor>(record); }

void uiView::SetSize(float width, float height, int32_t unit) {
  uiAnchor w, h;
  uiAnchor::MakeSize(w, uiLength{unit, width});
  uiAnchor::MakeSize(h, uiLength{unit, height});
  SetAnchor(1, w);
  SetAnchor(3, h);
}

void uiView::FillParent(uiView* view) {
  if (!view) return;
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
  // One record can serve both axes, and be refilled below, because each setter stores its own
  // copy.
  view->SetLeftAnchor(a);
  view->SetTopAnchor(a);
  uiAnchor::Make(a, 1, uiEdgeRef::Of(kUiRootGroupId, 1));
  view->SetRightAnchor(a);
  view->SetBottomAnchor(a);
}

void uiView::AnchorInside(uiView* reference, uiView* child, float leftMm, float topMm, float rightMm, float bottomMm) {
  if (!reference || !child) return;
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(reference, 0), uiLength{1, leftMm});
  child->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(reference, 0), uiLength{1, topMm});
  child->SetTopAnchor(a);
  // The right and bottom margins are negated so that a positive margin moves the edge inwards.
  uiAnchor::MakeWithOffset(a, 1, uiEdgeRef::Of(reference, 1), uiLength{1, -rightMm});
  child->SetRightAnchor(a);
  uiAnchor::MakeWithOffset(a, 1, uiEdgeRef::Of(reference, 1), uiLength{1, -bottomMm});
  child->SetBottomAnchor(a);
}

void uiView::MakeDraggable(uiView* view, float width, float height, PointF position, int32_t unit) {
  // The flag also prevents wrapping the callbacks twice, which would apply each drag step two
  // times.
  if (!view || view->GetFlag(kDraggableKey)) return;
  view->clampMode = uiView::kClampTenUnits;
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, position.x});
  view->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, position.y});
  view->SetTopAnchor(a);
  view->SetSize(width, height, unit);

  // The capture copies the old handler before the assignment replaces it. The view moves first, so
  // the earlier handler runs after the new layout.
  view->OnDrag = [previous = view->OnDrag](uiView* v, unsigned phase, const uiDragData& data) {
    FollowDrag(v, data);
    if (previous) previous(v, phase, data);
  };
  view->OnLayout = [previous = view->OnLayout](uiView* v) {
    // KeepSettledPosition uses the pack without checking it, so a detached view has to stop here.
    if (!v->pack()) return;
    KeepSettledPosition(v);
    if (previous) previous(v);
  };
  JsonSetValue<bool>(view->Properties(), kDraggableKey, true);
}

void uiView::MakeDraggableCentered(uiView* view, float widthMm, float heightMm) {
  if (!view || view->GetFlag(kDraggableKey) || !view->pack()) return;
  const RectF& rootFrame = view->pack()->rootGroup().frame;
  PointF position;
  // A view that already has a frame keeps its place. Otherwise it is centred: in a root group from
  // 0 to 1000, a width of 40 units at scale 0.2 is 200 pixels, giving a left position of 400.
  if (!IsAllZero(view->frame)) {
    position = PointF{view->frame.left - rootFrame.left, view->frame.top - rootFrame.top};
  } else if (!IsAllZero(rootFrame)) {
    const float s = view->RootScale();
    position.x = (rootFrame.left + rootFrame.right) / 2 - (widthMm / s) / 2;
    position.y = (rootFrame.top + rootFrame.bottom) / 2 - (heightMm / s) / 2;
  }
  MakeDraggable(view, widthMm, heightMm, position, 1);
}

void uiView::SwallowInput(uiView* view) {
  if (!view) return;
  auto fill = [](auto& callback, auto noOp) {
    // Handlers can still be installed after this call, as assigning one simply replaces the empty
    // handler.
    if (!callback) callback = noOp;
  };
  fill(view->OnMouseDown, &NoOperation<float, float>);
  fill(view->OnMouseUp, &NoOperation<float, float>);
  fill(view->OnMouseMove, &NoOperation<float, float>);
  fill(view->OnMouseWheel, &NoOperation<float, float, int16_t>);
  fill(view->OnRightDown, &NoOperation<float, float>);
  fill(view->OnRightUp, &NoOperation<float, float>);
  fill(view->OnClick, &NoOperation<float, float>);
  fill(view->OnDoubleClick, &NoOperation<float, float>);
  fill(view->OnLongPress, &NoOperation<float, float>);
  fill(view->OnTwoFingerTap, &NoOperation<uiPoint*>);
  fill(view->OnDrag, &NoOperation<unsigned, const uiDragData&>);
  fill(view->OnPinch, &NoOperation<unsigned, const uiPinchData&>);
  fill(view->OnTouch, &NoOperation<unsigned, const uiTouchMap&, const uiTouchMap&>);
}

nlohmann::json& uiView::Properties() {
  if (!props_) props_ = std::make_unique<nlohmann::json>();
  return *props_;
}

bool uiView::GetFlag(std::string_view key) const {
  if (!props_ || !props_->is_object()) return false;
  try {
    const auto it = props_->find(std::string(key));
    return it != props_->end() && IsTruthy(*it);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Answers in two stages: the pointer must be down at all, by touch or mouse according to the
// root's mode, and then either the root's captured target or, without one, the pointer's position
// decides.
bool uiView::IsPressed() const {
  const uiRoot* r = root();
  uiPoint pointer;
  if (!r || !r->GetPrimaryPointer(pointer)) return false;
  if (r->touchMode) {
    bool down = false;
    for (const auto& [touchId, p] : r->touchPoints)
      down = down || p.state == uiPoint::kTouchDown || p.state == uiPoint::kTouchMoved;
    if (!down) return false;
  } else if (r->mouse.state != uiPoint::kMouseDown) {
    return false;
  }
  if (r->target && r->targetState >= uiRoot::kTargetPressed && r->targetState <= uiRoot::kTargetPinching) {
    if (r->target == this) return true;
    // The target may sit inside forms shown in this view: walk up their packs.
    for (uiPack* p = r->target->pack(); p && p != pack_ && p->owner(); p = p->owner()->pack()) {
      if (p->owner() == this) return true;
    }
    return false;
  }
  // The frame is relative to the pack's origin, so the pointer is converted first: x 300 with an
  // origin at 250 becomes 50. The edges count as inside.
  const float x = pointer.x - pack_->originX;
  const float y = pointer.y - pack_->originY;
  return x >= frame.left && x <= frame.right && y >= frame.top && y <= frame.bottom;
}

bool uiView::ShowsPressed() {
  uiRoot* r = root();
  if (!r) return false;
  if (clicked) {
    clicked = false;
    // The flag is already cleared, so the extra frame paints the normal look again. Only the first
    // call after a click gets true from the flag.
    r->redraw = true;
    return true;
  }
  return r->target == this && r->targetState == uiRoot::kTargetPressed && r->pressedDelay;
}

void uiView::NotifyLayoutRecursive() {
  if (OnLayout) {
    // Runs a copy because the callback may replace or clear OnLayout, which would destroy the
    // function while it is running.
    auto callback = OnLayout;
    callback(this);
  }
  // The child count is read again on each pass, so a callback that removes children does not lead
  // the index past the end.
  for (uint32_t i = 0; i < ChildCount(); ++i) {
    uiView* child = ChildAt(i);
    if (!child) continue;
    // Type 1 children pass the notice on to their own children; other types get just their own
    // callback.
    if (child->Type() == 1) {
      child->NotifyLayoutRecursive();
    } else if (child->OnLayout) {
      auto callback = child->OnLayout;
      callback(child);
    }
  }
}

}  // namespace Velmar
