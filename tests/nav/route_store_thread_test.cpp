// Route monitoring on its own thread while the UI thread changes the routes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/mercator.h"
#include "nav/route_store.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

IntPoint Cm(double lonDeg, double latDeg) {
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lonDeg, latDeg, x, y);
  return IntPoint{static_cast<int32_t>(std::lround(x * 100)), static_cast<int32_t>(std::lround(y * 100))};
}

TEST(RouteStoreThreadTest, MonitoringRunsWhileRoutesChange) {
  testdata::TempFolder folder("route-threads");
  const std::string path = folder.File("localRoute.lst");
  RouteStore store;
  ASSERT_TRUE(store.OpenFile(path));
  for (const char* name : {"A", "B"}) {
    ASSERT_GT(store.CreateRoute(name), 0);
    nlohmann::json attributes;
    ASSERT_TRUE(store.SaveRoute(name, {Cm(1, 1), Cm(1.05, 1.02), Cm(1.1, 1.0)}, attributes));
  }

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread monitor([&] {
    double x = 0, y = 0;
    Mercator::Wgs84().Forward(1.03, 1.01, x, y);
    while (!stop.load()) {
      store.UpdateMonitoring(1.03, 1.01, x, y, 4000, 60);
      const RouteMonitoring m = store.Monitoring();
      EXPECT_LE(m.nextWaypoint, 2);
      rounds.fetch_add(1);
    }
  });

  for (int i = 0; i < 20; ++i) {
    store.Select(i % 2 ? "A" : "B");
    store.ReverseSelected();
    nlohmann::json attributes = nlohmann::json::array({{{"tgname", "P" + std::to_string(i)}}});
    EXPECT_TRUE(store.SaveRoute("A", {Cm(1, 1), Cm(1.05 + i * 0.001, 1.02)}, attributes));
    if (i % 5 == 4) {
      store.Load(path);
      store.Select("A");
    }
  }
  while (rounds.load() < 10) std::this_thread::yield();
  stop.store(true);
  monitor.join();
  EXPECT_EQ(store.GetNames(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace Velmar
