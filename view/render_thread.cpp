#include "view/render_thread.h"

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/mutex.h"
#include "platform/memory_policy.h"
#include "view/chart.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/tile_cover.h"

namespace Velmar {

namespace {

struct Handshake {
  Mutex mutex;
  CondVar wake;    // wakes the render thread
  CondVar paused;  // the thread granted a pause
  RenderState state GUARDED_BY(mutex) = RenderState::Running;
  int32_t pauseDepth GUARDED_BY(mutex) = 0;  // nested RunPaused calls
  std::atomic<bool> threaded{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> abort{false};
  // Every pause request counts one up; the render thread acknowledges the
  // count when it grants the pause. Apart from the abort flag, which the loop
  // clears before each step, so that a request made just after a resume (or
  // between the loop's pause step and its abort clear) still ends the next
  // step at its first abort check. Written under mutex, read anywhere.
  std::atomic<uint64_t> pauseRequests{0};
  std::atomic<uint64_t> pausesGranted{0};
  std::atomic<bool> redraw{false};
  std::atomic<Chart*> cursor{nullptr};
  std::atomic<int32_t> renderedTiles{0};
};

Handshake& Shake() {
  static Handshake h;
  return h;
}

// Sets PauseRequested when running. REQUIRES: h.mutex held.
void RequestPauseLocked(Handshake& h) REQUIRES(h.mutex) {
  if (h.state != RenderState::Running) return;
  h.state = RenderState::PauseRequested;
  h.pauseRequests.fetch_add(1);
  h.wake.NotifyAll();
  h.abort.store(true);
}

// Back to Running: a request not yet granted is void (stop or leaving
// threaded mode), so it must not read as pending to a later thread.
// REQUIRES: h.mutex held.
void SetRunningLocked(Handshake& h) REQUIRES(h.mutex) {
  h.state = RenderState::Running;
  h.pausesGranted.store(h.pauseRequests.load());
}

}  // namespace

void RenderThread::Wake() {
  Handshake& h = Shake();
  if (!h.threaded.load()) return;
  h.abort.store(true);
  MutexLock lock(h.mutex);
  if (h.state == RenderState::Running) h.wake.NotifyAll();
}

bool RenderThread::Threaded() { return Shake().threaded.load(); }

void RenderThread::SetThreaded(bool on) {
  Handshake& h = Shake();
  h.threaded.store(on);
  if (!on) {
    MutexLock lock(h.mutex);
    SetRunningLocked(h);
    h.wake.NotifyAll();
    h.paused.NotifyAll();
  }
}

void RenderThread::RunPaused(const std::function<void()>& work) {
  Handshake& h = Shake();
  if (!h.threaded.load()) {
    if (work) work();
    return;
  }
  {
    MutexLock lock(h.mutex);
    if (h.pauseDepth++ == 0) {
      RequestPauseLocked(h);
      // One wait is not enough: a spurious wake-up would let the change run
      // while the thread still renders from the settings.
      h.paused.Wait(lock, [&h]() REQUIRES(h.mutex) { return h.state != RenderState::PauseRequested; });
    }
  }
  if (work) work();
  MutexLock lock(h.mutex);
  if (--h.pauseDepth == 0) {
    if (h.state == RenderState::Paused) h.wake.NotifyAll();
    h.state = RenderState::Running;
  }
}

void RenderThread::HonourPause() {
  Handshake& h = Shake();
  MutexLock lock(h.mutex);
  // A request made between the resume and this thread's wake-up is granted
  // here at once, not after another render step.
  while (h.state == RenderState::PauseRequested && !h.stop.load()) {
    h.state = RenderState::Paused;
    h.pausesGranted.store(h.pauseRequests.load());
    h.paused.NotifyAll();
    h.wake.Wait(lock, [&h]() REQUIRES(h.mutex) { return h.state != RenderState::Paused || h.stop.load(); });
  }
}

void RenderThread::WaitForWork(std::chrono::milliseconds timeout) {
  Handshake& h = Shake();
  MutexLock lock(h.mutex);
  h.wake.WaitFor(lock, timeout, [&h]() REQUIRES(h.mutex) {
    return h.state != RenderState::Running || h.stop.load() || h.abort.load() || h.redraw.load();
  });
}

void RenderThread::RequestRedraw() {
  Handshake& h = Shake();
  if (!h.threaded.load()) return;
  MutexLock lock(h.mutex);
  h.redraw.store(true);
  if (h.state == RenderState::Running) h.wake.NotifyAll();
}

bool RenderThread::TakeRedrawRequest() { return Shake().redraw.exchange(false); }

RenderState RenderThread::State() {
  Handshake& h = Shake();
  MutexLock lock(h.mutex);
  return h.state;
}

void RenderThread::ClearAbort() { Shake().abort.store(false); }
bool RenderThread::StopRequested() { return Shake().stop.load(); }
void RenderThread::ClearStop() { Shake().stop.store(false); }

void RenderThread::RequestStop() {
  Handshake& h = Shake();
  h.stop.store(true);
  h.abort.store(true);
  MutexLock lock(h.mutex);
  SetRunningLocked(h);
  h.wake.NotifyAll();
  h.paused.NotifyAll();
}

void RenderThread::WakeAllWaiters() {
  Handshake& h = Shake();
  MutexLock lock(h.mutex);
  h.wake.NotifyAll();
  h.paused.NotifyAll();
}

Chart* RenderThread::Cursor() { return Shake().cursor.load(); }
void RenderThread::SetCursor(Chart* chart) { Shake().cursor.store(chart); }

void RenderThread::ForgetChart(Chart* chart) {
  Chart* expected = chart;
  Shake().cursor.compare_exchange_strong(expected, nullptr);
}

int32_t RenderThread::RenderedTileCount() { return Shake().renderedTiles.load(); }
void RenderThread::CountRenderedTile() { Shake().renderedTiles.fetch_add(1); }
void RenderThread::ResetRenderedTileCount() { Shake().renderedTiles.store(0); }

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(500);
// Memory the renders freed is given back once the thread has nothing to
// render, at most this often, so that a burst of steps does not pay for it
// at each pause.
constexpr int64_t kGiveBackEveryNs = int64_t{2} * 1000 * 1000 * 1000;

// The thread object; started and joined on the UI thread only.
std::thread& ThreadObject() {
  static std::thread thread;
  return thread;
}

// Walks the registry from the cursor (or the head), wrapping round once, to
// the first active chart that needs rendering, which stays the cursor. Null,
// with the cursor cleared, when none does.
Chart* ChooseChart() {
  ChartRegistry& registry = ChartRegistry::Instance();
  Chart* start = RenderThread::Cursor();
  if (start == nullptr) start = registry.Head();
  if (start == nullptr) return nullptr;
  Chart* chart = start;
  do {
    if (chart->active.load() && chart->renderer && chart->renderer->NeedsRender()) {
      RenderThread::SetCursor(chart);
      return chart;
    }
    chart = chart->next != nullptr ? chart->next : registry.Head();
  } while (chart != nullptr && chart != start);
  RenderThread::SetCursor(nullptr);
  return nullptr;
}

void RenderLoop() {
  pthread_setname_np(pthread_self(), "pelorin-render");
  std::vector<TilePosition> missingTiles;
  ImageCanvas tileSurface;
  TileCover cover;
  // Renders ran since memory was last given back.
  bool rendered = false;
  int64_t gaveBackNs = GetClock().SteadyNs();
  for (;;) {
    RenderThread::HonourPause();
    if (RenderThread::StopRequested()) break;
    RenderThread::ClearAbort();
    Chart* chart = ChooseChart();
    if (IsRenderAborted()) continue;
    if (chart != nullptr) {
      if (chart->renderer->Render(missingTiles, tileSurface, cover)) RenderThread::SetCursor(chart->next);
      rendered = true;
      if (RenderThread::StopRequested()) break;
      continue;
    }
    // Idle: what the renders freed (most of it the draw items of cells no
    // longer in scale) goes back to the system rather than staying the
    // peak of the last zoom.
    if (rendered && GetClock().SteadyNs() - gaveBackNs >= kGiveBackEveryNs) {
      GiveFreedMemoryBack();
      rendered = false;
      gaveBackNs = GetClock().SteadyNs();
    }
    RenderThread::WaitForWork(kIdleWait);
    if (RenderThread::StopRequested()) break;
  }
  missingTiles = std::vector<TilePosition>();
  tileSurface.Release();
}

}  // namespace

void StartRenderThread() {
  std::thread& thread = ThreadObject();
  if (thread.joinable()) return;
  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  thread = std::thread(RenderLoop);
}

void StopRenderThread() {
  RenderThread::RequestStop();
  std::thread& thread = ThreadObject();
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  RenderThread::SetThreaded(false);
  RenderThread::SetCursor(nullptr);
}

bool RenderThreadRunning() { return ThreadObject().joinable(); }

void RequestRenderPause() {
  Handshake& h = Shake();
  if (!h.threaded.load()) return;
  MutexLock lock(h.mutex);
  RequestPauseLocked(h);
}

bool IsRenderAborted() {
  Handshake& h = Shake();
  if (!h.threaded.load()) return false;
  return h.abort.load() || h.stop.load() || h.pauseRequests.load() != h.pausesGranted.load();
}

}  // namespace Velmar
