/*
 * Runs one host window around a UI root: queued events become root calls, a timer step follows,
 * and the tree is painted when something changed. PumpOnce is that cycle, and HandleEvent routes
 * each event by kind to the mouse, finger, key, size or edit field path. Mouse and finger
 * positions are divided by displayScale on their way to the root, and drawing of the tree is
 * scaled back up by it, while the edit field works in unscaled window pixels. A visible edit field
 * gets presses and keys before the root does. The mouse and finger paths share the touch and
 * capture flags, so an active touch silences the mouse.
 */
#include "ui/root_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/clock.h"
#include "core/time_util.h"
#include "platform/host_window.h"
#include "platform/render_target.h"
#include "ui/edit_field.h"
#include "ui/edit_view.h"
#include "ui/paint_clock.h"

namespace Velmar {
namespace {

constexpr int64_t kTimerMs = 10;
// The age test is a strict "greater than", so a contact 4999 ms old stays and one 5000 ms old
// goes.
constexpr int64_t kStaleTouchMs = 4999;

bool IsPress(WindowEventKind kind) {
  return kind == WindowEventKind::kMouseDown || kind == WindowEventKind::kRightDown;
}

// The second press of a double click never reached the toolkit on the
// system the design comes from; its release does.
bool IsSecondPress(const WindowEvent& event) {
  // Clicks 2 and 4 count as second presses, 1 and 3 do not; the test for more than 0 keeps an
  // event without a click count from passing as even.
  return IsPress(event.kind) && event.clicks > 0 && event.clicks % 2 == 0;
}

bool IsPointerEvent(WindowEventKind kind) {
  // Both tests are ranges, so they depend on the order of the enumerators: a new kind placed
  // inside a range becomes a pointer event.
  return (kind >= WindowEventKind::kMouseDown && kind <= WindowEventKind::kRightUp) ||
         (kind >= WindowEventKind::kFingerDown && kind <= WindowEventKind::kFingerUp);
}

}  // namespace

std::unique_ptr<uiRootWindow> uiRootWindow::Open(std::string_view titleUtf8, int width, int height,
                                                 std::function<void(uiRoot*)> created) {
  std::unique_ptr<HostWindow> host = HostWindow::Open(titleUtf8, width, height);
  if (!host) return nullptr;
  std::unique_ptr<uiRootWindow> window(new uiRootWindow());
  window->window_ = std::move(host);
  window->created_ = std::move(created);
  // Starting from now makes the first timer step fall 10 ms after opening instead of at once.
  window->lastTimerMs_ = GetClock().SteadyMs();
  int w = 0, h = 0;
  window->window_->GetClientSize(w, h);
  // The root gets its frame and layout before the created callback sees it.
  window->OnResize(w, h);
  RegisterHostWindow(&window->root_, window.get());
  if (window->created_) {
    // Calling a copy keeps the running function alive even if it replaces or clears the member;
    // the other hooks are called the same way.
    auto callback = window->created_;
    callback(&window->root_);
  }
  return window;
}

uiRootWindow::~uiRootWindow() {
  // This runs in the destructor body because root_, canvas_ and window_ are still whole here; the
  // members are destroyed after it.
  DestroyNativeEdit(&root_);
  UnregisterHostWindow(&root_);
  canvas_.ReleaseResources();
}

uiEditField* uiRootWindow::Field() {
  // A hidden field counts as no field, so input then goes to the root.
  uiEditField* field = GetNativeEdit(&root_, false, false);
  return field && field->visible() ? field : nullptr;
}

// ---- The loop ------------------------------------------------------------------------

bool uiRootWindow::PumpOnce(int maxWaitMs) {
  const int64_t sinceTimer = GetClock().SteadyMs() - lastTimerMs_;
  // Waits until the next timer step at the latest: 4 ms after the last step with maxWaitMs 10 it
  // waits 6 ms, and 15 ms after it does not wait. The inner max keeps the upper bound of the clamp
  // from falling below 0, which std::clamp does not allow.
  const int wait = int(std::clamp<int64_t>(kTimerMs - sinceTimer, 0, std::max(0, maxWaitMs)));
  WindowEvent event;
  // Only this first call may wait; the rest of the queue is then drained without waiting, so the
  // timer step and the paint see the state after all of it.
  if (window_->NextEvent(event, wait)) {
    HandleEvent(event);
    while (window_->NextEvent(event, 0)) HandleEvent(event);
  }
  RunTimerIfDue();
  // invalid_ forces a paint even when paintOnRedrawFlag is off; the redraw flag and the paint
  // clock count only when it is on.
  if (invalid_ || (paintOnRedrawFlag && (root_.redraw || PaintClock::FrameDue(GetClock().SteadyMs())))) Paint();
  return !window_->CloseRequested();
}

void uiRootWindow::Run() {
  while (PumpOnce(int(kTimerMs))) {
  }
}

void uiRootWindow::RunTimerIfDue() {
  const int64_t now = GetClock().SteadyMs();
  if (now - lastTimerMs_ < kTimerMs) return;
  // The base moves to now and not by 10 ms, so lost time is not made up: after a 35 ms delay one
  // step runs, not three. It moves before the step, so a step that pumps events itself does not
  // start another at once.
  lastTimerMs_ = now;
  if (timerStep) {
    auto step = timerStep;
    step();
  } else {
    root_.OnTimer();
  }
}

void uiRootWindow::HandleEvent(const WindowEvent& event) {
  // A second press skips the filter and is dropped later in OnMouse.
  if (pointerFilter && IsPointerEvent(event.kind) && !IsSecondPress(event) && !pointerFilter(event)) return;
  switch (event.kind) {
    case WindowEventKind::kMouseDown:
    case WindowEventKind::kMouseUp:
    case WindowEventKind::kMouseMove:
    case WindowEventKind::kMouseWheel:
    case WindowEventKind::kRightDown:
    case WindowEventKind::kRightUp: OnMouse(event); break;
    case WindowEventKind::kFingerDown:
    case WindowEventKind::kFingerMove:
    case WindowEventKind::kFingerUp: OnFinger(event); break;
    case WindowEventKind::kKeyDown: OnKey(event.virtualKey); break;
    case WindowEventKind::kTextInput:
      if (uiEditField* field = Field()) field->OnText(event.textUtf8);
      break;
    case WindowEventKind::kTextEditing:
      if (uiEditField* field = Field()) field->OnComposition(event.textUtf8, event.compositionCaret);
      break;
    case WindowEventKind::kResize: OnResize(event.width, event.height); break;
    case WindowEventKind::kFocusLost: KillFieldFocus(); break;
    case WindowEventKind::kExpose: invalid_ = true; break;
    default: break;
  }
}

// ---- Input ------------------------------------------------------------------------

void uiRootWindow::KillFieldFocus() {
  if (uiEditField* field = Field()) field->KillFocus();
}

// A press on the field moves its caret and goes no further; a press beside
// it ends the editing before the press reaches the views.
bool uiRootWindow::OnFieldPress(const WindowEvent& event) {
  uiEditField* field = Field();
  if (!field) return false;
  // Only a left press is claimed. A right press inside the field leaves the editing alone and goes
  // on to the views.
  if (event.kind == WindowEventKind::kMouseDown && field->Contains(event.x, event.y)) {
    field->OnPress(event.x, event.y, IsKeyDown(VirtualKey::kShift));
    fieldPressed_ = true;
    return true;
  }
  if (IsPress(event.kind) && !field->Contains(event.x, event.y)) field->KillFocus();
  return false;
}

void uiRootWindow::OnMouse(const WindowEvent& event) {
  // The purge has to be called from here: with a lost lift, the mouse may be the only input left
  // to clear touchActive_. The event that clears it is still dropped, and the next one gets
  // through.
  if (touchActive_ || event.fromTouch) {
    PurgeStaleTouches();
    return;
  }
  if (IsSecondPress(event)) return;
  // A drag begun on the field keeps its moves and its release even outside the field. The field is
  // fetched without the visibility test, so one hidden during the drag still gets its release, and
  // the flag is cleared even when the field is gone.
  if (fieldPressed_) {
    uiEditField* field = GetNativeEdit(&root_, false, false);
    if (event.kind == WindowEventKind::kMouseMove && field) field->OnDragTo(event.x, event.y);
    if (event.kind == WindowEventKind::kMouseUp) {
      if (field) field->OnRelease();
      fieldPressed_ = false;
    }
    if (event.kind == WindowEventKind::kMouseMove || event.kind == WindowEventKind::kMouseUp) return;
  }
  if (OnFieldPress(event)) return;
  // With displayScale 2, window x 300 is toolkit x 150.
  const float x = event.x / displayScale;
  const float y = event.y / displayScale;
  switch (event.kind) {
    case WindowEventKind::kMouseDown:
      window_->TakeFocus();
      window_->CaptureMouse(true);
      root_.OnMouseDown(x, y);
      leftPress_ = PointF{x, y};
      leftCaptured_ = true;
      break;
    case WindowEventKind::kMouseUp:
      window_->CaptureMouse(false);
      root_.OnMouseUp(x, y);
      leftCaptured_ = false;
      break;
    case WindowEventKind::kMouseMove: root_.OnMouseMove(x, y); break;
    case WindowEventKind::kMouseWheel:
      // Clamping comes before the narrowing: 40000 becomes 32767, where a bare cast would wrap to
      // -25536.
      root_.OnMouseWheel(x, y, int16_t(std::clamp(event.wheelDelta, -32768, 32767)));
      window_->TakeFocus();
      break;
    case WindowEventKind::kRightDown:
      window_->TakeFocus();
      window_->CaptureMouse(true);
      root_.OnRightDown(x, y);
      rightPress_ = PointF{x, y};
      rightCaptured_ = true;
      break;
    case WindowEventKind::kRightUp:
      window_->CaptureMouse(false);
      root_.OnRightUp(x, y);
      rightCaptured_ = false;
      break;
    default: break;
  }
}

void uiRootWindow::PurgeStaleTouches() {
  if (!touchActive_) return;
  const int64_t now = NowMilliseconds();
  std::erase_if(touchPoints_, [now](const auto& entry) { return now - entry.second.timeMs > kStaleTouchMs; });
  if (touchPoints_.empty()) touchActive_ = false;
}

void uiRootWindow::OnFinger(const WindowEvent& event) {
  // The phase serves both as the state of the stored point and as the argument of OnTouch: 1 down,
  // 2 move, 3 up.
  const int32_t phase = event.kind == WindowEventKind::kFingerDown   ? 1
                        : event.kind == WindowEventKind::kFingerMove ? 2
                                                                     : 3;
  const uiPoint point{event.x / displayScale, event.y / displayScale, phase, NowMilliseconds()};
  // Drops a move that repeats the last position. The first move after a press passes even without
  // motion, since the stored state is then still a press.
  if (phase == 2 && touchActive_) {
    auto it = touchPoints_.find(event.fingerId);
    if (it != touchPoints_.end() && it->second.state == uiPoint::kTouchMoved &&
        std::fabs(it->second.x - point.x) <= 1e-6f && std::fabs(it->second.y - point.y) <= 1e-6f) {
      return;
    }
  }
  if (phase == 1) {
    if (uiEditField* field = Field(); field && !field->Contains(event.x, event.y)) field->KillFocus();
  }
  uiTouchMap changed;
  changed[event.fingerId] = point;
  touchPoints_[event.fingerId] = point;
  // The finger takes over from a held mouse button. Mouse events are ignored from here on, so the
  // button's release would not reach the root; the capture and the pressed state are ended now
  // instead.
  if (leftCaptured_ || rightCaptured_) {
    window_->CaptureMouse(false);
    if (leftCaptured_ && root_.mouse.state == uiPoint::kMouseDown) root_.mouse.state = uiPoint::kMouseReleased;
    leftCaptured_ = false;
    rightCaptured_ = false;
  }
  touchActive_ = true;
  // The root works on a copy, which still holds a lifted finger; the finger leaves touchPoints_
  // only after the call.
  const uiTouchMap all = touchPoints_;
  root_.OnTouch(unsigned(phase), changed, all);
  if (phase == 3) touchPoints_.erase(event.fingerId);
  if (touchPoints_.empty()) touchActive_ = false;
}

void uiRootWindow::OnKey(uint32_t virtualKey) {
  // While the field is visible it takes every key, and none of the hooks below run.
  if (uiEditField* field = Field()) {
    if (virtualKey == VirtualKey::kReturn) {
      field->OnEnterKey();
      return;
    }
    field->OnKey(virtualKey, IsKeyDown(VirtualKey::kControl), IsKeyDown(VirtualKey::kShift));
    return;
  }
  if (onKeyDown) {
    auto callback = onKeyDown;
    callback(virtualKey);
  }
  if (root_.keyHook) {
    auto hook = root_.keyHook;
    // A hook that returns true ends the key here; onKeyDown above has no such say.
    if (hook(virtualKey)) return;
  }
  if (onUnhandledKey) {
    auto callback = onUnhandledKey;
    callback(virtualKey);
  }
}

// ---- Size and paint ---------------------------------------------------------------

void uiRootWindow::OnResize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // A client area 1600 pixels wide at displayScale 2 gives the root a width of 800.
  root_.rootGroup().frame = RectF{0, 0, float(width) / displayScale, float(height) / displayScale};
  root_.Layout();
  if (canvas_.TargetKind() == Canvas::kWindowTarget && canvas_.Target()) canvas_.Target()->Resize(width, height);
  invalid_ = true;
}

void uiRootWindow::DrawFrame(Canvas& canvas, int32_t width, int32_t height) {
  // A picture is a frame of its own; the window's frame ends when it is shown.
  const bool ownFrame = !PaintClock::InFrame();
  if (ownFrame) PaintClock::BeginFrame();
  canvas.Clear(background);
  // Runs before the scaling, so this hook draws in window pixels.
  if (drawBelowTree) {
    auto draw = drawBelowTree;
    draw(canvas, width, height);
  }
  const bool scaled = displayScale != 1.0f;
  if (scaled) {
    canvas.Save();
    canvas.Scale(displayScale, displayScale);
  }
  root_.UpdatePointerTarget(nullptr);
  root_.Draw(&canvas);
  if (scaled) canvas.Restore();
  // Comes after Restore because the field's coordinates are window pixels, and last so that it
  // lies on top.
  if (uiEditField* field = Field()) field->Draw(&canvas);
  if (ownFrame) PaintClock::EndFrame();
}

void uiRootWindow::Paint() {
  // Both flags are cleared before drawing, so a redraw asked for during the frame survives to the
  // next turn.
  invalid_ = false;
  root_.redraw = false;
  int w = 0, h = 0;
  window_->GetClientSize(w, h);
  // The canvas is bound to the window on the first paint; later paints skip BeginWindow, and
  // OnResize keeps the target's size right.
  if (canvas_.TargetKind() != Canvas::kWindowTarget && !canvas_.BeginWindow(window_.get(), w, h)) return;
  ++paints_;
  PaintClock::BeginFrame();
  canvas_.BeginDraw();
  DrawFrame(canvas_, w, h);
  canvas_.EndDraw();
  PaintClock::EndFrame();
}

// ---- Edit host ----------------------------------------------------------------------

void uiRootWindow::BeginTextInput(const RectF& caretRect) {
  // Turns edges into position and size: left 10, top 20, right 12, bottom 36 become 10, 20, 2, 16.
  window_->StartTextInput(caretRect.left, caretRect.top, caretRect.right - caretRect.left,
                          caretRect.bottom - caretRect.top);
}

void uiRootWindow::EndTextInput() { window_->StopTextInput(); }

std::string uiRootWindow::ClipboardText() { return HostWindow::ClipboardText(); }

void uiRootWindow::SetClipboardText(const std::string& utf8) { HostWindow::SetClipboardText(utf8); }

bool uiRootWindow::IsKeyDown(uint32_t virtualKey) const { return IsVirtualKeyDown(virtualKey); }

}  // namespace Velmar
