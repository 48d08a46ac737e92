#pragma once

#include "ui/gesture_data.h"

namespace Velmar {

// The velocity estimate that drags hand to kinetic scrolling: per axis, the
// deltas of the last 500 ms in one direction over the time they span.
class uiDragVelocity {
 public:
  // Takes the delta current - previous of both axes at NowMilliseconds().
  // Phase 0 starts afresh; phases 1 and 2 restart the estimate when the
  // direction reverses and drop deltas 500 ms old or older; phase 2 sets the
  // velocities (pixels per millisecond, 0 when no time passed).
  static void Update(uiDragData& data, unsigned phase);
};

}  // namespace Velmar
