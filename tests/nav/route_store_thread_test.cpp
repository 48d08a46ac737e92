// Route monitoring on its own thread while the UI thread changes the routes,
// and the routes' changes written behind the window by the list writer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/feature_cursor.h"
#include "core/mercator.h"
#include "nav/list_file.h"
#include "nav/route_store.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/list_writes_behind.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

IntPoint Cm(double lonDeg, double latDeg) {
  // Longitude comes first, as Forward expects; the result is rounded to whole centimetres.
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lonDeg, latDeg, x, y);
  return IntPoint{static_cast<int32_t>(std::lround(x * 100)), static_cast<int32_t>(std::lround(y * 100))};
}

// One thread updates and reads the monitoring while the other selects, reverses, saves and reloads
// the same store.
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
      // "B" keeps three waypoints and "A" shrinks to two at its first save in the loop, so an
      // index above 2 would belong to no route.
      EXPECT_LE(m.nextWaypoint, 2);
      rounds.fetch_add(1);
    }
  });

  // Even rounds select "B", odd ones "A", but "A" is saved each time, so saves meet both a
  // selected and an unselected route. Checks here are EXPECT, since returning before the join
  // would destroy a running std::thread and end the process.
  for (int i = 0; i < 20; ++i) {
    store.Select(i % 2 ? "A" : "B");
    store.ReverseSelected();
    nlohmann::json attributes = nlohmann::json::array({{{"tgname", "P" + std::to_string(i)}}});
    EXPECT_TRUE(store.SaveRoute("A", {Cm(1, 1), Cm(1.05 + i * 0.001, 1.02)}, attributes));
    // True for rounds 4, 9, 14 and 19: the file replaces the routes under the running monitor.
    if (i % 5 == 4) {
      store.Load(path);
      store.Select("A");
    }
  }
  while (rounds.load() < 10) std::this_thread::yield();
  stop.store(true);
  // The thread uses store, stop and rounds by reference, so it has to end before they do.
  monitor.join();
  EXPECT_EQ(store.GetNames(), (std::vector<std::string>{"A", "B"}));
}

// Behind the window, with the disk holding the first write: every change
// stands in memory at once and the window's thread never waits; once the
// disk answers the file holds them all, in the order made, under the ids
// the window was given.
TEST(RouteStoreThreadTest, ChangesBehindTheWindowStandAtOnceAndReachTheFileInOrder) {
  testdata::FailSwitchVfs vfs;
  testdata::TempFolder folder("route-behind");
  const std::string path = folder.File("localRoute.lst");
  RouteStore store;
  ASSERT_TRUE(store.OpenFile(path));
  const std::vector<IntPoint> waypoints = {Cm(1, 1), Cm(1.05, 1.02), Cm(1.1, 1.0)};
  {
    testdata::WindowWrites window;
    // The file was made before the hold, so the write that gets stuck is the one for creating "A".
    vfs.HoldNextDatabaseWrite();
    const auto began = testdata::ListClock::now();
    EXPECT_EQ(store.CreateRoute("A"), 1);
    // From here on the writer is stuck, so the later changes can only queue up.
    vfs.WaitUntilHeld();
    nlohmann::json attributes = nlohmann::json::array({{{"tgname", "Pier"}}});
    EXPECT_TRUE(store.SaveRoute("A", waypoints, attributes));
    EXPECT_EQ(store.CreateRoute("B"), 2);
    EXPECT_TRUE(store.DeleteRoute({"B"}));
    EXPECT_FALSE(store.SaveRoute("B", waypoints, attributes)) << "a route deleted is gone at once";
    EXPECT_LT(testdata::MsSince(began), 500) << "the window's thread waited for the disk";
    EXPECT_EQ(store.GetNames(), (std::vector<std::string>{"A"}));
    ASSERT_TRUE(store.Select("A"));
    EXPECT_EQ(store.SelectedPoints().size(), 3u) << "the route shown is the route kept";
    // Saving "A", creating "B" and deleting "B" wait behind the held write.
    EXPECT_GE(ListWrites().Pending(), 3u);
    // Must come before the scope ends, because that end waits for the writer.
    vfs.Release();
  }
  EXPECT_EQ(ListWrites().Pending(), 0u) << "the end waits for the writer";
  ListFile list;
  ASSERT_TRUE(list.Open(path));
  FeatureCursor cursor;
  ASSERT_TRUE(list.QueryAll(cursor));
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Id(), 1);
  EXPECT_EQ(cursor.GetText("Name"), "A");
  EXPECT_EQ(DecodeListPoints(cursor.GetBlobAt(list.table()->Fields()->IndexOf("GEOM"))), waypoints);
  EXPECT_NE(cursor.GetText("Json").find("Pier"), std::string::npos);
  EXPECT_FALSE(cursor.Next()) << "the route deleted behind the window is gone from the file too";
}

}  // namespace
}  // namespace Velmar
