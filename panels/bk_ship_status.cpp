/*
 * Keeps one shared maker in a function-local static, empty until registered, so it is ready
 * whenever first used.
 */
#include "panels/bk_ship_status.h"

#include <utility>

namespace UI {
namespace {

ShipStatusMaker& Maker() {
  static ShipStatusMaker maker;
  return maker;
}

}  // namespace

BKShipStatus::BKShipStatus() = default;

void SetShipStatusMaker(ShipStatusMaker maker) { Maker() = std::move(maker); }

BKShipStatus* MakeShipStatus() { return Maker() ? Maker()() : nullptr; }

}  // namespace UI
