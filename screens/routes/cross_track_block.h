#pragma once

#include <cstdint>

#include "panels/bk_xtd.h"

namespace UI {

// The cross-track row of the route block: the deviation in large figures
// with the side's arrow beside it, the label at the top right and the
// bearing under it. The route block fills the fields before each paint.
// UI thread only.
class CrossTrackBlock : public BkXTD {
 public:
  static constexpr uint32_t kValueId = 10;

  CrossTrackBlock();
};

}  // namespace UI
