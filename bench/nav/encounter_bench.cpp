// Encounter prediction: one cycle of the thread (the own ship, 1 000 targets
// along and beside a 30-waypoint route with 5 junction routes, the publish)
// on an own ship and a registry of its own.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/mercator.h"
#include "nav/own_ship.h"
#include "nav/route.h"
#include "nav/ship_meeting.h"
#include "nav/target_registry.h"

namespace {

using Velmar::ShipMeeting::RouteInfo;

// Times repeated encounter cycles over a fixed scene held in a local own ship and registry, so the
// program's global ones stay untouched. MakeRoute sets just latitude and longitude, lets
// UpdateLegs work out the legs, and copies the points afterwards, since the copy includes the
// derived values. The benchmark prepares the junctions, fills both ships' data under their
// mutexes, and then runs cycles without moving anything in between.
RouteInfo MakeRoute(const std::vector<std::pair<double, double>>& latLon) {
  std::vector<Velmar::RoutePoint> points(latLon.size());
  for (size_t i = 0; i < latLon.size(); ++i) {
    points[i].lat = latLon[i].first;
    points[i].lon = latLon[i].second;
  }
  Velmar::UpdateLegs(points);
  RouteInfo route;
  for (const Velmar::RoutePoint& p : points) {
    route.points.push_back({p.tgname, p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  }
  return route;
}

void BM_EncounterCycle(benchmark::State& state) {
  // A route north from 30 N, 30 waypoints 0.02 degrees apart, zig-zagging.
  std::vector<std::pair<double, double>> active;
  for (int i = 0; i < 30; ++i) active.push_back({30.0 + 0.02 * i, 122.0 + (i % 2 ? 0.005 : 0)});
  const RouteInfo route = MakeRoute(active);
  std::vector<RouteInfo> others;
  for (int j = 0; j < 5; ++j) {
    // Picks waypoints 4, 9, 14, 19 and 24. Each crossing route runs from 0.1 degrees east to 0.1
    // degrees west through exactly that waypoint, so the two routes share a point.
    const auto& at = active[size_t(4 + 5 * j)];
    others.push_back(MakeRoute({{at.first, at.second + 0.1}, at, {at.first, at.second - 0.1}}));
  }
  Velmar::OwnShip own;
  Velmar::TargetRegistry registry;
  Velmar::ShipMeeting::Encounters encounters(own, registry);
  encounters.PrepareJunctions(route, others);
  {
    Velmar::MutexLock lock(own.mutex);
    Velmar::Target& r = own.record;
    r.lat = 30030000;
    r.lon = 122001000;
    // The projected position is stored beside the degrees and must describe the same place;
    // Forward takes longitude first.
    Velmar::Mercator::Wgs84().Forward(122.001, 30.03, r.x, r.y);
    r.sog = 5000;
    r.cog = 500;
  }
  // A fixed seed gives the same targets on every run, as long as the order of the draws below is
  // kept.
  std::mt19937 rng(38);
  std::uniform_real_distribution<double> along(0, 0.58), off(-0.005, 0.005), speed(1000, 8000);
  {
    Velmar::MutexLock lock(registry.mutex);
    for (uint32_t i = 0; i < 1000; ++i) {
      Velmar::Target& t = *registry.GetOrCreate(412000000 + i);
      const double lat = 30.0 + along(rng);
      // 122.0025 is the middle of the zigzag between 122 and 122.005, so the targets lie up to
      // 0.005 degrees to either side of it.
      const double lon = 122.0025 + off(rng);
      t.lat = static_cast<int32_t>(lat * 1e6);
      t.lon = static_cast<int32_t>(lon * 1e6);
      Velmar::Mercator::Wgs84().Forward(lon, lat, t.x, t.y);
      t.sog = static_cast<uint16_t>(speed(rng));
      // Odd targets head north and even ones south, in hundredths of a degree, so the own ship
      // meets traffic both ways.
      t.cog = i % 2 ? 0 : 18000;
    }
  }
  for (auto _ : state) encounters.RunCycle();
  state.counters["ships"] = static_cast<double>(encounters.GetSnapshot().ships.size());
}
BENCHMARK(BM_EncounterCycle)->Unit(benchmark::kMillisecond);

}  // namespace
