/*
 * Creates information blocks by panel type and registers the makers through which the rest of the
 * program opens them and the two coordinate editors.
 */
#include "panels/info_block_factory.h"

#include "app/chart_screens.h"
#include "app/panel_blocks.h"
#include "nav/route_store.h"
#include "panels/bk_connect.h"
#include "panels/bk_coor.h"
#include "panels/bk_cursor.h"
#include "panels/bk_own_ship_info.h"
#include "panels/bk_route.h"
#include "panels/bk_route_coor.h"
#include "panels/bk_run_info.h"
#include "panels/bk_sail.h"
#include "ui/shelf.h"

namespace UI {
namespace {

// Keep in step with the switch in MakeInfoBlock: a type listed here without a case there would
// register a maker that returns null.
constexpr int32_t kBuiltTypes[] = {kConnectPanel, kSailPanel,        kRoutePanel,
                                   kRunInfoPanel, kOwnShipInfoPanel, kCursorPanel};

}  // namespace

Velmar::uiBlock* MakeInfoBlock(int32_t type) {
  switch (type) {
    case kConnectPanel: return new BkConnect();
    case kSailPanel: return new BkSail();
    case kRoutePanel: return new BkRoute();
    case kRunInfoPanel: return new BkRunInfo();
    case kOwnShipInfoPanel: return new BkOwnShipInfo();
    case kCursorPanel: return new BkCursor();
    default: return nullptr;
  }
}

void AddInfoBlock(Velmar::uiShelf* shelf, int32_t type) {
  if (!shelf) return;
  Velmar::uiBlock* block = MakeInfoBlock(type);
  // A block the model refuses has no owner, so it is deleted here. An unknown type adds nothing.
  if (block && !shelf->shelfModel()->Append(block)) delete block;
}

void RegisterInfoBlockMakers() {
  // The route block reads the route stores' monitoring through the queries.
  Velmar::InstallRouteMonitorSource();
  for (int32_t type : kBuiltTypes) {
    // Captures type by value, as the maker runs after the loop variable is gone.
    Velmar::SetPanelBlockMaker(type, [type] { return MakeInfoBlock(type); });
  }
  Velmar::ChartScreens& screens = Velmar::TheChartScreens();
  screens.makeMarkEditor = [] { return new BkCoor(); };
  screens.makeRouteEditor = [] { return new BkRouteCoor(); };
}

}  // namespace UI
