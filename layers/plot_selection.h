#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// The user-mark ids selected in the plot-list panel, as the panel publishes
// them for the selection layer. The panel changes its own set on the UI
// thread and publishes a copy after every change; the layer, on the render
// thread, copies what was published. Empty (not published) while the panel
// does not exist.
class PlotSelection {
 public:
  // Publishes the panel's selected ids (the panel exists).
  void Publish(const std::set<int32_t>& ids) EXCLUDES(mutex_);
  // Withdraws the selection (the panel is gone).
  void Withdraw() EXCLUDES(mutex_);
  // Returns a copy of the published ids; nothing while none are published.
  std::optional<std::set<int32_t>> Copy() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::optional<std::set<int32_t>> ids_ GUARDED_BY(mutex_);
};

// The process-wide selection of the plot-list panel.
PlotSelection& PlotListSelection();

}  // namespace Velmar
