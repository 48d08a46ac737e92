// One row of a route file from arbitrary bytes: the first two bytes give the
// length of the attribute text, the rest after it is the GEOM blob. Reading
// must never throw or read past either, must give one waypoint per whole
// 8-byte point, and a null or array attribute value must end up with an
// element for every waypoint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "nav/route.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t textBytes = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
  // Exact-size heap copies so that a read past either part is caught.
  auto* text = new char[textBytes];
  if (textBytes > 0) std::memcpy(text, data + 2, textBytes);
  const size_t geomBytes = size - 2 - textBytes;
  auto* geom = new uint8_t[geomBytes];
  if (geomBytes > 0) std::memcpy(geom, data + 2 + textBytes, geomBytes);

  nlohmann::json props = 1;  // replaced by the read
  const std::vector<Velmar::RoutePoint> points =
      Velmar::ReadRouteRow(std::string_view(text, textBytes), std::span<const uint8_t>(geom, geomBytes), props);
  Check(points.size() == geomBytes / 8);
  if (!points.empty() && (props.is_null() || props.is_array()))
    Check(props.is_array() && props.size() >= points.size());
  for (const Velmar::RoutePoint& p : points) Check(p.lat >= -90 && p.lat <= 90 && p.legDistance >= 0);
  props.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  delete[] geom;
  delete[] text;
  return 0;
}
