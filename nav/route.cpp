#include "nav/route.h"

#include <nlohmann/json.hpp>

#include "core/ellipsoid.h"
#include "core/mercator.h"
#include "nav/list_file.h"
#include "nav/nav_projection.h"

namespace Velmar {

namespace {

using Json = nlohmann::json;

// Returns the "tgname" text of an attribute element; empty when the element
// is no object or the name no text.
std::string ElementName(const Json& element) {
  if (!element.is_object()) return {};
  const auto it = element.find("tgname");
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns the waypoint names a loaded route's props give its n waypoints.
// A null props grows into an array of n nulls and a shorter array is filled
// with nulls to n, as the route editor expects; props of any other kind
// name nothing.
std::vector<std::string> LoadedNames(Json& props, size_t n) {
  std::vector<std::string> names(n);
  if (n == 0 || !(props.is_null() || props.is_array())) return names;
  if (props.is_null()) props = Json::array();
  while (props.size() < n) props.push_back(nullptr);
  for (size_t i = 0; i < n; ++i) names[i] = ElementName(props[i]);
  return names;
}

// Returns the waypoints of a GEOM blob, their names from props.
std::vector<RoutePoint> LoadedPoints(std::span<const uint8_t> geom, Json& props) {
  const std::vector<IntPoint> cm = DecodeListPoints(geom);
  const std::vector<std::string> names = LoadedNames(props, cm.size());
  std::vector<RoutePoint> points(cm.size());
  for (size_t i = 0; i < cm.size(); ++i) {
    NavMercator().Inverse(cm[i].x / 100.0, cm[i].y / 100.0, points[i].lon, points[i].lat);
    points[i].tgname = names[i];
  }
  UpdateLegs(points);
  return points;
}

// Returns the parsed "Json" text; null for an empty text or one that does not parse.
Json ParseProps(std::string_view text) {
  if (text.empty()) return nullptr;
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

}  // namespace

Route::Route() = default;
Route::~Route() = default;

void UpdateLegs(std::vector<RoutePoint>& points) {
  const Mercator& proj = NavMercator();
  for (RoutePoint& p : points) {
    proj.Forward(p.lon, p.lat, p.x, p.y);
    p.legCourse = 0;
    p.legDistance = 0;
  }
  const Ellipsoid& ell = NavEllipsoid();
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    ell.RhumbInverse(points[i].lat, points[i].lon, points[i + 1].lat, points[i + 1].lon, points[i].legCourse,
                     points[i].legDistance);
  }
}

std::vector<RoutePoint> ReadRouteRow(std::string_view jsonText, std::span<const uint8_t> geom, Json& props) {
  props = ParseProps(jsonText);
  return LoadedPoints(geom, props);
}

}  // namespace Velmar
