// The encounter prediction and the navigation monitor running on their own
// threads while a source thread feeds a recorded receiver log and the UI side
// selects and reverses routes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "core/mercator.h"
#include "nav/input_dispatcher.h"
#include "nav/nav_monitor.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/sentence_buffer.h"
#include "nav/ship_meeting.h"
#include "nav/target_registry.h"
#include "tests/support/own_ship_fixture.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using NavThreadsTest = test::OwnShipTest;

// Takes longitude first and returns projected metres as whole hundredths, rounded to the nearest.
// Half the width of the world is about 2003750834 in this unit, which still fits an int32_t.
IntPoint Cm(double lonDeg, double latDeg) {
  double x = 0, y = 0;
  Mercator::Wgs84().Forward(lonDeg, latDeg, x, y);
  return IntPoint{static_cast<int32_t>(std::lround(x * 100)), static_cast<int32_t>(std::lround(y * 100))};
}

TEST_F(NavThreadsTest, BothWatchersRunWhileALogIsFedAndRoutesChange) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/ais-nmea-type6-fid55.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  // A log that cannot be opened reads as empty, and the test would then pass without feeding
  // anything.
  ASSERT_FALSE(log.empty());

  testdata::TempFolder folder("nav-threads");
  RouteStore routes;
  ASSERT_TRUE(routes.OpenFile(folder.File("r.lst")));
  for (const char* name : {"A", "B"}) {
    routes.CreateRoute(name);
    nlohmann::json attributes;
    ASSERT_TRUE(routes.SaveRoute(name, {Cm(-70.0, 42.0), Cm(-70.0, 42.1), Cm(-70.1, 42.2)}, attributes));
  }
  // SelectedPoints below reads the selected route, so one has to be selected first.
  ASSERT_TRUE(routes.Select("A"));

  ShipMeeting::Encounters encounters(g_ownShip, g_targetRegistry);
  NavMonitor monitor(g_ownShip, g_targetRegistry, routes);
  std::atomic<int> encounterCycles{0}, monitorCycles{0};
  // The pause callbacks count the cycles and keep each wait to 1 ms. They are set before Start, so
  // the threads run with them from the beginning.
  encounters.SetPause([&] {
    ++encounterCycles;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  monitor.SetPause([&] {
    ++monitorCycles;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const std::vector<RoutePoint> points = routes.SelectedPoints();
  ShipMeeting::RouteInfo active;
  // The points are copied field by field, so the later selecting and reversing does not change
  // this route.
  for (const RoutePoint& p : points)
    active.points.push_back({p.tgname, p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  ASSERT_TRUE(encounters.PrepareJunctions(active, {}));
  encounters.Start();
  monitor.Start();

  std::atomic<bool> done{false};
  std::thread source([&] {
    SentenceBuffer buffer([](std::string_view f) { DispatchFrame(f); });
    // Pieces of 61 bytes ignore line ends, so the buffer has to join sentences split between two
    // calls.
    for (size_t i = 0; i < log.size(); i += 61) buffer.Append(std::string_view(log).substr(i, 61));
    done = true;
  });
  // Goes on until the log is fed, but for at least 20 rounds, so a quick feed still meets route
  // changes.
  for (int i = 0; !done.load() || i < 20; ++i) {
    routes.Select(i % 2 ? "A" : "B");
    routes.ReverseSelected();
    (void)encounters.GetSnapshot();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  source.join();
  while (encounterCycles.load() < 2 || monitorCycles.load() < 2) std::this_thread::yield();
  // The counters are declared after both watchers and so are destroyed first. Stopping here ends
  // the callbacks while the counters still exist.
  encounters.Stop();
  monitor.Stop();
  EXPECT_FALSE(encounters.running());
  EXPECT_FALSE(monitor.running());
}

}  // namespace
}  // namespace Velmar
