// Routes: route monitoring against a 100-waypoint route (the monitor runs it
// after each own fix), and loading a route file of 500 routes against plain
// SQLite reading the same rows (the cost of the store over the bare reads).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/mercator.h"
#include "nav/list_file.h"
#include "nav/route_monitoring.h"
#include "nav/route_store.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kWaypoints = 100;
constexpr int kRoutes = 500;
constexpr int kRouteWaypoints = 20;

// A zig-zag of n waypoints north-east from 31 N 121.5 E, 0.01 degrees apart.
std::vector<Velmar::RoutePoint> ZigZag(int n) {
  std::vector<Velmar::RoutePoint> points(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    points[static_cast<size_t>(i)].lat = 31.0 + 0.01 * i;
    points[static_cast<size_t>(i)].lon = 121.5 + 0.01 * i + (i % 2 ? 0.004 : 0);
    points[static_cast<size_t>(i)].tgname = "WP" + std::to_string(i);
  }
  Velmar::UpdateLegs(points);
  return points;
}

void BM_ComputeRouteMonitoring(benchmark::State& state) {
  const std::vector<Velmar::RoutePoint> route = ZigZag(kWaypoints);
  std::mt19937 rng(36);
  std::uniform_real_distribution<double> along(0, 1.0 * (kWaypoints - 1) / 100);
  std::uniform_real_distribution<double> off(-0.003, 0.003);
  struct Own {
    double lon, lat, x, y;
  };
  std::vector<Own> owns(256);
  for (Own& o : owns) {
    const double a = along(rng);
    o.lat = 31.0 + a + off(rng);
    o.lon = 121.5 + a + off(rng);
    Velmar::Mercator::Wgs84().Forward(o.lon, o.lat, o.x, o.y);
  }
  size_t i = 0;
  for (auto _ : state) {
    const Own& o = owns[i++ & 255];
    benchmark::DoNotOptimize(Velmar::ComputeRouteMonitoring(route, o.lon, o.lat, o.x, o.y, 5000, 45));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeRouteMonitoring);

// A route file of 500 routes of 20 waypoints with their attribute arrays,
// made once per process in a folder of its own, removed when the process
// ends.
const std::string& RouteFile() {
  static const Velmar::testdata::TempFolder folder("pelorin-route-bench");
  static const std::string path = [] {
    const std::string file = folder.File("routes.lst");
    Velmar::RouteStore store;
    store.OpenFile(file);
    std::vector<Velmar::IntPoint> cm(kRouteWaypoints);
    for (int r = 0; r < kRoutes; ++r) {
      const std::string name = "Route " + std::to_string(r);
      store.CreateRoute(name);
      nlohmann::json attributes = nlohmann::json::array();
      for (int i = 0; i < kRouteWaypoints; ++i) {
        double x = 0, y = 0;
        Velmar::Mercator::Wgs84().Forward(121.5 + 0.01 * i, 31.0 + 0.001 * r, x, y);
        cm[static_cast<size_t>(i)] = Velmar::IntPoint{static_cast<int32_t>(x * 100), static_cast<int32_t>(y * 100)};
        attributes.push_back({{"maxv", 12.5}, {"tgname", "WP" + std::to_string(i)}, {"xte", 100}});
      }
      store.SaveRoute(name, cm, attributes);
    }
    return file;
  }();
  return path;
}

void BM_LoadRouteFile(benchmark::State& state) {
  const std::string& file = RouteFile();
  Velmar::RouteStore store;
  for (auto _ : state) {
    store.Load(file);
    if (store.GetNames().size() != kRoutes) state.SkipWithError("routes missing");
  }
  state.SetItemsProcessed(state.iterations() * kRoutes);
}
BENCHMARK(BM_LoadRouteFile)->Unit(benchmark::kMillisecond);

// The same rows read with plain SQLite: id, name, points and attribute text.
void BM_ReadRouteRowsPlainSqlite(benchmark::State& state) {
  const std::string& file = RouteFile();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT VELMAR_ID,Name,GEOM,Json FROM `Default` ORDER BY OrderNumber", -1, &st, nullptr);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* geom = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
      std::vector<uint8_t> points(geom, geom + sqlite3_column_bytes(st, 2));
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      std::string json(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0) + points.size() + name.size() + json.size());
      ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rows != kRoutes) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(state.iterations() * kRoutes);
}
BENCHMARK(BM_ReadRouteRowsPlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
