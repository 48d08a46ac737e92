#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Velmar {

class RouteStore;

namespace ShipMeeting {

// A copy of one waypoint for the encounter prediction.
struct PointInfo {
  std::string tgname;
  double lat = 0;  // degrees
  double lon = 0;
  double x = 0;  // Mercator metres
  double y = 0;
  double legCourse = 0;    // degrees to the next point; 0 on the last
  double legDistance = 0;  // metres to the next point; 0 on the last
};

// A stable copy of one route for the encounter prediction's thread.
struct RouteInfo {
  std::string name;
  std::vector<PointInfo> points;
};

// Returns a copy of the selected route of the local store, else of the shared
// store; empty when neither has one.
RouteInfo ActiveRouteSnapshot(const RouteStore& local, const RouteStore& shared);
RouteInfo ActiveRouteSnapshot();

// Appends a copy of every route of the store whose name differs from the
// active name.
void CollectOtherRoutes(const std::string& activeName, const RouteStore& store, std::vector<RouteInfo>& list);

// What takes the active route and the other routes: the encounter
// prediction's route set-up. Returns its result.
using JunctionPreparer = std::function<bool(const RouteInfo& active, const std::vector<RouteInfo>& others)>;
// Installs it; empty: PrepareRoute returns false.
void SetJunctionPreparer(JunctionPreparer preparer);

// Builds the active-route snapshot and the other routes (the local ones, then
// the shared ones) from the two stores and hands them to the junction
// preparer. REQUIRES: the UI thread.
bool PrepareRoute(const RouteStore& local, const RouteStore& shared);
bool PrepareRoute();

}  // namespace ShipMeeting
}  // namespace Velmar
