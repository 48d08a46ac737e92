#pragma once

#include <cstdint>

namespace Velmar {
class uiBlock;
class uiShelf;
}  // namespace Velmar

namespace UI {

// Returns a new, fully built block of the panel type (the caller owns it):
// 0 connection, 1 sailing data, 2 route monitoring, 3 berthing speeds, 4
// own-ship information, 7 cursor; null for any other type.
Velmar::uiBlock* MakeInfoBlock(int32_t type);

// Makes the block of the panel type and appends it to the shelf's model;
// nothing for a type without a block or a null shelf.
void AddInfoBlock(Velmar::uiShelf* shelf, int32_t type);

// Registers the blocks built here as the main window's column makers
// (app/panel_blocks.h), the coordinate editors as the chart window's
// (app/chart_screens.h), and the route stores as the source of the route
// monitor's texts. Called once at start-up, before the window opens.
void RegisterInfoBlockMakers();

}  // namespace UI
