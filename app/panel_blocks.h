#pragma once

#include <cstdint>
#include <functional>

namespace Velmar {

class uiBlock;

// Makers of the information column's blocks, one per panel type, filled at
// start-up by the panels' library (as the layer factory's makers are by the
// layers). A type without a maker keeps the column's stand-in block, which
// shows its class name. UI thread only.
using PanelBlockMaker = std::function<uiBlock*()>;

// Registers the maker of a panel type; an empty maker removes it.
void SetPanelBlockMaker(int32_t type, PanelBlockMaker maker);
// Returns a new block of the type from its maker (the caller owns it), or
// null when the type has no maker or the maker made none.
uiBlock* MakePanelBlock(int32_t type);
bool HasPanelBlockMaker(int32_t type);

}  // namespace Velmar
