/*
 * Carries a display-settings change through to the charts while rendering is paused, so no tile is
 * drawn from half-changed settings. The tile cache is reached only through a callback held under
 * its own mutex. Without that callback the setter and follow-up still run, but no chart is marked.
 */
#include "view/display_change.h"

#include <utility>

#include "core/engine_state.h"
#include "core/mutex.h"
#include "view/chart.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/render_thread.h"

namespace Velmar {

namespace {

struct TileCacheHook {
  Mutex mutex;
  std::function<void()> clear GUARDED_BY(mutex);
};

TileCacheHook& Hook() {
  static TileCacheHook hook;
  return hook;
}

void MarkActiveChartsDirty() {
  ChartRegistry::Instance().ForEach([](Chart* chart) {
    if (!chart->active.load()) return;
    chart->dirty.store(true);
    // Invalidate needs this lock held, as it fills the front picture.
    MutexLock lock(ChartLock());
    if (chart->renderer) chart->renderer->Invalidate();
  });
}

// The change itself, with the render thread paused or absent.
void ApplyChange(const DisplaySettingsChange& change) {
  if (change.setter) change.setter();
  std::function<void()> clearCache;
  {
    TileCacheHook& hook = Hook();
    MutexLock lock(hook.mutex);
    // Copied under the mutex and called after its release, so the callback never runs with the
    // hook locked.
    clearCache = hook.clear;
  }
  if (clearCache) {
    // Follows the setter, so tiles drawn with the old settings are dropped before charts are
    // marked for redrawing.
    clearCache();
    RenderThread::ResetRenderedTileCount();
    MarkActiveChartsDirty();
  }
  if (change.followUp) change.followUp();
}

}  // namespace

void ChangeDisplaySettings(const std::function<void()>& setter, const std::function<void()>& followUp) {
  NoteDisplaySettingsChange();
  // Copies owned by this call: a callback may replace the caller's.
  const DisplaySettingsChange change{setter, followUp};
  RenderThread::RunPaused([&change] { ApplyChange(change); });
}

void InstallDisplaySettingsChange() {
  SetDisplaySettingsChanger(ChangeDisplaySettings);
  SetRenderPauser(RenderThread::RunPaused);
}

void UninstallDisplaySettingsChange() {
  SetDisplaySettingsChanger(nullptr);
  SetRenderPauser(nullptr);
}

// An empty function removes the hook, which DestroyTileCache does before deleting the cache.
void SetRenderedTileCacheClear(std::function<void()> clear) {
  TileCacheHook& hook = Hook();
  MutexLock lock(hook.mutex);
  hook.clear = std::move(clear);
}

}  // namespace Velmar
