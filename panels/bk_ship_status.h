#pragma once

#include <functional>
#include <string>

#include "panels/info_block.h"

namespace UI {

// The connection icon row of the connection block: which source the position
// comes from and whether it is connected. The connection block writes the
// fields before each paint; the painting belongs to the settings screens,
// which register a maker of their own. UI thread only.
class BKShipStatus : public InfoBlock {
 public:
  BKShipStatus();

  int32_t Key() const override { return 0; }
  float Height() const override { return MmToPx(kShipStatusHeightMm); }

  std::string sourceText = "---";  // UTF-8
  bool connected = false;
  bool blink = true;  // toggled by the icon's own painting
};

// Makes the status block the connection block shows.
using ShipStatusMaker = std::function<BKShipStatus*()>;
// Registers the maker; empty removes it.
void SetShipStatusMaker(ShipStatusMaker maker);
// Returns a new status block from the registered maker; null without one
// (the connection block then has no status row).
BKShipStatus* MakeShipStatus();

}  // namespace UI
