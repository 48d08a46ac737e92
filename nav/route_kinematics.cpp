/*
 * Places two ships on routes and works out where and when they meet. A place is a waypoint index
 * plus an offset, which Along turns into one distance from the first waypoint, so that two places
 * can be subtracted. LocateOnRoute makes such a place and a signed speed along the route from a
 * ship's fix, and the meeting and zone functions take values of that form. MeetAfterJunction
 * continues from the code, pos and timeS that FirstAtWaypoint gave. The functions keep no state
 * between calls.
 */
#include "nav/route_kinematics.h"

#include <cmath>
#include <vector>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "nav/nav_projection.h"

namespace Velmar {

// From 350 to 10 the raw difference is -340, which becomes 20; from 10 to 350 it is 340, which
// becomes -20. Exactly opposite courses give -180, not 180.
double AngleDiff(double aDeg, double bDeg) {
  double r = std::fmod(bDeg - aDeg, 360.0);
  if (r >= 360) r -= 360;
  if (r < 0) r += 360;
  if (r >= 180) r -= 360;
  return r;
}

namespace ShipMeeting {

namespace {

constexpr double kTiny = 1e-6;
constexpr double kMinSpeedMps = 0.5;
constexpr double kAlongWindowDeg = 25.0;
constexpr double kAcrossWindowDeg = 155.0;

// A threshold stands in for an exact comparison; no course in degrees comes near 1e300.
bool Missing(double course) { return course > 1e300; }

int32_t Count(const RouteInfo& route) { return static_cast<int32_t>(route.points.size()); }

bool ValidIndex(const RouteInfo& route, int32_t w) { return w >= 0 && w < Count(route); }

// D(p): the legs before p's waypoint plus its offset.
double Along(const RouteInfo& route, RoutePos p) {
  double d = p.s;
  // There is no index check here, so callers test p.w with ValidIndex first. With legs of 1000 and
  // 2000 m, {2, -500} and {1, 1500} both give 2500.
  for (int32_t i = 0; i < p.w; ++i) d += route.points[size_t(i)].legDistance;
  return d;
}

// Turns Mercator metres into ground metres at a latitude; the factor is 1 at the equator and about
// 0.5 at 60 degrees.
double GroundScale(double latDeg) { return NavMercator().ParallelRadius(latDeg) / NavMercator().a; }

PointD At(const PointInfo& p) { return PointD(p.x, p.y); }

// One leg's projection as the locator keeps it.
struct LegFoot {
  // -1 before the leg's start, 0 with the foot inside, 1 at or beyond its end. Leg j runs from
  // waypoint j - 1 to j, so element 0 of a leg list is never filled.
  int code = -1;
  double distance = 0;
  PointD foot;
};

// The leg the locator chooses after the nearest-leg test failed: a walk from
// leg j on. -1 when the ship lies beyond the route's end.
int32_t WalkLegs(const std::vector<LegFoot>& legs, int32_t j, int32_t n) {
  for (; j < n - 1; ++j) {
    if (legs[size_t(j)].code < 0) return j;
    if (legs[size_t(j)].code == 0) {
      if (legs[size_t(j + 1)].code != 0) return j;
      // When both neighbouring legs hold a foot the nearer one wins, and a tie goes to the later
      // leg.
      return std::fabs(legs[size_t(j)].distance) < std::fabs(legs[size_t(j + 1)].distance) ? j : j + 1;
    }
  }
  return legs[size_t(n - 1)].code > 0 ? -1 : n - 1;
}

}  // namespace

void RouteLength(const RouteInfo& route, double& longestM, double& totalM) {
  longestM = 0;
  totalM = 0;
  for (int32_t i = 0; i + 1 < Count(route); ++i) {
    const double leg = route.points[size_t(i)].legDistance;
    longestM = std::max(longestM, leg);
    totalM += leg;
  }
}

bool AlongDistance(const RouteInfo& route, RoutePos a, RoutePos b, double& distanceM) {
  if (!ValidIndex(route, a.w) || !ValidIndex(route, b.w)) return false;
  distanceM = Along(route, b) - Along(route, a);
  return true;
}

// Turns p into a distance from the first waypoint, adds d and walks the legs to it. With legs of
// 1000 and 2000 m, {1, 200} moved by 300 gives t = 1500; the walk stops at c = 3000, i = 2, and
// the result is {1, 500}.
bool MoveAlong(const RouteInfo& route, RoutePos p, double d, RoutePos& q) {
  if (!ValidIndex(route, p.w)) return false;
  const int32_t n = Count(route);
  const double t = Along(route, p) + d;
  // A place before the route keeps its negative offset from waypoint 0, which is how MeetOnRoute
  // recognises it.
  if (t <= 0) {
    q = RoutePos{0, t};
    return true;
  }
  double c = 0;
  int32_t i = 0;
  while (i < n - 1 && t > c) {
    c += route.points[size_t(i)].legDistance;
    ++i;
  }
  // True when t falls exactly on waypoint i (offset 0) or lies past the last waypoint, whose
  // offset then grows without limit.
  if (t >= c) {
    q = RoutePos{i, t - c};
  } else {
    q = RoutePos{i - 1, t - (c - route.points[size_t(i - 1)].legDistance)};
  }
  return true;
}

bool RoutePointAt(const RouteInfo& route, RoutePos p, double d, double& lonDeg, double& latDeg, double& xM,
                  double& yM) {
  RoutePos q;
  if (!MoveAlong(route, p, d, q)) return false;
  const int32_t n = Count(route);
  // The last waypoint has no leg of its own, so a place past it continues on the course of the
  // last leg. The test q.w > 0 keeps a one-point route from reading index -1.
  double course = q.w > 0 && q.w == n - 1 ? route.points[size_t(n - 2)].legCourse : route.points[size_t(q.w)].legCourse;
  double distance = q.s;
  // MoveAlong gives a negative offset only at waypoint 0; the point is then found by sailing the
  // first course backwards.
  if (q.s < 0) {
    course = NormalizeDegrees(course + 180);
    distance = -q.s;
  }
  const PointInfo& from = route.points[size_t(q.w)];
  if (!NavEllipsoid().RhumbDirect(from.lat, from.lon, course, distance, latDeg, lonDeg)) return false;
  NavMercator().Forward(lonDeg, latDeg, xM, yM);
  return true;
}

bool LocateOnRoute(const RouteInfo& route, double latDeg, double xM, double yM, double sogMps, double cogDeg,
                   RouteMotion& motion) {
  motion = RouteMotion{};
  const int32_t n = Count(route);
  // The negated comparisons also turn away a latitude or speed that is NaN.
  if (!(latDeg >= -90 && latDeg <= 90) || !(sogMps >= kMinSpeedMps) || n < 2) return false;
  double longest = 0, total = 0;
  RouteLength(route, longest, total);
  const double k = GroundScale(latDeg);
  const PointD own(xM, yM);
  double best = std::hypot(xM - route.points[0].x, yM - route.points[0].y);
  if (!(best * k < total + kMetresPerNm)) return false;
  int32_t nearest = 0;
  for (int32_t i = 1; i < n; ++i) {
    const double di = std::hypot(xM - route.points[size_t(i)].x, yM - route.points[size_t(i)].y);
    if (di <= best) {
      best = di;
      nearest = i;
    }
  }
  // A ship within a mile of a leg is at most half that leg plus a mile from one of its ends, so a
  // larger distance to the nearest waypoint rules out every leg.
  if (!(best * k < longest * 0.5 + kMetresPerNm)) return false;
  std::vector<LegFoot> legs(static_cast<size_t>(n));
  int32_t chosen = 0;
  for (int32_t j = 1; j < n; ++j) {
    LegFoot& leg = legs[size_t(j)];
    leg.code =
        DistanceToSegment(own, At(route.points[size_t(j - 1)]), At(route.points[size_t(j)]), leg.distance, leg.foot);
    // best starts as the distance to the nearest waypoint, so a leg is chosen only if it is at
    // least as near as that. chosen stays 0 when no leg qualifies.
    if (leg.code == 0 && std::fabs(leg.distance) <= best) {
      best = std::fabs(leg.distance);
      chosen = j;
    }
  }
  if (!(best * k < kMetresPerNm)) return false;
  int32_t l = chosen;
  if (chosen == 0) {
    if (nearest == 0 && legs[1].code < 0) {
      l = 0;
    } else if (nearest == 0 && legs[1].code == 0) {
      l = 1;
    } else {
      l = WalkLegs(legs, nearest == 0 ? 2 : nearest, n);
      if (l < 0) return false;
    }
  }
  // A ship before the first waypoint has l = 0 but is still measured against leg 1, the first that
  // exists.
  const int32_t legIndex = l >= 1 ? l : 1;
  const LegFoot& leg = legs[size_t(legIndex)];
  const double legCourse = route.points[size_t(legIndex - 1)].legCourse;
  if (!(std::fabs(leg.distance) * k < kMetresPerNm)) return false;
  const double courseDiff = AngleDiff(legCourse, cogDeg);
  if (std::fabs(courseDiff) >= kAlongWindowDeg && std::fabs(courseDiff) <= kAcrossWindowDeg) return false;
  double footLon = 0, footLat = 0;
  NavMercator().Inverse(leg.foot.x, leg.foot.y, footLon, footLat);
  const PointInfo& ref = route.points[size_t(l)];
  double alpha = 0, s = 0;
  NavEllipsoid().RhumbInverse(ref.lat, ref.lon, footLat, footLon, alpha, s);
  // The offset counts from waypoint l, which ends leg l, so a foot inside the leg lies behind it.
  // On a leg of course 90, a foot 300 m short of the waypoint has alpha 270 and gives s = -300.
  if (std::fabs(AngleDiff(legCourse, alpha)) >= 1) s = -s;
  motion.courseDiffDeg = courseDiff;
  motion.pos = RoutePos{l, s};
  // The cosine carries the sign: 10 m/s at a difference of 20 degrees gives about 9.4, and at -180
  // degrees gives -10.
  motion.speedAlong = sogMps * std::cos(courseDiff * kDegToRad);
  return true;
}

bool MeetOnRoute(const RouteInfo& route, RoutePos own, double ownSpeed, RoutePos target, double targetSpeed,
                 Meeting& meeting) {
  meeting.sameDirection = ownSpeed * targetSpeed >= 0;
  double gap = 0;
  if (!AlongDistance(route, own, target, gap)) return false;
  if (std::fabs(gap) <= kTiny) {
    meeting.pos = own;
    meeting.timeS = 0;
    return true;
  }
  // A gap of 1000 m with speeds 5 and -5 closes at 10 m/s, so the ships meet after 100 s, 500 m
  // along from the own ship. A negative time means that they are drawing apart.
  const double closing = ownSpeed - targetSpeed;
  if (std::fabs(closing) <= kTiny) return false;
  const double t = gap / closing;
  if (t < 0) return false;
  RoutePos m;
  if (!MoveAlong(route, own, ownSpeed * t, m)) return false;
  const int32_t n = Count(route);
  if ((m.w == 0 && m.s < 0) || (m.w == n - 1 && m.s > 0)) return false;
  meeting.pos = m;
  meeting.timeS = t;
  return true;
}

int32_t FirstAtWaypoint(const RouteInfo& a, int32_t h, RoutePos own, double ownSpeed, const RouteInfo& b, int32_t w,
                        RoutePos target, double targetSpeed, RoutePos& pos, double& timeS) {
  if (std::fabs(ownSpeed) <= kTiny || std::fabs(targetSpeed) <= kTiny) return 0;
  double d1 = 0, d2 = 0;
  if (!AlongDistance(a, own, RoutePos{h, 0}, d1)) return 0;
  // Distance and speed are both signed, so a ship sailing backwards to a waypoint behind it also
  // gets a positive time: -400 m at -4 m/s is 100 s.
  const double t1 = d1 / ownSpeed;
  if (t1 < 0) return 0;
  if (!AlongDistance(b, target, RoutePos{w, 0}, d2)) return 0;
  const double t2 = d2 / targetSpeed;
  if (t2 < 0) return 0;
  if (t1 <= t2) {
    timeS = t1;
    // The offset simply grows and may run past the next waypoint; Along accepts that, so the place
    // needs no walk over the legs.
    pos = RoutePos{target.w, target.s + targetSpeed * t1};
    return 1;
  }
  timeS = t2;
  pos = RoutePos{own.w, own.s + ownSpeed * t2};
  return 2;
}

bool MeetAfterJunction(const RouteInfo& active, int32_t h, double ownSpeed, int32_t code, const RouteInfo& b, int32_t w,
                       double targetSpeed, RoutePos pos, double timeS, Meeting& meeting) {
  bool met = false;
  const double vt = std::fabs(targetSpeed);
  if (code == 1) {
    double e = 0;
    if (!AlongDistance(b, pos, RoutePos{w, 0}, e)) return false;
    // The own ship is at h and the target still has e metres to go, so the target is put e metres
    // behind it, sailing the same way. With e = 600, own speed 5 and target speed 8, they meet 200
    // s later, 1000 m past h.
    const RoutePos target = ownSpeed > 0 ? RoutePos{h, -std::fabs(e)} : RoutePos{h, std::fabs(e)};
    met = MeetOnRoute(active, RoutePos{h, 0}, ownSpeed, target, ownSpeed > 0 ? vt : -vt, meeting);
  } else if (code == 2) {
    // Here the target is already at h and is taken to come towards the own ship, hence the
    // opposite sign.
    met = MeetOnRoute(active, pos, ownSpeed, RoutePos{h, 0}, ownSpeed > 0 ? -vt : vt, meeting);
  }
  // MeetOnRoute counted from the arrival at the waypoint; adding timeS makes the time count from
  // now.
  if (met) meeting.timeS += timeS;
  return met;
}

bool WaypointZoneSpeeds(const RouteInfo& active, int32_t h, double r, RoutePos own, const RouteInfo& b, int32_t w,
                        RoutePos target, double targetSpeed, bool& side, ZoneStatus& ownWaits, ZoneStatus& ownFirst) {
  ownWaits = ZoneStatus{};
  ownFirst = ZoneStatus{};
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  if (!AlongDistance(active, RoutePos{h, -r}, own, a1) || !AlongDistance(active, RoutePos{h, r}, own, a2) ||
      !AlongDistance(b, RoutePos{w, -r}, target, b1) || !AlongDistance(b, RoutePos{w, r}, target, b2)) {
    return false;
  }
  // before and past are the distances beyond the zone's near and far edge. With r = 500, a ship
  // 2000 m short of the waypoint has -1500 and -2500, so it lies before the zone (-1).
  auto zone = [](double before, double past) { return past >= 0 ? 1 : before <= 0 ? -1 : 0; };
  const int ownZone = zone(a1, a2);
  const int targetZone = zone(b1, b2);
  const double vt = targetSpeed;
  // For a standing target the divisions below give no usable times, so each branch that reads them
  // tests still or the sign of vt first.
  const bool still = std::fabs(vt) <= kTiny;
  const ZoneStatus clear{1, 0};
  // Seconds until the target enters or leaves its zone, moving forward or backward.
  const double entersForward = -b1 / vt, leavesForward = -b2 / vt;
  const double entersBackward = b2 / -vt, leavesBackward = b1 / -vt;
  if (ownZone == 1) {
    ownWaits = ownFirst = clear;
  } else if (ownZone == 0) {
    if (targetZone == 1 && !still && vt < 0) {
      ownFirst = ZoneStatus{2, -a2 / entersBackward};
    } else if (targetZone == -1 && !still && vt > 0) {
      ownFirst = ZoneStatus{2, -a2 / entersForward};
    } else if (targetZone != 0) {
      ownWaits = ownFirst = clear;
    }
  } else if (targetZone == -1) {
    if (still || vt < 0) {
      ownWaits = ownFirst = clear;
    } else {
      // To go first the own ship must clear the far edge before the target enters; to wait it must
      // not reach the near edge until the target has left. With a1 = -1500, a2 = -2500, entry
      // after 500 s and exit after 700 s, the limits are 5 m/s and about 2.1 m/s.
      ownFirst = ZoneStatus{2, -a2 / entersForward};
      ownWaits = ZoneStatus{2, -a1 / leavesForward};
    }
  } else if (targetZone == 0) {
    ownWaits = ZoneStatus{2, still ? 0.0 : vt > 0 ? -a1 / leavesForward : -a1 / leavesBackward};
  } else if (still || vt > 0) {
    ownWaits = ownFirst = clear;
  } else {
    ownFirst = ZoneStatus{2, -a2 / entersBackward};
    ownWaits = ZoneStatus{2, -a1 / leavesBackward};
  }
  if (vt < 0) side = !side;
  return true;
}

bool JunctionSide(double a, double b, double c, double d, bool& side) {
  double backA = 0;
  bool flag = false;
  if (!Missing(a)) {
    // A course into the waypoint is turned round so that it points from the waypoint along the arm
    // the route comes from, which makes the arms comparable.
    backA = NormalizeDegrees(a + 180);
  } else if (!Missing(b)) {
    backA = b;
    flag = true;
  } else {
    return false;
  }
  double backB = 0;
  if (!Missing(c)) {
    backB = NormalizeDegrees(c + 180);
    // Using the other kind of arm mirrors the side, and flag keeps track of that. For a = 0 and c
    // = 270 the arms are 180 and 90, x is -90, flag is true and so side is true.
    flag = !flag;
  } else if (!Missing(d)) {
    backB = d;
  } else {
    return false;
  }
  // Arms less than 25 degrees apart mean that the routes arrive together, so they count as a
  // junction only if their courses out differ by at least 25 degrees.
  if (std::fabs(AngleDiff(backA, backB)) < kAlongWindowDeg) {
    if (Missing(b) || Missing(d) || std::fabs(AngleDiff(b, d)) < kAlongWindowDeg) return false;
  }
  if (!Missing(d) && std::fabs(AngleDiff(backA, d)) < kAlongWindowDeg) {
    if (Missing(b) || std::fabs(AngleDiff(b, backB)) < kAlongWindowDeg) return false;
  }
  double x = AngleDiff(backA, backB);
  // Identical arms give no side, so the other route's course out decides instead.
  if (backA == backB) {
    if (Missing(d) || d == backA) return false;
    x = AngleDiff(backA, d);
  }
  side = flag ? x < 0 : x >= 0;
  return true;
}

}  // namespace ShipMeeting
}  // namespace Velmar
