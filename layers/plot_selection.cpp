/*
 * Hands a set of ids from one thread to another by copying it whole under a mutex, so no reader
 * sees a half-changed set.
 */
#include "layers/plot_selection.h"

namespace Velmar {

void PlotSelection::Publish(const std::set<int32_t>& ids) {
  MutexLock lock(mutex_);
  ids_ = ids;
}

void PlotSelection::Withdraw() {
  MutexLock lock(mutex_);
  ids_.reset();
}

std::optional<std::set<int32_t>> PlotSelection::Copy() const {
  MutexLock lock(mutex_);
  return ids_;
}

PlotSelection& PlotListSelection() {
  static PlotSelection selection;
  return selection;
}

}  // namespace Velmar
