#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "core/time_util.h"
#include "s52/color.h"
#include "ui/pack.h"
#include "ui/recognizers.h"
#include "ui/toast.h"

namespace Velmar {

class uiForm;

// The pack of the whole screen. On top of its tree it keeps a stack of modal
// forms, each in a full-screen wrapper group (ids 0x20000 up in opening order)
// that swallows input and shades what lies below, modeless views above the
// screen, the pointer state, the redraw flag and a list of deferred tasks that
// any thread may post and the root's timer runs. The root owns every view in
// its tree. UI thread only, except PostTask.
class uiRoot : public uiPack {
 public:
  uiRoot();
  // Destroys every view; pending tasks are dropped without running.
  ~uiRoot() override;

  bool redraw = false;            // set by whatever changes what is seen; the host clears it
  float scale = kUiDefaultScale;  // millimetres per screen pixel

  // Pointer state, fed by the input dispatch.
  bool touchMode = false;
  uiPoint mouse;  // state 6 after a left press, 5 after its release
  uiTouchMap touchPoints;
  // What the pointer does to its target view.
  enum TargetState : int32_t {
    kTargetNone = 0,
    kTargetHover = 1,
    kTargetPressed = 2,
    kTargetDragging = 3,
    kTargetPinching = 4
  };
  int32_t targetState = kTargetNone;  // a TargetState
  uiView* target = nullptr;           // not owned
  int64_t targetTimeMs = 0;
  bool pressedDelay = false;  // set 200 ms after the target was pressed
  uiDragData dragData;
  uiPinchData pinchData;
  uiTapRecognizer tap;
  uiDoubleTapRecognizer doubleTap;
  uiLongPressRecognizer longPress;
  uiDragRecognizer drag;
  uiTwoFingerTapRecognizer twoFingerTap;
  uiPinchRecognizer pinch;

  std::string language = "zh";  // of localised texts
  // Offered each key-down first; true ends the key's handling.
  std::function<bool(unsigned keyCode)> keyHook;

  // Opens the form modally: wraps it in a new full-screen group with the next
  // form id, adds it above everything, shades only the topmost form with its
  // mask colour and lays out. Returns the wrapper, or null with nothing
  // changed (the caller keeps the form) when it cannot be inserted.
  uiGroup* OpenForm(uiForm* form, Color maskColor, bool closeOnMaskClick);
  // Closes and destroys the topmost form and everything added above it. False
  // when no form is open.
  bool CloseTopForm();
  // Gives the topmost form wrapper its mask painter and empties the others'.
  void UpdateMasks();
  // Adds the view above everything added before it, marked modeless. False
  // when it cannot be inserted; the caller keeps it then.
  bool AddModeless(uiView* view);
  // Closes and destroys a modeless view and everything above it, forms
  // included. False for an unknown view or one that is not modeless.
  bool CloseModeless(uint32_t id);
  // Closes the modeless views on top that asked to close on an outside press
  // and do not hold (x, y), host-window pixels.
  void CloseOnOutsideClick(float x, float y);

  // Asks for a toast of the UTF-8 text with the default look; a newer request
  // replaces it. Any thread.
  void ShowToast(std::string_view utf8);
  // The request holder of the toasts (never in the tree). Any thread may
  // call its Request and RequestHide.
  uiToast& toastHolder() { return toastHolder_; }

  // Queues an action to run on the UI thread at the first timer step at least
  // delayMs after now. Any thread.
  void PostTask(uint32_t delayMs, std::function<void()> action);
  // Runs the actions that are due, outside the lock, in posting order.
  void RunDueTasks();

  // Input entry points, host-window pixels. Direct callbacks go to the
  // topmost view with the matching handler; the recognisers see the events.
  void OnMouseDown(float x, float y);
  void OnMouseUp(float x, float y);
  void OnMouseMove(float x, float y);
  void OnMouseWheel(float x, float y, int16_t delta);
  void OnRightDown(float x, float y);
  void OnRightUp(float x, float y);
  // kind 1 down, 2 move, 3 up; changed holds this event's points, all every
  // point the host tracks (lifted ones included in an up).
  void OnTouch(unsigned kind, const uiTouchMap& changed, const uiTouchMap& all);
  // The host's 10 ms step: deferred tasks, double-tap time-out, long press,
  // the tick walk, the toast step and the pressed delay.
  void OnTimer();

  // Makes the view the pressed target, or without a view the one under the
  // pointer, unless a captured gesture holds the target. True when the target
  // or its state changed (the caller sets the redraw flag).
  bool UpdatePointerTarget(uiView* view);
  // True in mouse mode, or with exactly one touch point.
  bool SingleInput() const { return !touchMode || touchPoints.size() == 1; }
  // The topmost accepted view at host-window pixels, or null.
  uiView* HitAt(const uiPoint& p, bool (*accept)(uiView*));
  // The view every touch point hits, or null when any misses or they differ.
  uiView* CommonTouchHit(bool (*accept)(uiView*));
  // Makes the recognisers forget a view that leaves its pack.
  void ForgetView(uiView* view);

  // Copies the primary pointer into out: the mouse while it is pressed or
  // just released, or the latest touch point. False when there is none.
  bool GetPrimaryPointer(uiPoint& out) const;
  // Ends a captured drag (velocity brought up to date first) or pinch with
  // phase 2 and clears the pointer target; with a view, only when that view
  // is the target.
  void EndGesture(uiView* view);

  // The id the next form wrapper takes; minus 1 is the topmost open form.
  uint32_t nextFormId() const { return nextFormId_; }

 private:
  struct Task {
    Stopwatch start;
    uint32_t delayMs = 0;
    std::function<void()> action;
  };

  // Takes the views out of the tree without destroying them, in the order
  // given; stops at the first that fails (false).
  bool DetachViews(const std::vector<uint32_t>& ids, std::vector<uiView*>& detached);
  std::vector<uint32_t> IdsAbove(uiView* view);
  void SettleFormIdAfterRemoval();
  void OnTouchDown(bool addedFinger);
  void OnTouchUp();
  void DeliverTouch(unsigned kind);

  Mutex tasksMutex_;
  std::list<Task> tasks_ GUARDED_BY(tasksMutex_);
  size_t taskCount_ GUARDED_BY(tasksMutex_) = 0;
  std::atomic<uint8_t> tasksPending_{0};  // read without the lock, changed by exchange

  uiToast toastHolder_;
  uint32_t nextFormId_ = kUiFirstFormWrapperId;
  uiTouchMap touchChanged_;  // the points of the touch event being handled
};

}  // namespace Velmar
