#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window_event.h"
#include "s52/canvas.h"
#include "ui/edit_host.h"
#include "ui/root.h"

namespace Velmar {

class HostWindow;
class uiEditField;

// The window that shows one UI root: it owns the host window, the canvas
// drawing into it and the root, keeps the root's frame equal to the client
// area, turns the window's events into toolkit input (mouse input made from
// touches is dropped; a stale touch whose lift was lost is purged after
// 5000 ms), drives the root's timer every 10 ms and paints the tree with the
// edit field on top. UI thread only.
class uiRootWindow : public uiEditHost {
 public:
  // Opens a window of width x height pixels; null when there is no display.
  // The created callback, when set, gets the root once the window exists.
  static std::unique_ptr<uiRootWindow> Open(std::string_view titleUtf8, int width, int height,
                                            std::function<void(uiRoot*)> created = nullptr);
  // Drops the root's edit field and leaves the host map first.
  ~uiRootWindow() override;
  uiRootWindow(const uiRootWindow&) = delete;
  uiRootWindow& operator=(const uiRootWindow&) = delete;

  uiRoot& root() { return root_; }
  HostWindow& window() { return *window_; }
  Canvas& canvas() { return canvas_; }

  // Window pixels per toolkit pixel; 1 on this platform, tests may change it.
  float displayScale = 1.0f;
  // What the window shows beneath the tree.
  Color background{255, 255, 255, 255};
  // Keys that neither the root's key hook nor the edit field used.
  std::function<void(uint32_t virtualKey)> onUnhandledKey;
  // Hooks of a window that adds its own content and timing (the main chart
  // window): keys before the root's key hook (not while the field edits),
  // what lies beneath the tree, and a timer step in place of the root's.
  std::function<void(uint32_t virtualKey)> onKeyDown;
  std::function<void(Canvas& canvas, int32_t width, int32_t height)> drawBelowTree;
  std::function<void()> timerStep;
  // Sees each pointer event (mouse, wheel, finger) before the toolkit does,
  // except the second press of a double click; false drops the event.
  std::function<bool(const WindowEvent& event)> pointerFilter;
  // Paint whenever the root's redraw flag is set or a drawing that changes
  // with time asked for a frame that is due (PaintClock); a window that
  // decides in its timer step turns it off and calls Invalidate.
  bool paintOnRedrawFlag = true;
  void Invalidate() { invalid_ = true; }

  // One turn of the event loop: waits at most maxWaitMs (and never past the
  // next timer step) for events, handles every event that is queued, runs
  // the root's timer when 10 ms passed on the program clock since it last
  // ran, and paints when something changed or, with paintOnRedrawFlag, a
  // drawing that changes with time asked for a frame that is due
  // (PaintClock). False once the window was asked to close.
  bool PumpOnce(int maxWaitMs = 10);
  // Pumps until the window is asked to close.
  void Run();
  // Handles one event as the pump does.
  void HandleEvent(const WindowEvent& event);
  // Draws a frame of width x height pixels: the background, what lies
  // beneath the tree, the tree (scaled by the display scale) and the edit
  // field. The same for the window and for pictures; a picture drawn
  // outside Paint is a frame of the paint clock of its own.
  void DrawFrame(Canvas& canvas, int32_t width, int32_t height);
  // Paints into the window now: one frame of the paint clock, which ends
  // once the window shows it.
  void Paint();

  // Frames painted into the window so far.
  uint64_t paintCount() const { return paints_; }
  bool touchActive() const { return touchActive_; }
  const uiTouchMap& touchPoints() const { return touchPoints_; }
  bool leftCaptured() const { return leftCaptured_; }
  // Forgets the touch contacts last seen more than 4999 ms ago (their lift
  // was lost); mouse input resumes when none is left.
  void PurgeStaleTouches();

  // uiEditHost
  float HostDisplayScale() const override { return displayScale; }
  void BeginTextInput(const RectF& caretRect) override;
  void EndTextInput() override;
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& utf8) override;
  bool IsKeyDown(uint32_t virtualKey) const override;

 private:
  uiRootWindow() = default;
  void OnResize(int width, int height);
  void OnMouse(const WindowEvent& event);
  bool OnFieldPress(const WindowEvent& event);
  void OnFinger(const WindowEvent& event);
  void OnKey(uint32_t virtualKey);
  void KillFieldFocus();
  uiEditField* Field();
  void RunTimerIfDue();

  std::unique_ptr<HostWindow> window_;
  Canvas canvas_;
  uiRoot root_;
  std::function<void(uiRoot*)> created_;
  bool touchActive_ = false;
  PointF leftPress_;
  bool leftCaptured_ = false;
  PointF rightPress_;
  bool rightCaptured_ = false;
  uiTouchMap touchPoints_;
  bool fieldPressed_ = false;
  bool invalid_ = true;
  int64_t lastTimerMs_ = 0;
  uint64_t paints_ = 0;
};

}  // namespace Velmar
