// nav_tool route over routes that turn: the time to the end it prints runs
// along the rest of the route at the speed over ground, checked against
// distances of the test's own; past the end and stopped there is none.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/plane_distance.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

namespace fs = std::filesystem;
using test::PlaneMetres;

struct LatLon {
  double lat, lon;
};

// One case line of nav_tool route: the waypoints, then the own ship.
std::string CaseLine(const std::vector<LatLon>& route, LatLon own, double sogMmPerS, double cogDeg) {
  char text[96];
  std::string line = std::to_string(route.size());
  for (const LatLon& p : route) {
    std::snprintf(text, sizeof text, " %.9f %.9f", p.lat, p.lon);
    line += text;
  }
  std::snprintf(text, sizeof text, " %.9f %.9f %.3f %.6f", own.lon, own.lat, sogMmPerS, cogDeg);
  return line + text;
}

// Runs nav_tool route over the lines in a temporary home; one JSON value a
// line.
std::vector<nlohmann::json> RunRouteTool(const std::vector<std::string>& lines) {
  const std::string tool = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";
  testdata::TempFolder folder{"pelorin-route-tool"};
  const std::string in = folder.File("cases.txt"), out = folder.File("out.jsonl");
  {
    std::ofstream cases(in);
    for (const std::string& line : lines) cases << line << "\n";
  }
  const std::string command =
      "PELORIN_HOME='" + folder.path() + "' '" + tool + "' route < '" + in + "' > '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<nlohmann::json> values;
  std::ifstream printed(out);
  for (std::string line; std::getline(printed, line);) values.push_back(nlohmann::json::parse(line, nullptr, false));
  return values;
}

// The own ship a fraction f along the first leg, heading along it.
LatLon AlongFirstLeg(const std::vector<LatLon>& route, double f) {
  return {route[0].lat + f * (route[1].lat - route[0].lat), route[0].lon + f * (route[1].lon - route[0].lon)};
}

// The course of the first leg by the same plane approximation, degrees.
double FirstLegCourse(const std::vector<LatLon>& route) {
  const double north = (route[1].lat - route[0].lat) >= 0 ? 1 : -1;
  const double alongMeridian = north * PlaneMetres(route[0].lat, route[0].lon, route[1].lat, route[0].lon);
  const double alongParallel =
      (route[1].lon - route[0].lon >= 0 ? 1 : -1) * PlaneMetres(route[1].lat, route[0].lon, route[1].lat, route[1].lon);
  const double course = std::atan2(alongParallel, alongMeridian) * 180 / 3.14159265358979323846;
  return course < 0 ? course + 360 : course;
}

TEST(RouteToolTest, TheTimeToTheEndRunsAlongTheRestOfTheRoute) {
  if (!fs::exists(std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool")) GTEST_SKIP() << "no nav_tool";
  // Three legs that turn: north, east, then back south to an end abeam the
  // start (Chesapeake); and a zig-zag south of the equator with a slanting
  // first leg (Tasman Sea).
  const std::vector<LatLon> routes[] = {
      {{38.90, -76.40}, {38.95, -76.40}, {38.95, -76.34}, {38.90, -76.34}},
      {{-33.80, 151.30}, {-33.84, 151.36}, {-33.83, 151.42}, {-33.88, 151.45}},
  };
  std::vector<std::string> lines;
  for (const auto& route : routes) {
    lines.push_back(CaseLine(route, AlongFirstLeg(route, 0.4), 4000, FirstLegCourse(route)));
  }
  // Past the end of the first, heading on; stopped on its first leg.
  lines.push_back(CaseLine(routes[0], {38.89, -76.34}, 4000, 180));
  lines.push_back(CaseLine(routes[0], AlongFirstLeg(routes[0], 0.4), 0, 0));

  const std::vector<nlohmann::json> printed = RunRouteTool(lines);
  ASSERT_EQ(printed.size(), lines.size());
  for (size_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(lines[r]);
    const auto& route = routes[r];
    const LatLon own = AlongFirstLeg(route, 0.4);
    double along = PlaneMetres(own.lat, own.lon, route[1].lat, route[1].lon);
    for (size_t i = 1; i + 1 < route.size(); ++i) {
      along += PlaneMetres(route[i].lat, route[i].lon, route[i + 1].lat, route[i + 1].lon);
    }
    const nlohmann::json& m = printed[r];
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(m["nextWaypoint"], 1);
    ASSERT_TRUE(m["timeToEnd"].is_number()) << m.dump();
    EXPECT_NEAR(m["timeToEnd"].get<double>(), along / 4, along / 4 * 0.01);
    // The end is the last waypoint; the first is passed.
    EXPECT_EQ(m["waypointTimes"].back(), m["timeToEnd"]);
    EXPECT_TRUE(m["waypointTimes"][0].is_null());
  }
  EXPECT_TRUE(printed[2]["timeToEnd"].is_null()) << printed[2].dump();
  EXPECT_EQ(printed[2]["nextWaypoint"], 3);
  EXPECT_TRUE(printed[3]["timeToEnd"].is_null()) << printed[3].dump();
}

}  // namespace
}  // namespace Velmar
