/*
 * Holds process-wide engine settings and passes each display change through replaceable hooks. A
 * new pixel or tile size goes from its setter to RunDisplaySettingsChange, which hands it to the
 * installed changer or, without one, carries it out on the calling thread. Separate marks record
 * when chart data last changed, and a poll turns them into one empty change after a quiet second.
 * Hooks and marks each have their own mutex, and no hook is called from here while either is held.
 */
#include "core/engine_state.h"

#include <atomic>
#include <cmath>

#include "core/clock.h"
#include "core/mutex.h"

namespace Velmar {

std::string g_programFolder;

namespace {

// These strings have no lock and their getters return references, so a later set would change text
// that a reader may still hold.
std::string g_baseFolder;
std::string g_deviceId;
std::u16string g_resourceModule;
std::atomic<float> g_displayScale{0.2f};
std::atomic<int32_t> g_tileSize{256};

// The hooks are kept in function-local statics: the display settings are
// built during static initialisation and may change through them before this
// file's own globals exist.
struct Hooks {
  Mutex mutex;
  DisplaySettingsChanger changer GUARDED_BY(mutex);
  RenderPauser pauser GUARDED_BY(mutex);
  std::function<void(float)> scaleFollower GUARDED_BY(mutex);
};

Hooks& GetHooks() {
  static Hooks hooks;
  return hooks;
}

// The time and the flag change together under one mutex, so the poll cannot pair a new flag with
// an old time.
struct ChangeMarks {
  Mutex mutex;
  int64_t lastChangeNs GUARDED_BY(mutex) = 0;
  bool pending GUARDED_BY(mutex) = false;
};

ChangeMarks& GetChangeMarks() {
  static ChangeMarks marks;
  return marks;
}

}  // namespace

const std::string& EngineBaseFolder() { return g_baseFolder; }
const std::string& EngineDeviceId() { return g_deviceId; }
const std::u16string& EngineResourceModule() { return g_resourceModule; }

void SetEngineBaseFolder(std::string folder) { g_baseFolder = std::move(folder); }
void SetEngineDeviceId(std::string deviceId) { g_deviceId = std::move(deviceId); }
void SetEngineResourceModule(std::u16string module) { g_resourceModule = std::move(module); }

float DisplayScale() { return g_displayScale.load(std::memory_order_relaxed); }

bool SetDisplayScale(float mmPerPixel) {
  // With 0.2 current, 0.25 is taken but 0.2000005 is refused, so a rounding difference does not
  // start a change.
  if (std::fabs(mmPerPixel - DisplayScale()) <= 1e-6f || std::fabs(mmPerPixel) <= 1e-6f) {
    return false;
  }
  RunDisplaySettingsChange([mmPerPixel] {
    g_displayScale.store(mmPerPixel, std::memory_order_relaxed);
    std::function<void(float)> follower;
    {
      Hooks& hooks = GetHooks();
      MutexLock lock(hooks.mutex);
      // Copied under the lock and called after its release, so the follower may itself install
      // hooks without blocking on this mutex.
      follower = hooks.scaleFollower;
    }
    if (follower) follower(mmPerPixel);
  });
  return true;
}

void SetDisplayScaleFollower(std::function<void(float)> follower) {
  Hooks& hooks = GetHooks();
  MutexLock lock(hooks.mutex);
  hooks.scaleFollower = std::move(follower);
}

int32_t TileSize() { return g_tileSize.load(std::memory_order_relaxed); }

bool SetTileSize(int32_t pixels) {
  if (pixels < 1 || pixels == TileSize()) return false;
  RunDisplaySettingsChange([pixels] { g_tileSize.store(pixels, std::memory_order_relaxed); });
  return true;
}

void SetDisplaySettingsChanger(DisplaySettingsChanger changer) {
  Hooks& hooks = GetHooks();
  MutexLock lock(hooks.mutex);
  hooks.changer = std::move(changer);
}

void RunDisplaySettingsChange(const std::function<void()>& setter, const std::function<void()>& followUp) {
  DisplaySettingsChanger changer;
  {
    Hooks& hooks = GetHooks();
    MutexLock lock(hooks.mutex);
    changer = hooks.changer;
  }
  // An installed changer takes over the whole change, both callbacks included; this function
  // updates the marks only on the direct path below.
  if (changer) {
    changer(setter, followUp);
    return;
  }
  NoteDisplaySettingsChange();
  if (setter) setter();
  if (followUp) followUp();
}

void SetRenderPauser(RenderPauser pauser) {
  Hooks& hooks = GetHooks();
  MutexLock lock(hooks.mutex);
  hooks.pauser = std::move(pauser);
}

void RunWithRenderPaused(const std::function<void()>& work) {
  RenderPauser pauser;
  {
    Hooks& hooks = GetHooks();
    MutexLock lock(hooks.mutex);
    pauser = hooks.pauser;
  }
  if (pauser) {
    pauser(work);
  } else if (work) {
    work();
  }
}

void MarkDisplaySettingsChanged() {
  ChangeMarks& marks = GetChangeMarks();
  MutexLock lock(marks.mutex);
  // Each mark restarts the wait: marks at 0, 600 and 1200 ms lead to a single change, at the first
  // poll from 2201 ms on.
  marks.lastChangeNs = GetClock().SteadyNs();
  marks.pending = true;
}

void NoteDisplaySettingsChange() {
  ChangeMarks& marks = GetChangeMarks();
  MutexLock lock(marks.mutex);
  marks.lastChangeNs = GetClock().SteadyNs();
  marks.pending = false;
}

bool DisplaySettingsChangePending() {
  ChangeMarks& marks = GetChangeMarks();
  MutexLock lock(marks.mutex);
  return marks.pending;
}

bool RunPendingDisplaySettingsChange() {
  {
    ChangeMarks& marks = GetChangeMarks();
    MutexLock lock(marks.mutex);
    if (!marks.pending) return false;
    // The division drops the fraction, so 1000.9 ms counts as 1000 and still waits.
    const int64_t elapsedMs = (GetClock().SteadyNs() - marks.lastChangeNs) / 1000000;
    if (elapsedMs <= 1000) return false;
  }
  // The lock has to be released by now, because the direct path takes the same mutex in
  // NoteDisplaySettingsChange.
  RunDisplaySettingsChange({}, {});
  return true;
}

}  // namespace Velmar
