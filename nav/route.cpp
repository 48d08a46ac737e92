#include "nav/route.h"

#include <nlohmann/json.hpp>

#include "core/ellipsoid.h"
#include "core/mercator.h"
#include "nav/nav_projection.h"

namespace Velmar {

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

}  // namespace Velmar
