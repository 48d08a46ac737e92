// nav_tool meet: two ships located on a route and where they meet along it.

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/mercator.h"
#include "nav/nav_projection.h"
#include "nav/route.h"
#include "nav/route_kinematics.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Answers one meeting question per input line, each independent of the others. ReadCase turns the
// line into a route and eight ship values, Located places each ship on that route, and only if
// both are on it does RunMeet look for the meeting and convert it to a latitude and longitude. A
// bad line is reported and passed over, and the remaining lines are still answered.
const char kMeetSummary[] = "two ships located on a route and their meeting along it";

namespace {

using Json = nlohmann::ordered_json;
using namespace Velmar::ShipMeeting;

constexpr const char kUsage[] = R"(usage: nav_tool meet [--help] < cases

Reads one case per line on standard input: the waypoint count n, n
latitude/longitude pairs (degrees), then the own ship's and the target's
latitude, longitude (degrees), SOG (m/s) and COG (degrees). Prints one JSON
line per case: "own" and "target" with their route position "w" (waypoint),
"s" (metres from it) and "v" (speed along the route, m/s), null when the ship
is not on the route; "meeting" with "lat", "lon" and "t" (seconds), null when
they do not meet on the route. A malformed line is reported on standard error
and the exit status is then 1.
)";

// A line holds 1 + 2n + 8 numbers, so 13 for two waypoints.
bool ReadCase(const std::string& line, RouteInfo& route, double (&ships)[8]) {
  std::istringstream in(line);
  long n = 0;
  // The count is bounded before the vector is sized from it. Zero is accepted and gives an empty
  // route.
  if (!(in >> n) || n < 0 || n > 100000) return false;
  std::vector<Velmar::RoutePoint> points(static_cast<size_t>(n));
  for (Velmar::RoutePoint& p : points) {
    if (!(in >> p.lat >> p.lon) || std::fabs(p.lat) > 90) return false;
  }
  for (double& v : ships) {
    if (!(in >> v)) return false;
  }
  std::string rest;
  // Anything left after the last number makes the line malformed, which catches a count too small
  // for its pairs.
  if (in >> rest) return false;
  // Must come before the copy below: the reading loop sets only lat and lon, while the copy also
  // takes x, y and the leg's course and distance.
  Velmar::UpdateLegs(points);
  route = RouteInfo{};
  for (const Velmar::RoutePoint& p : points) {
    route.points.push_back(PointInfo{p.tgname, p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  }
  return true;
}

// ship points to four values: latitude, longitude, SOG and COG. Forward wants longitude first,
// hence ship[1] before ship[0]. A ship that cannot be located yields null and sets ok to false,
// and its motion is then not to be used.
Json Located(const RouteInfo& route, const double* ship, RouteMotion& motion, bool& ok) {
  double x = 0, y = 0;
  Velmar::NavMercator().Forward(ship[1], ship[0], x, y);
  ok = LocateOnRoute(route, ship[0], x, y, ship[2], ship[3], motion);
  if (!ok) return nullptr;
  return Json{{"w", motion.pos.w}, {"s", motion.pos.s}, {"v", motion.speedAlong}};
}

}  // namespace

int RunMeet(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  int status = 0;
  int lineNumber = 0;
  char buffer[65536];
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    const std::string line = buffer;
    ++lineNumber;
    const size_t start = line.find_first_not_of(" \t\r\n");
    // Blank lines and those starting with "#" are skipped after being counted, so a reported
    // number still matches the input.
    if (start == std::string::npos || line[start] == '#') continue;
    RouteInfo route;
    double ships[8];
    if (!ReadCase(line, route, ships)) {
      std::fprintf(stderr, "nav_tool: line %d: expected a waypoint count, its pairs and two ships\n", lineNumber);
      status = 1;
      continue;
    }
    RouteMotion own, target;
    bool ownOk = false, targetOk = false;
    // This JSON type keeps insertion order, so the members print as own, target, meeting.
    Json out;
    out["own"] = Located(route, ships, own, ownOk);
    out["target"] = Located(route, ships + 4, target, targetOk);
    Meeting meeting;
    double lon = 0, lat = 0, x = 0, y = 0;
    // The order of the tests matters: the positions are used only once both ships are located, and
    // the meeting point is converted only once one is found.
    if (ownOk && targetOk && MeetOnRoute(route, own.pos, own.speedAlong, target.pos, target.speedAlong, meeting) &&
        RoutePointAt(route, meeting.pos, 0, lon, lat, x, y)) {
      out["meeting"] = Json{{"lat", lat}, {"lon", lon}, {"t", meeting.timeS}};
    } else {
      out["meeting"] = nullptr;
    }
    std::printf("%s\n", out.dump().c_str());
  }
  return status;
}

}  // namespace navtool
