#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Velmar {

// One waypoint as held in memory: its position from the route file, the
// Mercator position and the rhumb leg to the next waypoint derived from it.
struct RoutePoint {
  double lat = 0;  // degrees
  double lon = 0;  // degrees
  double x = 0;    // Mercator metres
  double y = 0;
  double legCourse = 0;    // degrees to the next waypoint; 0 on the last
  double legDistance = 0;  // metres to the next waypoint; 0 on the last
  std::string tgname;      // the waypoint's name, UTF-8
};

// One named route of a route store, owned by the store. props is the
// per-waypoint attribute array of the route file (element i belongs to
// waypoint i in file order), null until a load or save gives one.
struct Route {
  Route();
  ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  int32_t id = 0;  // the row id in the route file
  std::string name;
  std::vector<RoutePoint> points;
  bool reversed = false;
  int64_t lastModified = 0;  // seconds since 1970 of the last create or save; 0 when loaded
  std::unique_ptr<nlohmann::json> props;
};

// Derives x, y and the leg values of every waypoint from lat and lon with the
// navigation projection and ellipsoid; the last waypoint's legs stay 0.
void UpdateLegs(std::vector<RoutePoint>& points);
inline void UpdateLegs(Route& route) { UpdateLegs(route.points); }

// Reads one row of a route file: props becomes the parsed attribute text
// (null when empty or malformed) and the result holds the whole 8-byte points
// of geom, each named by its attribute element's "tgname" text (empty when
// there is none). A null or short props array grows to one element per
// waypoint; props of another kind name nothing. Never throws.
std::vector<RoutePoint> ReadRouteRow(std::string_view jsonText, std::span<const uint8_t> geom, nlohmann::json& props);

}  // namespace Velmar
