#pragma once

#include <cstdint>
#include <functional>

#include "core/geo_types.h"

namespace Velmar {

// Where the ends of EBLs and the centres of range rings that follow a ship
// are now: the own ship's or an AIS target's position in world metres. The
// live source reads the own ship under its mutex and the targets through
// the navigation queries (the registry mutex); tests give their own.
struct FollowSource {
  std::function<bool(PointD& worldM)> ownShip;
  std::function<bool(int32_t mmsi, PointD& worldM)> target;

  // True with the own ship's position when it has one on the world.
  bool OwnShipM(PointD& worldM) const { return ownShip && ownShip(worldM); }
  // True with the target's position when it is known and valid.
  bool TargetM(int32_t mmsi, PointD& worldM) const { return target && target(mmsi, worldM); }
};

// The program's own ship and target registry.
FollowSource LiveFollowSource();

}  // namespace Velmar
