// The root's input dispatch: the entry points the host window calls, the
// pointer target and the timer step.
#include <iterator>

#include "core/time_util.h"
#include "ui/root.h"

namespace Velmar {
namespace {

constexpr int64_t kPressedDelayMs = 200;

// These filters let one event reach different views at the same point: a wheel turn can pass over
// a button without a wheel handler and land on a view below that has one.
bool AcceptsClick(uiView* v) { return v->HasClickHandler(); }
bool AcceptsMouseDown(uiView* v) { return v->HasMouseDownHandler(); }
bool AcceptsMouseUp(uiView* v) { return v->HasMouseUpHandler(); }
bool AcceptsMouseMove(uiView* v) { return v->HasMouseMoveHandler(); }
bool AcceptsWheel(uiView* v) { return v->HasWheelHandler(); }
bool AcceptsRightDown(uiView* v) { return v->HasRightDownHandler(); }
bool AcceptsRightUp(uiView* v) { return v->HasRightUpHandler(); }
bool AcceptsTouch(uiView* v) { return v->HasTouchHandler(); }

// Calls the point handler of the view under (x, y) that has one.
void DeliverPoint(uiRoot& root, float x, float y, bool (*accept)(uiView*), uiView::PointHandler uiView::*handler) {
  uiView* view = root.HitAt(uiPoint{x, y, 0, 0}, accept);
  if (!view) return;
  // Calling a copy keeps the handler alive while it runs, even if it removes its own view or
  // replaces the handler.
  auto callback = view->*handler;
  callback(view, x, y);
}

}  // namespace

uiView* uiRoot::HitAt(const uiPoint& p, bool (*accept)(uiView*)) { return HitTest(p.x, p.y, accept); }

uiView* uiRoot::CommonTouchHit(bool (*accept)(uiView*)) {
  uiView* common = nullptr;
  for (const auto& [touchId, p] : touchPoints) {
    uiView* hit = HitAt(p, accept);
    // With no touch points the loop does not run and the result is null, which is how the target
    // clears after the last finger lifts.
    if (!hit || (common && hit != common)) return nullptr;
    common = hit;
  }
  return common;
}

// The drag and pinch recognisers need no entry here: they hold an armed flag and axes, while a
// captured view sits in target, which this leaves alone.
void uiRoot::ForgetView(uiView* view) {
  if (tap.downView == view) tap.Clear();
  if (doubleTap.view == view) doubleTap.Clear();
  if (longPress.view == view) longPress.Clear();
  if (twoFingerTap.view == view) twoFingerTap.Clear();
}

bool uiRoot::UpdatePointerTarget(uiView* view) {
  // A captured drag or pinch keeps its view wherever the pointer goes, until EndGesture resets the
  // state.
  if (target && (targetState == uiRoot::kTargetDragging || targetState == uiRoot::kTargetPinching)) return false;
  uiView* next = view;
  int32_t state = view ? uiRoot::kTargetPressed : uiRoot::kTargetNone;
  if (!view && touchMode) {
    next = CommonTouchHit(AcceptsClick);
    // Sliding off the view that got the down gives hover on another view, and sliding back gives
    // pressed again with a fresh time.
    if (next) state = next == tap.downView ? uiRoot::kTargetPressed : uiRoot::kTargetHover;
  } else if (!view) {
    next = HitAt(mouse, AcceptsClick);
    if (next)
      state =
          next == tap.downView && mouse.state == uiPoint::kMouseDown ? uiRoot::kTargetPressed : uiRoot::kTargetHover;
  }
  // Moves that stay on the same view stop here and keep targetTimeMs, so they do not restart the
  // 200 ms that OnTimer measures.
  if (next == target && state == targetState) return false;
  target = next;
  targetState = state;
  targetTimeMs = NowMilliseconds();
  pressedDelay = false;
  return true;
}

// ---- Mouse ------------------------------------------------------------------------

void uiRoot::OnMouseDown(float x, float y) {
  mouse = uiPoint{x, y, 6, NowMilliseconds()};
  touchMode = false;
  // Runs before the hit tests so that they no longer find a view this press has closed.
  CloseOnOutsideClick(x, y);
  // The view is passed in because tap has not seen this press yet, so its downView is still the
  // earlier one. A null result is looked up again inside and clears the target.
  if (UpdatePointerTarget(HitAt(mouse, AcceptsClick))) redraw = true;
  DeliverPoint(*this, x, y, AcceptsMouseDown, &uiView::OnMouseDown);
  tap.OnDown(*this);
  doubleTap.OnDown(*this);
  longPress.OnDown(*this);
  drag.OnDown(*this);
  twoFingerTap.Clear();
  // The gesture must end before pinch.Clear resets pinchData, which the closing OnPinch call still
  // receives.
  if (targetState == uiRoot::kTargetPinching) EndGesture(nullptr);
  pinch.Clear(*this);
}

void uiRoot::OnMouseUp(float x, float y) {
  mouse = uiPoint{x, y, 5, NowMilliseconds()};
  touchMode = false;
  DeliverPoint(*this, x, y, AcceptsMouseUp, &uiView::OnMouseUp);
  tap.OnUp(*this);
  doubleTap.OnUp(*this);
  longPress.Clear();
  if (targetState == uiRoot::kTargetDragging) EndGesture(nullptr);
  drag.Clear(*this);
  // Drops a pressed or hovered target without any callback, since EndGesture calls one just for
  // drags and pinches. The next line then picks what lies under the pointer, as hover because the
  // button is up.
  EndGesture(nullptr);
  if (UpdatePointerTarget(nullptr)) redraw = true;
}

void uiRoot::OnMouseMove(float x, float y) {
  // Fields are set one by one to keep mouse.state: with the button held it stays 6, so the view
  // under the pointer can still count as pressed.
  mouse.x = x;
  mouse.y = y;
  mouse.timeMs = NowMilliseconds();
  touchMode = false;
  DeliverPoint(*this, x, y, AcceptsMouseMove, &uiView::OnMouseMove);
  // Comes before the target update, so a drag captured by this move already holds the target.
  drag.OnMove(*this);
  if (UpdatePointerTarget(nullptr)) redraw = true;
}

void uiRoot::OnMouseWheel(float x, float y, int16_t delta) {
  mouse.x = x;
  mouse.y = y;
  mouse.timeMs = NowMilliseconds();
  touchMode = false;
  if (uiView* view = HitAt(mouse, AcceptsWheel)) {
    auto callback = view->OnMouseWheel;
    callback(view, x, y, delta);
  }
  // The wheel handler may have scrolled something else under a resting pointer.
  if (UpdatePointerTarget(nullptr)) redraw = true;
}

void uiRoot::OnRightDown(float x, float y) {
  mouse.x = x;
  mouse.y = y;
  mouse.timeMs = NowMilliseconds();
  touchMode = false;
  CloseOnOutsideClick(x, y);
  DeliverPoint(*this, x, y, AcceptsRightDown, &uiView::OnRightDown);
}

void uiRoot::OnRightUp(float x, float y) {
  mouse.x = x;
  mouse.y = y;
  mouse.timeMs = NowMilliseconds();
  touchMode = false;
  DeliverPoint(*this, x, y, AcceptsRightUp, &uiView::OnRightUp);
}

// ---- Touch ------------------------------------------------------------------------

void uiRoot::OnTouchDown(bool addedFinger) {
  if (touchPoints.size() == 1) CloseOnOutsideClick(touchPoints.begin()->second.x, touchPoints.begin()->second.y);
  if (UpdatePointerTarget(CommonTouchHit(AcceptsClick))) redraw = true;
  DeliverTouch(1);
  // A further finger rules out the single-pointer gestures, so they are dropped instead of
  // started. A running drag gets its phase 2 call before drag.Clear resets the samples.
  if (addedFinger) {
    tap.Clear();
    doubleTap.Clear();
    longPress.Clear();
    if (targetState == uiRoot::kTargetDragging) EndGesture(nullptr);
    drag.Clear(*this);
  } else {
    tap.OnDown(*this);
    doubleTap.OnDown(*this);
    longPress.OnDown(*this);
    drag.OnDown(*this);
  }
  twoFingerTap.OnTouchDown(*this);
  // Exactly two points start a pinch; a third finger ends a running one.
  if (touchPoints.size() == 2) {
    pinch.Arm(*this);
  } else {
    if (targetState == uiRoot::kTargetPinching) EndGesture(nullptr);
    pinch.Clear(*this);
  }
}

void uiRoot::OnTouchUp() {
  tap.OnUp(*this);
  doubleTap.OnUp(*this);
  longPress.Clear();
  if (targetState == uiRoot::kTargetDragging) EndGesture(nullptr);
  drag.Clear(*this);
  twoFingerTap.OnTouchUp(*this);
  if (targetState == uiRoot::kTargetPinching) EndGesture(nullptr);
  pinch.Clear(*this);
  // Equal sizes mean that every finger lifted. With two points and one lifted, 1 differs from 2
  // and a plain target survives for the finger that stays.
  if (touchChanged_.size() == touchPoints.size()) EndGesture(nullptr);
  // Lifted points leave the map last, so the recognisers above can still read where they were.
  for (const auto& [touchId, p] : touchChanged_) touchPoints.erase(touchId);
}

// Raw touches go to the one view under every point.
void uiRoot::DeliverTouch(unsigned kind) {
  uiView* view = CommonTouchHit(AcceptsTouch);
  if (!view) return;
  auto callback = view->OnTouch;
  // The handler gets copies, so the maps it reads stay unchanged even if it causes another touch
  // event to be handled meanwhile.
  const uiTouchMap all = touchPoints;
  const uiTouchMap changed = touchChanged_;
  callback(view, kind, changed, all);
}

void uiRoot::OnTouch(unsigned kind, const uiTouchMap& changed, const uiTouchMap& all) {
  // Must be read before touchPoints is replaced. Two fingers landing together in one event on an
  // empty map count as a first touch, not as an added finger.
  const bool addedFinger = !touchPoints.empty();
  touchPoints = all;
  touchChanged_ = changed;
  touchMode = true;
  // A down returns early because OnTouchDown sets the target itself, before it delivers the raw
  // touch; a move or an up delivers first and updates the target at the end.
  if (kind == uiPoint::kTouchDown) {
    OnTouchDown(addedFinger);
    return;
  }
  DeliverTouch(kind);
  if (kind == uiPoint::kTouchMoved) {
    drag.OnMove(*this);
    pinch.OnMove(*this);
  } else if (kind == uiPoint::kTouchUp) {
    OnTouchUp();
  }
  if (UpdatePointerTarget(nullptr)) redraw = true;
}

// ---- Timer ------------------------------------------------------------------------

void uiRoot::OnTimer() {
  // Tasks run first, so views they add or remove are already settled when the tick walk starts.
  RunDueTasks();
  doubleTap.OnTimer();
  longPress.OnTimer(*this);
  TickView(&rootGroup());
  toastHolder_.Step(*this);
  // A view pressed at 1000 ms gets the flag at the first step from 1200 ms on. The flag also stops
  // later steps from asking for a redraw again, until a new target or EndGesture resets it.
  if (targetState == uiRoot::kTargetPressed && !pressedDelay && NowMilliseconds() - targetTimeMs >= kPressedDelayMs) {
    pressedDelay = true;
    redraw = true;
  }
}

}  // namespace Velmar
