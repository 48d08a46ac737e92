/*
 * Turns pointer and touch events into clicks, double clicks, long presses, two-finger taps, drags
 * and pinches. The tap-like recognizers remember the view hit on the way down and hit-test again
 * before they report, so a pointer that has left the view reports nothing. Drag and pinch wait for
 * a movement threshold, then capture the root's target and send phase 0 once and phase 1 for each
 * later move. They share the root's pointer state, and a recognizer that wins clears those that
 * would otherwise report the same touch again.
 */
#include "ui/recognizers.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "ui/drag_velocity.h"
#include "ui/root.h"

namespace Velmar {
namespace {

// Pixel distances are multiplied by the root's scale before they meet this limit: at scale 0.2 a
// drag has to exceed 15 pixels.
constexpr float kDragThresholdMm = 3;
constexpr float kDoubleTapRadiusMm = 6;
constexpr int64_t kDoubleTapMs = 500;
constexpr int64_t kLongPressMs = 500;
constexpr int64_t kTwoFingerTapMs = 500;
constexpr float kSpreadThresholdMm = 3;
// In hundredths of a degree, so a turn must exceed 10 degrees.
constexpr int32_t kTurnThresholdCentiDeg = 1000;

bool AcceptsClick(uiView* v) { return v->HasClickHandler(); }
bool AcceptsDoubleClick(uiView* v) { return v->HasDoubleClickHandler(); }
bool AcceptsLongPress(uiView* v) { return v->HasLongPressHandler(); }
bool AcceptsTwoFingerTap(uiView* v) { return v->HasTwoFingerTapHandler(); }
bool DragsAnyWay(uiView* v) { return v->DragAxes() != 0; }
bool DragsHorizontally(uiView* v) { return (v->DragAxes() & 2) != 0; }
bool DragsVertically(uiView* v) { return (v->DragAxes() & 1) != 0; }
bool PinchesAnyWay(uiView* v) { return v->PinchAxes() != 0; }
bool PinchesBySpread(uiView* v) { return (v->PinchAxes() & 1) != 0; }
bool PinchesByTurn(uiView* v) { return (v->PinchAxes() & 2) != 0; }

// Both accept tables index by the axes tried: 1, 2 or 3.
bool (*const kDragAccept[4])(uiView*) = {nullptr, DragsVertically, DragsHorizontally, DragsAnyWay};
// Entry 0 is not reached, since both OnMove methods return when there are no axes to try.
bool (*const kPinchAccept[4])(uiView*) = {nullptr, PinchesBySpread, PinchesByTurn, PinchesAnyWay};

bool WithinRadius(const uiPoint& a, const uiPoint& b, float scale) {
  // Each axis is tested separately, so the accepted area is a square: at scale 0.2, up to 30
  // pixels either way.
  return std::fabs(a.x - b.x) * scale <= kDoubleTapRadiusMm && std::fabs(a.y - b.y) * scale <= kDoubleTapRadiusMm;
}

// The first two touch points in id order. REQUIRES: at least two points.
void FirstTwo(const uiTouchMap& points, uiPoint* out) {
  auto it = points.begin();
  out[0] = it->second;
  out[1] = std::next(it)->second;
}

float PairDistance(const uiPoint* pair) { return std::hypot(pair[1].x - pair[0].x, pair[1].y - pair[0].y); }

// The turn between two pair angles, the short way round: fingers lying near
// the horizontal with the first on the right flip between +180 and -180
// degrees without turning.
int32_t TurnCentiDeg(const uiPoint* from, const uiPoint* to) {
  int32_t turn = std::abs(uiPinchData::PairAngle(from) - uiPinchData::PairAngle(to));
  // Angles of 17900 and -17900 differ by 35800, which becomes a turn of 200, or 2 degrees.
  return turn > 18000 ? 36000 - turn : turn;
}

}  // namespace

// ---- Tap ----------------------------------------------------------------------

void uiTapRecognizer::OnDown(uiRoot& root) {
  // Forgets the previous candidate first, so a second finger going down cancels the pending click.
  Clear();
  if (!root.SingleInput()) return;
  uiPoint p;
  if (!root.GetPrimaryPointer(p)) return;
  downTouchMode = root.touchMode;
  downView = root.HitAt(p, AcceptsClick);
}

void uiTapRecognizer::OnUp(uiRoot& root) {
  uiView* view = downView;
  const bool sameMode = downTouchMode == root.touchMode;
  // State is cleared before any test or callback, so each press can click once at most and the
  // callback finds the recognizer idle.
  Clear();
  uiPoint p;
  if (!view || !sameMode || !root.SingleInput() || !root.GetPrimaryPointer(p)) return;
  // The release must hit the view that was pressed; sliding off it before letting go gives no
  // click.
  if (root.HitAt(p, AcceptsClick) != view) return;
  view->clicked = true;
  auto callback = view->OnClick;
  callback(view, p.x, p.y);
}

// ---- Double tap -------------------------------------------------------------------

void uiDoubleTapRecognizer::Clear() {
  view = nullptr;
  down = uiPoint{};
  downTouchMode = false;
  tapCount = 0;
}

void uiDoubleTapRecognizer::OnDown(uiRoot& root) {
  uiPoint p;
  if (!root.SingleInput() || !root.GetPrimaryPointer(p)) {
    Clear();
    return;
  }
  // A press too far from the first one is not a second tap; it falls through and starts a new
  // sequence.
  if (view && !WithinRadius(p, down, root.scale)) Clear();
  uiView* hit = root.HitAt(p, AcceptsDoubleClick);
  if (view) {
    // Neither the timer nor the position restarts here, so both taps are measured against the
    // first press.
    if (hit == view && downTouchMode == root.touchMode) return;  // the second down
    Clear();
  }
  downTouchMode = root.touchMode;
  view = hit;
  down = p;
  if (hit) sinceFirstDown.Restart();
}

void uiDoubleTapRecognizer::OnUp(uiRoot& root) {
  if (!view) return;
  uiPoint p;
  const bool tapped = sinceFirstDown.ElapsedMs() <= kDoubleTapMs && downTouchMode == root.touchMode &&
                      root.SingleInput() && root.GetPrimaryPointer(p) && WithinRadius(p, down, root.scale) &&
                      root.HitAt(p, AcceptsDoubleClick) == view;
  // The first good tap stops here and keeps the state for the second. With the first press at 0
  // ms, releases at 80 and 330 make a double tap, while a second release at 520 clears the
  // sequence.
  if (tapped && ++tapCount < 2) return;
  uiView* doubled = tapped ? view : nullptr;
  Clear();
  if (!doubled) return;
  auto callback = doubled->OnDoubleClick;
  callback(doubled, p.x, p.y);
}

void uiDoubleTapRecognizer::OnTimer() {
  // Uses the same limit as OnUp, so a sequence is dropped here only once a release could no longer
  // complete it.
  if (view && sinceFirstDown.ElapsedMs() > kDoubleTapMs) Clear();
}

// ---- Long press -----------------------------------------------------------------

void uiLongPressRecognizer::Clear() {
  view = nullptr;
  downTouchMode = false;
}

void uiLongPressRecognizer::OnDown(uiRoot& root) {
  uiPoint p;
  if (!root.SingleInput() || !root.GetPrimaryPointer(p)) {
    Clear();
    return;
  }
  uiView* hit = root.HitAt(p, AcceptsLongPress);
  if (!hit) {
    Clear();
  } else if (hit != view) {
    downTouchMode = root.touchMode;
    view = hit;
    sinceDown.Restart();
  }
}

void uiLongPressRecognizer::OnTimer(uiRoot& root) {
  if (!view) return;
  uiPoint p;
  // Checked again at each timer call: a second finger, a change of input mode or a pointer that no
  // longer hits the view cancels the press.
  if (downTouchMode != root.touchMode || !root.SingleInput() || !root.GetPrimaryPointer(p) ||
      root.HitAt(p, AcceptsLongPress) != view) {
    Clear();
    return;
  }
  if (sinceDown.ElapsedMs() < kLongPressMs) return;
  uiView* pressed = view;
  // Without these two calls, lifting the finger after the long press could also count as a click
  // or as part of a double tap.
  root.tap.Clear();
  root.doubleTap.Clear();
  Clear();
  auto callback = pressed->OnLongPress;
  callback(pressed, p.x, p.y);
}

// ---- Two-finger tap ---------------------------------------------------------------

void uiTwoFingerTapRecognizer::Clear() { view = nullptr; }

void uiTwoFingerTapRecognizer::OnTouchDown(uiRoot& root) {
  Clear();
  // A third finger makes the count 3, so the candidate cleared above is not replaced.
  if (root.touchPoints.size() != 2) return;
  view = root.CommonTouchHit(AcceptsTwoFingerTap);
  if (view) sinceSecondDown.Restart();
}

void uiTwoFingerTapRecognizer::OnTouchUp(uiRoot& root) {
  uiView* tapped = view;
  Clear();
  // Needs both fingers still listed in touchPoints, so the root has to call this before it takes
  // the lifted one out.
  if (!tapped || !root.touchMode || root.touchPoints.size() != 2) return;
  if (sinceSecondDown.ElapsedMs() >= kTwoFingerTapMs) return;
  // Both fingers must still lie on the view they both hit at the start.
  if (root.CommonTouchHit(AcceptsTwoFingerTap) != tapped) return;
  uiPoint pair[2];
  FirstTwo(root.touchPoints, pair);
  auto callback = tapped->OnTwoFingerTap;
  callback(tapped, pair);
}

// ---- Drag -------------------------------------------------------------------------

void uiDragRecognizer::Clear(uiRoot& root) {
  armed = false;
  axesTried = 0;
  armedTouchMode = false;
  root.dragData.Reset();
}

namespace {

bool Pressed(const uiRoot& root) {
  return root.touchMode ? root.touchPoints.size() == 1 : root.mouse.state == uiPoint::kMouseDown;
}

}  // namespace

void uiDragRecognizer::OnDown(uiRoot& root) {
  // A new press ends a drag still in progress before its data is reset.
  if (root.targetState == uiRoot::kTargetDragging) root.EndGesture(nullptr);
  Clear(root);
  uiPoint p;
  if (!Pressed(root) || !root.GetPrimaryPointer(p)) return;
  armed = true;
  root.dragData.start = p;
  armedTouchMode = root.touchMode;
}

// Returns the axes to look for a handler with, as bits: 1 vertical, 2 horizontal. A combination
// already tried gives 0, so moves do not repeat a failed search. At scale 0.2, a first move of 20
// pixels sideways is 4 mm and gives 2; if no view takes it and the pointer later goes 20 pixels
// down, the answer is 3.
int32_t uiDragRecognizer::AxesToTry(const uiRoot& root, const uiPoint& p) const {
  const float dx = std::fabs(p.x - root.dragData.start.x) * root.scale;
  const float dy = std::fabs(p.y - root.dragData.start.y) * root.scale;
  const bool alongX = dx > kDragThresholdMm;
  const bool alongY = dy > kDragThresholdMm;
  if (alongX && alongY) return 3;
  if (alongX) return axesTried == 0 ? 2 : axesTried == 1 ? 3 : 0;
  if (alongY) return axesTried == 0 ? 1 : axesTried == 2 ? 3 : 0;
  return 0;
}

void uiDragRecognizer::OnMove(uiRoot& root) {
  uiPoint p;
  const bool live = Pressed(root) && root.GetPrimaryPointer(p);
  // The pointer can be down without a press having armed the drag, for instance when one of two
  // fingers lifts. The drag then starts from the present point, not from an old one.
  if (live && !armed) {
    armed = true;
    root.dragData.start = p;
    armedTouchMode = root.touchMode;
    return;
  }
  if (!live || armedTouchMode != root.touchMode) {
    if (root.targetState == uiRoot::kTargetDragging) root.EndGesture(nullptr);
    Clear(root);
    return;
  }
  uiDragData& data = root.dragData;
  if (root.targetState == uiRoot::kTargetDragging && root.target) {
    uiView* view = root.target;
    data.current = p;
    // Runs before the callback, which receives the updated data, and before previous is
    // overwritten below.
    uiDragVelocity::Update(data, 1);
    auto callback = view->OnDrag;
    if (callback) callback(view, 1, data);
    data.previous = data.current;
    return;
  }
  // With both axes tried there is no wider search left, and the gesture stays without a target
  // until Clear.
  if (axesTried == 3) return;
  const int32_t axes = AxesToTry(root, p);
  if (axes == 0) return;
  axesTried = axes;
  // Tests the point where the press began, since the pointer may have left that view while
  // crossing the threshold.
  uiView* view = root.HitAt(data.start, kDragAccept[axes]);
  // A view holding the empty handler blocks drags of everything below it.
  if (!view || IsNoOperation(view->OnDrag)) return;
  Capture(root, view, p);
}

void uiDragRecognizer::Capture(uiRoot& root, uiView* view, const uiPoint& p) {
  // Ends whatever gesture held the target before the fields below are overwritten.
  root.EndGesture(nullptr);
  root.target = view;
  root.targetState = uiRoot::kTargetDragging;
  root.targetTimeMs = NowMilliseconds();
  root.pressedDelay = false;
  // The press has become a drag, so its release must not count as a tap, nor its duration as a
  // long press.
  root.tap.Clear();
  root.doubleTap.Clear();
  root.longPress.Clear();
  uiDragData& data = root.dragData;
  // The first callback thus gets the whole way from the press, including the distance spent on
  // reaching the threshold.
  data.previous = data.start;
  data.current = p;
  uiDragVelocity::Update(data, 0);
  auto callback = view->OnDrag;
  if (callback) callback(view, 0, data);
  root.redraw = true;
  data.previous = data.current;
}

// ---- Pinch ------------------------------------------------------------------------

void uiPinchRecognizer::Clear(uiRoot& root) {
  armed = false;
  axesTried = 0;
  root.pinchData.Reset();
}

void uiPinchRecognizer::Arm(uiRoot& root) {
  // Does nothing when already armed, so repeated calls keep the original start points.
  if (armed || root.touchPoints.size() != 2) return;
  armed = true;
  FirstTwo(root.touchPoints, root.pinchData.start);
}

void uiPinchRecognizer::OnMove(uiRoot& root) {
  if (!root.touchMode || root.touchPoints.size() != 2) {
    if (root.targetState == uiRoot::kTargetPinching) root.EndGesture(nullptr);
    Clear(root);
    return;
  }
  uiPinchData& data = root.pinchData;
  uiPoint cur[2];
  FirstTwo(root.touchPoints, cur);
  if (!armed) {
    armed = true;
    data.start[0] = cur[0];
    data.start[1] = cur[1];
    return;
  }
  // The absolute difference counts closing and opening fingers alike: from 100 to 120 pixels apart
  // at scale 0.2 is a spread of 4 mm.
  const float spreadMm = std::fabs(PairDistance(cur) - PairDistance(data.start)) * root.scale;
  const int32_t turn = TurnCentiDeg(data.start, cur);
  if (root.targetState == uiRoot::kTargetPinching && root.target) {
    MoveCaptured(root, cur, spreadMm, turn);
    return;
  }
  if (axesTried == 3) return;
  const int32_t axes = AxesToTry(spreadMm, turn);
  if (axes == 0) return;
  axesTried = axes;
  uiView* view = root.HitAt(data.start[0], kPinchAccept[axes]);
  // Both starting points must hit the same view, so fingers on two neighbouring views do not pinch
  // either of them.
  if (!view || root.HitAt(data.start[1], kPinchAccept[axes]) != view) return;
  if (IsNoOperation(view->OnPinch)) return;
  Capture(root, view, cur, spreadMm, turn);
}

int32_t uiPinchRecognizer::AxesToTry(float spreadMm, int32_t turnCentiDeg) const {
  const bool turned = turnCentiDeg > kTurnThresholdCentiDeg;
  // Works like the drag's choice, with bit 1 for spread and bit 2 for turn. If a spread alone
  // found no view and a turn passes its limit later, the answer is 3, even if the spread has
  // shrunk back.
  if (spreadMm > kSpreadThresholdMm) return turned ? 3 : axesTried == 0 ? 1 : axesTried == 2 ? 3 : 0;
  if (turned) return axesTried == 0 ? 2 : axesTried == 1 ? 3 : 0;
  return 0;
}

void uiPinchRecognizer::MoveCaptured(uiRoot& root, const uiPoint* cur, float spreadMm, int32_t turnCentiDeg) {
  uiPinchData& data = root.pinchData;
  uiView* view = root.target;
  // Both flags stay set for the rest of the gesture, so returning to the starting distance or
  // angle does not switch them off.
  data.rotated = data.rotated || turnCentiDeg > kTurnThresholdCentiDeg;
  data.distanceChanged = data.distanceChanged || spreadMm > kSpreadThresholdMm;
  data.current[0] = cur[0];
  data.current[1] = cur[1];
  auto callback = view->OnPinch;
  if (callback) callback(view, 1, data);
  data.previous[0] = data.current[0];
  data.previous[1] = data.current[1];
}

void uiPinchRecognizer::Capture(uiRoot& root, uiView* view, const uiPoint* cur, float spreadMm, int32_t turnCentiDeg) {
  root.EndGesture(nullptr);
  root.target = view;
  root.targetState = uiRoot::kTargetPinching;
  root.targetTimeMs = NowMilliseconds();
  root.pressedDelay = false;
  // Otherwise lifting the fingers soon after a short pinch could still report a two-finger tap.
  root.twoFingerTap.Clear();
  uiPinchData& data = root.pinchData;
  data.previous[0] = data.start[0];
  data.previous[1] = data.start[1];
  data.current[0] = cur[0];
  data.current[1] = cur[1];
  // Plain assignment here, unlike in MoveCaptured, so nothing carries over from an earlier pinch.
  data.distanceChanged = spreadMm > kSpreadThresholdMm;
  data.rotated = turnCentiDeg > kTurnThresholdCentiDeg;
  auto callback = view->OnPinch;
  if (callback) callback(view, 0, data);
  data.previous[0] = data.current[0];
  data.previous[1] = data.current[1];
  root.redraw = true;
}

}  // namespace Velmar
