/*
 * Copies routes out of the route stores, so that the encounter prediction can work on them without
 * holding a store's lock. PrepareRoute takes the active route, gathers the others and hands both
 * to the installed preparer. Each copy locks only its own store, and one lock is released before
 * the next is taken.
 */
#include "nav/route_snapshot.h"

#include "nav/route_store.h"

namespace Velmar::ShipMeeting {

namespace {

JunctionPreparer& Preparer() {
  static JunctionPreparer preparer;
  return preparer;
}

RouteInfo CopyRoute(const Route& route) {
  RouteInfo info;
  info.name = route.name;
  info.points.reserve(route.points.size());
  for (const RoutePoint& p : route.points) {
    info.points.push_back(PointInfo{p.tgname, p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  }
  return info;
}

// Copies the store's selected route into info; false without a selection.
bool CopySelected(const RouteStore& store, RouteInfo& info) {
  MutexLock lock(store.mutex);
  if (store.selected == nullptr) return false;
  info = CopyRoute(*store.selected);
  return true;
}

}  // namespace

RouteInfo ActiveRouteSnapshot(const RouteStore& local, const RouteStore& shared) {
  RouteInfo info;
  if (!CopySelected(local, info)) CopySelected(shared, info);
  return info;
}

RouteInfo ActiveRouteSnapshot() { return ActiveRouteSnapshot(LocalRouteStore(), SharedRouteStore()); }

void CollectOtherRoutes(const std::string& activeName, const RouteStore& store, std::vector<RouteInfo>& list) {
  MutexLock lock(store.mutex);
  for (const auto& route : store.routes) {
    // The comparison is by name alone, so a route of the same name in the other store is left out
    // too.
    if (route->name != activeName) list.push_back(CopyRoute(*route));
  }
}

void SetJunctionPreparer(JunctionPreparer preparer) { Preparer() = std::move(preparer); }

bool PrepareRoute(const RouteStore& local, const RouteStore& shared) {
  const RouteInfo active = ActiveRouteSnapshot(local, shared);
  std::vector<RouteInfo> others;
  // Without an active name no other routes are gathered, but an installed preparer is still
  // called, with empty input.
  if (!active.name.empty()) {
    CollectOtherRoutes(active.name, local, others);
    CollectOtherRoutes(active.name, shared, others);
  }
  const JunctionPreparer& preparer = Preparer();
  return preparer ? preparer(active, others) : false;
}

bool PrepareRoute() { return PrepareRoute(LocalRouteStore(), SharedRouteStore()); }

}  // namespace Velmar::ShipMeeting
