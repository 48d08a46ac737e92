#include "nav/route_monitoring.h"

#include <cmath>
#include <limits>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "core/rounding.h"
#include "nav/nav_projection.h"

namespace Velmar {

namespace {

double PlanarDistance(PointD a, PointD b) { return std::hypot(a.x - b.x, a.y - b.y); }

PointD At(const RoutePoint& p) { return PointD{p.x, p.y}; }

// Returns the rhumb-line distance between two positions in degrees.
double RhumbDistance(double lat1, double lon1, double lat2, double lon2) {
  double course = 0, distance = 0;
  NavEllipsoid().RhumbInverse(lat1, lon1, lat2, lon2, course, distance);
  return distance;
}

// Returns the index of the waypoint nearest to o (later ones win ties) and its
// planar distance.
size_t NearestWaypoint(const std::vector<RoutePoint>& points, PointD o, double& best) {
  size_t k = 0;
  best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < points.size(); ++i) {
    const double d = PlanarDistance(o, At(points[i]));
    if (d <= best) {
      best = d;
      k = i;
    }
  }
  return k;
}

// Returns the index of the waypoint steered for, from the nearest waypoint k,
// its distance best and the leg projections legs[1..n-1].
size_t ChooseNextWaypoint(const std::vector<LegProjection>& legs, size_t k, double best) {
  const size_t n = legs.size();
  size_t chosen = 0;
  for (size_t j = 1; j < n; ++j) {
    if (legs[j].position == 0 && std::fabs(legs[j].distance) <= best) {
      best = std::fabs(legs[j].distance);
      chosen = j;
    }
  }
  if (chosen != 0) return chosen;
  if (k == 0) {
    if (legs[1].position == -1) return 0;
    if (legs[1].position == 0) return 1;
    k = 1;  // not reachable in exact arithmetic; walk on from the first leg
  }
  for (size_t j = k; j < n - 1; ++j) {
    if (legs[j].position == -1) return j;
    if (legs[j].position == 0) {
      const bool nextCloser =
          legs[j + 1].position == 0 && std::fabs(legs[j].distance) >= std::fabs(legs[j + 1].distance);
      return nextCloser ? j + 1 : j;
    }
  }
  return n - 1;
}

// Returns the seconds to cover distanceM at speedMmPerS: infinite for no
// speed or more than 30 days.
double TimeAtSpeed(double distanceM, double speedMmPerS) {
  if (!(speedMmPerS > 0)) return std::numeric_limits<double>::infinity();
  const double t = distanceM * 1000.0 / speedMmPerS;
  return t > kMaxRouteTimeS ? std::numeric_limits<double>::infinity() : t;
}

// Fills the times to the waypoints from the next one t on and to the end,
// along the remaining route: the distance to the next waypoint, then leg by
// leg, at the speed over ground. Waypoints before t are passed.
void FillTimesAlongRoute(const std::vector<RoutePoint>& points, size_t t, double speedMmPerS, RouteMonitoring& m) {
  m.waypointTimes.assign(points.size(), std::numeric_limits<double>::infinity());
  double along = m.distanceToNext;
  for (size_t i = t; i < points.size(); ++i) {
    m.waypointTimes[i] = TimeAtSpeed(along, speedMmPerS);
    along += points[i].legDistance;
  }
  m.timeToEnd = m.waypointTimes.back();
}

}  // namespace

int32_t TimeToNextWaypoint(double distanceToNextM, double speedMmPerS, double legCourseDeg, double courseDeg) {
  if (!(distanceToNextM > 0)) return 0;
  if (!(speedMmPerS > 0)) return kNoTimeS;
  const double made = std::cos((legCourseDeg - courseDeg) * kDegToRad) * speedMmPerS;
  if (!(made > 0)) return kNoTimeS;
  const double t = distanceToNextM * 1000.0 / made;
  if (t > kMaxRouteTimeS) return kNoTimeS;
  return RoundHalfAwayI32(t);
}

LegProjection ProjectOnLeg(PointD p, PointD a, PointD b) {
  LegProjection leg;
  leg.position = DistanceToSegment(p, a, b, leg.distance, leg.foot);
  return leg;
}

RouteMonitoring ComputeRouteMonitoring(const std::vector<RoutePoint>& points, double lonDeg, double latDeg, double xM,
                                       double yM, double speedMmPerS, double courseDeg) {
  RouteMonitoring m;
  m.timeToNext = 0;
  const size_t n = points.size();
  if (n < 2) return m;
  const PointD own{xM, yM};
  double best = 0;
  const size_t k = NearestWaypoint(points, own, best);
  std::vector<LegProjection> legs(n);
  for (size_t j = 1; j < n; ++j) legs[j] = ProjectOnLeg(own, At(points[j - 1]), At(points[j]));

  const size_t t = ChooseNextWaypoint(legs, k, best);
  const RoutePoint& next = points[t];
  const LegProjection& leg = legs[t >= 1 ? t : 1];
  const double legCourse = points[t >= 1 ? t - 1 : 0].legCourse;
  m.nextWaypoint = static_cast<int32_t>(t);
  m.nextName = next.tgname;

  double footLon = 0, footLat = 0;
  NavMercator().Inverse(leg.foot.x, leg.foot.y, footLon, footLat);
  if (leg.distance != 0) {
    m.crossTrack = std::copysign(RhumbDistance(latDeg, lonDeg, footLat, footLon), leg.distance);
  }
  m.distanceToNext = RhumbDistance(footLat, footLon, next.lat, next.lon);
  m.distanceToGo = m.distanceToNext;
  for (size_t i = t; i < n; ++i) m.distanceToGo += points[i].legDistance;

  // The foot beyond the last waypoint: the whole route lies astern.
  if (t == n - 1 && leg.position == 1) {
    m.waypointTimes.assign(n, std::numeric_limits<double>::infinity());
    m.timeToNext = kNoTimeS;
    return m;
  }
  FillTimesAlongRoute(points, t, speedMmPerS, m);
  m.timeToNext = TimeToNextWaypoint(m.distanceToNext, speedMmPerS, legCourse, courseDeg);
  return m;
}

}  // namespace Velmar
