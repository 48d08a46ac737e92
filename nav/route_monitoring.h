#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "nav/route.h"

namespace Velmar {

// "no time": the time to the next waypoint cannot be computed.
inline constexpr int32_t kNoTimeS = 2147483647;
// Times to the next waypoint, to each waypoint and to the end above 30 days
// count as none.
inline constexpr double kMaxRouteTimeS = 2592000.0;

// What route monitoring knows of the own ship against the selected route.
struct RouteMonitoring {
  int32_t nextWaypoint = -1;          // the waypoint steered for; -1 none
  double crossTrack = 0;              // metres, + to starboard of the leg, - to port
  double distanceToNext = 0;          // metres from the foot point to the next waypoint
  int32_t timeToNext = kNoTimeS;      // seconds at the speed made good along the leg
  double distanceToGo = 0;            // metres from the foot point to the route's end
  std::string nextName;               // tgname of the next waypoint
  // Seconds to each waypoint along the remaining route at the speed over
  // ground; infinite for a waypoint passed or never reached.
  std::vector<double> waypointTimes;
  // Seconds to the route's end along the remaining route at the speed over
  // ground; infinite when stopped or past the end.
  double timeToEnd = std::numeric_limits<double>::infinity();
};

// The projection of a point on one leg in Mercator metres: where the foot lies
// (-1 before or at the start, 0 inside, 1 at or beyond the end), the signed
// distance to the leg's line (negative to port of the leg's direction) and the
// foot on the infinite line.
struct LegProjection {
  int32_t position = -1;
  double distance = 0;
  PointD foot;
};

// Returns the projection of p on the leg from a to b.
LegProjection ProjectOnLeg(PointD p, PointD a, PointD b);

// Returns the whole seconds to cover distanceM at the part of speedMmPerS
// (course courseDeg) along legCourseDeg: 0 for no distance; kNoTimeS for no
// speed, a course not known (NaN), a part that is not positive, or more than
// 30 days.
int32_t TimeToNextWaypoint(double distanceM, double speedMmPerS, double legCourseDeg, double courseDeg);

// Returns the monitoring values of an own ship at (lonDeg, latDeg) = Mercator
// (xM, yM) with speed over ground speedMmPerS and course courseDeg against the
// waypoints (at least two; fewer give the empty values with timeToNext 0).
// Past the route's end (the foot point beyond the last waypoint) there is no
// time to go at all: the last waypoint lies astern.
RouteMonitoring ComputeRouteMonitoring(const std::vector<RoutePoint>& points, double lonDeg, double latDeg, double xM,
                                       double yM, double speedMmPerS, double courseDeg);

}  // namespace Velmar
