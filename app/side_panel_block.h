#pragma once

#include <functional>

#include "ui/shelf.h"

namespace Velmar {

// A block of the side panel (the editing shelf, view 119) that the tool bar
// opens. Its title close button runs onClose first and then takes the block
// out of the shelf. UI thread only.
class SidePanelBlock : public uiBlock {
 public:
  // Empty after construction; whoever opens the block sets it.
  std::function<void()> onClose;
};

}  // namespace Velmar
