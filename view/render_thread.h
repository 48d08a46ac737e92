#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace Velmar {

class Chart;

// The render hand-shake state shared by the UI thread and the render thread.
enum class RenderState : int32_t { Running = 0, PauseRequested = 1, Paused = 2 };

// The hand-shake between the UI thread and the one thread that renders
// charts. Settings changes pause the thread between two chart renders and
// resume it; view changes raise the abort flag, which every drawing pass
// polls, and wake the thread. While the renderer is not threaded every
// operation here does nothing (RunPaused runs the work at once).
//
// The thread's own loop (one render step per pass) calls HonourPause at its
// top, ClearAbort before it picks a chart, and WaitForWork when no chart
// needs rendering.
class RenderThread {
 public:
  // Raises the abort flag and wakes a running thread.
  static void Wake();

  // True while the renderer runs threaded.
  static bool Threaded();
  // Switches threaded mode; the thread's start and shutdown set it. Switching
  // off releases every waiter, as a stop does.
  static void SetThreaded(bool on);

  // Runs work with the render thread paused (requests the pause, waits until
  // the thread has granted it, runs the work, resumes the thread). Nested runs
  // pause once; the outermost resumes. Without a thread the work runs at once.
  // REQUIRES: the UI thread.
  static void RunPaused(const std::function<void()>& work);

  // The loop's pause step: when a pause was requested, grants it and waits
  // until the resumer sets Running or a stop is requested; a request made
  // before this thread woke from that wait is granted in the same step.
  static void HonourPause();
  // The loop's idle wait: up to `timeout` for a wake-up, a pause request or a
  // stop.
  static void WaitForWork(std::chrono::milliseconds timeout);

  // Asks the thread for another pass although no chart is dirty (the
  // dock-mode settings changed): when threaded, raises the redraw flag under
  // the hand-shake lock and wakes the thread when it waits for work.
  static void RequestRedraw();
  // Returns the redraw flag and clears it (the loop's check).
  static bool TakeRedrawRequest();

  static RenderState State();
  static void ClearAbort();
  static bool StopRequested();
  // Shutdown: raises stop and abort, sets Running and releases every waiter.
  static void RequestStop();
  // Clears the stop flag before a new thread starts.
  static void ClearStop();

  // Wakes every waiter of both conditions without changing any state: what a
  // spurious wake-up does (tests).
  static void WakeAllWaiters();

  // The registry chart the next search starts from (null: the head).
  static Chart* Cursor();
  static void SetCursor(Chart* chart);
  // Clears the cursor when it is this chart (the chart leaves the registry).
  static void ForgetChart(Chart* chart);

  // Tiles rendered since the last cache trim.
  static int32_t RenderedTileCount();
  static void CountRenderedTile();
  static void ResetRenderedTileCount();
};

// Starts the render thread unless it runs: the renderer becomes threaded and
// the thread walks the chart registry, rendering each active chart that needs
// it, until StopRenderThread. The shell starts it once the main chart is
// active. REQUIRES: the UI thread.
void StartRenderThread();

// Stops the render thread: raises stop and abort, releases a pause, joins the
// thread (never from the thread itself), leaves threaded mode and clears the
// cursor. Nothing else when no thread runs. REQUIRES: the UI thread.
void StopRenderThread();

// True while the render thread exists.
bool RenderThreadRunning();

// Requests a pause when the renderer is threaded and running: the state
// becomes PauseRequested, the thread is woken and the abort flag raised.
// Callers then wait for Paused and resume (RenderThread::RunPaused).
void RequestRenderPause();

// The continue test of every drawing pass: true when the current render step
// must end (only while threaded): the abort flag is raised, a stop is
// requested, or a pause request has not been granted yet. The last is kept
// apart from the flag, which the loop clears before each step, so that no
// request is lost however requests follow one another.
bool IsRenderAborted();

}  // namespace Velmar
