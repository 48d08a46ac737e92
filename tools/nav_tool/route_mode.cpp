// nav_tool route and routes: route monitoring over cases read from standard
// input, and the routes of a route file as the shared store loads them.

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/mercator.h"
#include "nav/nav_projection.h"
#include "nav/route.h"
#include "nav/route_monitoring.h"
#include "nav/route_store.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Turns typed-in cases or a route file into JSON lines. RunRoute takes standard input line by
// line: ReadCase parses the numbers, the legs are updated, the own position is projected, and the
// monitoring result goes through MonitoringLine to PrintJson. Cases share nothing but the line
// number and the exit status, so a bad line does not disturb the next. RunRoutes instead loads one
// file into a local route store and prints its routes while holding the store's mutex.
const char kRouteSummary[] = "route monitoring of an own ship against a route";
const char kRoutesSummary[] = "the routes of a route file";

namespace {

using Json = nlohmann::json;

constexpr const char kRouteUsage[] = R"(usage: nav_tool route [--help] < cases

Reads one case per line on standard input: the waypoint count n, then n
latitude/longitude pairs (degrees), then the own longitude and latitude
(degrees), speed over ground (mm/s) and course over ground (degrees). Prints
for each a JSON line of the monitoring values: nextWaypoint, crossTrack,
distanceToNext, timeToNext, distanceToGo, nextName, waypointTimes and
timeToEnd (metres and seconds; the times to the waypoints and to the end run
along the remaining route at the speed over ground; a time that cannot be
reached, to a waypoint passed or past the end is null). Blank lines and lines
starting with '#' are skipped; a malformed line is reported on standard error
and the exit status is then 1.
)";

constexpr const char kRoutesUsage[] = R"(usage: nav_tool routes [--help] FILE

Loads the route file FILE as the shared route store loads the cloud's route
list and prints one JSON line per route: its name and its points (lat, lon in
degrees and tgname), in the store's order. Exit status 1 when the file does
not exist.
)";

// JSON has no infinity or NaN, so such a value becomes null here: 12.5 stays 12.5, an infinite
// time prints as null.
Json Finite(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Reads a case; false when the line is not one.
bool ReadCase(const std::string& line, std::vector<Velmar::RoutePoint>& points, double (&own)[4]) {
  // Example: "1 10 20 20.5 10.5 5000 45" gives one point (lat 10, lon 20) and own = {20.5, 10.5,
  // 5000, 45}. Waypoints come latitude first, the own position longitude first.
  std::istringstream in(line);
  long n = 0;
  // The bound is checked before the count sizes the vector, so a mistyped huge number allocates
  // nothing. Zero is accepted and leaves the route empty.
  if (!(in >> n) || n < 0 || n > 100000) return false;
  points.assign(static_cast<size_t>(n), {});
  for (Velmar::RoutePoint& p : points) {
    if (!(in >> p.lat >> p.lon) || std::fabs(p.lat) > 90) return false;
  }
  for (double& v : own) {
    if (!(in >> v)) return false;
  }
  std::string rest;
  // A leftover word means the count did not match the pairs: with count 1 but two pairs, the
  // second pair slides into own and the last two numbers remain. own[1] is the latitude, hence the
  // bound of 90.
  return !(in >> rest) && std::fabs(own[1]) <= 90;
}

Json MonitoringLine(const Velmar::RouteMonitoring& m) {
  // Made an array from the start, so a route without times prints [] and not null.
  Json times = Json::array();
  for (double t : m.waypointTimes) times.push_back(Finite(t));
  // This Json type sorts its keys, so the line comes out alphabetically, crossTrack first,
  // whatever the order here.
  return Json{{"nextWaypoint", m.nextWaypoint},
              {"crossTrack", Finite(m.crossTrack)},
              {"distanceToNext", Finite(m.distanceToNext)},
              {"timeToNext", m.timeToNext},
              {"distanceToGo", Finite(m.distanceToGo)},
              {"nextName", m.nextName},
              {"waypointTimes", times},
              {"timeToEnd", Finite(m.timeToEnd)}};
}

// The indent of -1 keeps the object on one line, and the replace handler swaps invalid UTF-8 for
// U+FFFD where the default would throw.
void PrintJson(const Json& line) {
  std::printf("%s\n", line.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

}  // namespace

int RunRoute(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kRouteUsage);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  int status = 0;
  int lineNumber = 0;
  std::string line;
  char buffer[65536];
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    line = buffer;
    // Counted before blank and comment lines are skipped, so the number in an error message
    // matches the line of the input.
    ++lineNumber;
    const size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || line[start] == '#') continue;
    std::vector<Velmar::RoutePoint> points;
    double own[4];
    if (!ReadCase(line, points, own)) {
      std::fprintf(stderr, "nav_tool: line %d: expected a waypoint count, its pairs and four own values\n", lineNumber);
      status = 1;
      continue;
    }
    // The points hold just latitude and longitude so far; the legs are brought up to date before
    // the computation below takes the route.
    Velmar::UpdateLegs(points);
    double x = 0, y = 0;
    Velmar::NavMercator().Forward(own[0], own[1], x, y);
    PrintJson(MonitoringLine(Velmar::ComputeRouteMonitoring(points, own[0], own[1], x, y, own[2], own[3])));
  }
  return status;
}

int RunRoutes(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kRoutesUsage);
  std::string path;
  args.AddPositional("FILE", &path);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  // Checked before loading, since nothing is taken back from Load here that would tell a missing
  // file from an empty list.
  if (!Velmar::FileExists(path)) {
    std::fprintf(stderr, "nav_tool: %s: no such file\n", Velmar::QuoteControls(path).c_str());
    return 1;
  }
  Velmar::RouteStore store;
  store.Load(path);
  // Held until the function returns, as the loop reads the store's route list and the points
  // behind it.
  Velmar::MutexLock lock(store.mutex);
  for (const auto& route : store.routes) {
    Json points = Json::array();
    for (const Velmar::RoutePoint& p : route->points) {
      points.push_back(Json{{"lat", p.lat}, {"lon", p.lon}, {"tgname", p.tgname}});
    }
    PrintJson(Json{{"name", route->name}, {"points", points}});
  }
  return 0;
}

}  // namespace navtool
