/*
 * Keeps the installed chart passes in one mutex-guarded slot and hands out shared ownership, so a
 * caller's copy stays valid after other passes replace them.
 */
#include "view/chart_passes.h"

#include <utility>

#include "core/mutex.h"

namespace Velmar {

namespace {

struct PassesSlot {
  Mutex mutex;
  std::shared_ptr<ChartPasses> passes GUARDED_BY(mutex);
};

PassesSlot& Slot() {
  static PassesSlot slot;
  return slot;
}

}  // namespace

void SetChartPasses(std::shared_ptr<ChartPasses> passes) {
  PassesSlot& slot = Slot();
  MutexLock lock(slot.mutex);
  slot.passes = std::move(passes);
}

std::shared_ptr<ChartPasses> CurrentChartPasses() {
  PassesSlot& slot = Slot();
  MutexLock lock(slot.mutex);
  return slot.passes;
}

}  // namespace Velmar
