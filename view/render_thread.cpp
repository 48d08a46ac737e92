#include "view/render_thread.h"

#include <atomic>

#include "core/mutex.h"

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
  h.wake.NotifyAll();
  h.abort.store(true);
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
    h.state = RenderState::Running;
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
  if (h.state != RenderState::PauseRequested) return;
  h.state = RenderState::Paused;
  h.paused.NotifyAll();
  h.wake.Wait(lock, [&h]() REQUIRES(h.mutex) { return h.state != RenderState::Paused || h.stop.load(); });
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
  h.state = RenderState::Running;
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

void RequestRenderPause() {
  Handshake& h = Shake();
  if (!h.threaded.load()) return;
  MutexLock lock(h.mutex);
  RequestPauseLocked(h);
}

bool IsRenderAborted() {
  Handshake& h = Shake();
  return h.threaded.load() && h.abort.load();
}

}  // namespace Velmar
