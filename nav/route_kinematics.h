#pragma once

#include <cstdint>

#include "core/geodesy.h"
#include "nav/route_snapshot.h"

namespace Velmar {

// Returns b - a folded into [-180, 180) degrees.
double AngleDiff(double aDeg, double bDeg);

namespace ShipMeeting {

// A course that does not exist (no leg into the first or out of the last
// waypoint).
inline constexpr double kNoCourse = kUnsetValue;

// A place on a route: offset metres from waypoint w (negative before it). It
// stands for the along-route distance of the legs before w plus the offset.
struct RoutePos {
  int32_t w = 0;
  double s = 0;
};

// The answer of a waypoint-zone speed: code 1 no conflict, 2 open with the
// limiting own speed along the route (m/s), 0 not open.
struct ZoneStatus {
  int32_t code = 0;
  double speed = 0;
};

// What a ship located on a route moves like: the course difference to the
// leg, its position and its speed along the route (m/s, negative backwards).
struct RouteMotion {
  double courseDiffDeg = 0;
  RoutePos pos;
  double speedAlong = 0;
};

// A meeting of two ships on a route.
struct Meeting {
  bool sameDirection = false;
  RoutePos pos;
  double timeS = 0;
};

// The longest leg and the sum of all legs, metres.
void RouteLength(const RouteInfo& route, double& longestM, double& totalM);
// D(b) - D(a); false when a waypoint index lies outside the route.
bool AlongDistance(const RouteInfo& route, RoutePos a, RoutePos b, double& distanceM);
// The position d metres along the route from p; false for p's index outside.
bool MoveAlong(const RouteInfo& route, RoutePos p, double d, RoutePos& q);
// The position d metres along from p as longitude, latitude and Mercator
// metres; false when the move or the rhumb line fails.
bool RoutePointAt(const RouteInfo& route, RoutePos p, double d, double& lonDeg, double& latDeg, double& xM, double& yM);
// Locates a ship (latitude, Mercator metres, SOG m/s, COG) on the route:
// false when it is off the route by a mile or more, crosses its leg at
// 25..155 degrees, is slower than 0.5 m/s or lies beyond the route's end.
bool LocateOnRoute(const RouteInfo& route, double latDeg, double xM, double yM, double sogMps, double cogDeg,
                   RouteMotion& motion);
// Where and when two ships moving along the route meet; false without a
// closing speed, for a meeting in the past or off either end of the route.
bool MeetOnRoute(const RouteInfo& route, RoutePos own, double ownSpeed, RoutePos target, double targetSpeed,
                 Meeting& meeting);
// Which ship reaches its waypoint first: 1 the own ship at h of route a (pos:
// the target then, on b), 2 the target at w of route b (pos: the own ship
// then, on a); 0 when a ship stands or moves away from its waypoint. Ties
// go to the own ship.
int32_t FirstAtWaypoint(const RouteInfo& a, int32_t h, RoutePos own, double ownSpeed, const RouteInfo& b, int32_t w,
                        RoutePos target, double targetSpeed, RoutePos& pos, double& timeS);
// The meeting on the active route of a target that joins it at h after
// FirstAtWaypoint gave code, pos and timeS.
bool MeetAfterJunction(const RouteInfo& active, int32_t h, double ownSpeed, int32_t code, const RouteInfo& b, int32_t w,
                       double targetSpeed, RoutePos pos, double timeS, Meeting& meeting);
// The own speeds along the route that keep the own ship out of waypoint h's
// zone of radius r metres while the target passes its waypoint w's zone;
// side is inverted for a target sailing its route backwards.
bool WaypointZoneSpeeds(const RouteInfo& active, int32_t h, double r, RoutePos own, const RouteInfo& b, int32_t w,
                        RoutePos target, double targetSpeed, bool& side, ZoneStatus& ownWaits, ZoneStatus& ownFirst);
// On which side the other route joins: a, b the active route's courses into
// and out of its waypoint, c, d the other route's (kNoCourse when missing).
// False when the routes run together or against each other there.
bool JunctionSide(double a, double b, double c, double d, bool& side);

}  // namespace ShipMeeting
}  // namespace Velmar
