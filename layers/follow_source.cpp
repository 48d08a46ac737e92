/*
 * Builds the pair of callbacks that look up the own ship's or a target's position afresh on each
 * call; both write their output only on success, so a failed lookup leaves the caller's point as
 * it was.
 */
#include "layers/follow_source.h"

#include <cmath>

#include "core/mutex.h"
#include "layers/layer_conventions.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/range_ring_store.h"

namespace Velmar {
namespace {

bool OnWorld(PointD p) { return std::fabs(p.x) <= kWorldHalfSideM && std::fabs(p.y) <= kWorldHalfSideM; }

}  // namespace

FollowSource LiveFollowSource() {
  FollowSource source;
  source.ownShip = [](PointD& worldM) {
    PointD p;
    {
      MutexLock lock(g_ownShip.mutex);
      p = PointD(g_ownShip.record.x, g_ownShip.record.y);
    }
    // Without a fix the record holds no projected position: keep what was there.
    if (!OnWorld(p)) return false;
    worldM = p;
    return true;
  };
  source.target = [](int32_t mmsi, PointD& worldM) {
    int32_t lat = 0, lon = 0;
    if (mmsi == kNoTarget || !GetTargetPosition(uint32_t(mmsi), lat, lon)) return false;
    // The integers are millionths of a degree, so 12500000 becomes 12.5, and longitude goes first.
    const PointD p = GeoToWorld(lon / 1e6, lat / 1e6);
    if (!OnWorld(p)) return false;
    worldM = p;
    return true;
  };
  return source;
}

}  // namespace Velmar
