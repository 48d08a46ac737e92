// The route-monitoring, berthing-speed and own-ship blocks drawn headless by
// day, dusk and night: left of the track with the cross-track alarm, right
// of it without, and without a route, held against reference pictures in
// tests/panels/data (see tests/support/image_compare.h).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/ellipsoid.h"
#include "core/geodesy.h"
#include "core/rounding.h"
#include "nav/ais_reports.h"
#include "nav/nav_monitor.h"
#include "nav/nav_queries.h"
#include "nav/route.h"
#include "nav/route_store.h"
#include "panels/bk_own_ship_info.h"
#include "panels/bk_route.h"
#include "panels/bk_run_info.h"
#include "tests/panels/panel_fixture.h"
#include "tests/support/turning_own_ship.h"

namespace Velmar::test {
namespace {

// The position in this array is also the number Hold passes to SetColorScheme, and the text ends
// the reference file's name, so the order here must follow the scheme numbers.
const char* const kSchemes[] = {"day", "dusk", "night"};
constexpr int kColumnHeight = 720;

class RouteColumnPictureTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    root_.rootGroup().frame = RectF{0, 0, kWidth, kColumnHeight};
    column_->SetSize(kWidth, kColumnHeight, 0);
    Add(new UI::BkRoute());
    Add(new UI::BkRunInfo());
    Add(new UI::BkOwnShipInfo());
    // The source reads values_ at each call, so a case may fill it in after SetUp. It captures
    // this, which is why TearDown takes it away before the fixture is destroyed.
    SetRouteMonitorSource([this](bool, RouteMonitorValues& out) {
      out = values_;
      return true;
    });
  }
  void TearDown() override {
    SetRouteMonitorSource(nullptr);
    {
      MutexLock lock(SharedRouteStore().mutex);
      // selected and byName hold plain pointers to routes that the routes container owns, so both
      // are emptied before it frees them.
      SharedRouteStore().selected = nullptr;
      SharedRouteStore().byName.clear();
      SharedRouteStore().routes.clear();
      SharedRouteStore().monitoring = RouteMonitoring();
    }
    {
      MutexLock lock(g_ownShip.mutex);
      std::memset(g_ownShip.record.name, 0, sizeof g_ownShip.record.name);
    }
    // The monitor is shared between cases; an alarm left at 1 would carry over into the next one.
    TheNavMonitor().deviationAlarm = 0;
    PanelTest::TearDown();
  }

  // A hull of 180 x 30 m drifting at driftMps to starboard of its heading
  // 040 for a minute, reported by its own AIS.
  void Drift(double driftMps) {
    double lat = 38.962, lon = -76.468;
    for (int i = 0; i < 60; ++i) {
      AisPositionReport r;
      // The reported speed carries no sign, and the direction sits in the course alone. A drift of
      // -0.3 gives 300 mm/s on course 310, which is heading 040 less 90 degrees; 0.4 gives 400
      // mm/s on course 130.
      r.sogMmPerS = uint16_t(RoundHalfAwayI32(std::fabs(driftMps) * 1000));
      r.lonMicroDeg = RoundHalfAwayI32(lon * 1e6);
      r.latMicroDeg = RoundHalfAwayI32(lat * 1e6);
      r.cogCentiDeg = driftMps >= 0 ? 13000 : 31000;
      r.headingCentiDeg = 4000;
      {
        MutexLock lock(g_ownShip.mutex);
        g_ownShip.record.draught = 9200;
        std::strcpy(g_ownShip.record.name, "PELORIN STAR");
      }
      test::ReportOwnHull(r);
      // Moves the position by one second of drift, in step with the 1000 ms the clock gains below,
      // so that reported speed and positions agree.
      g_wgs84.RhumbDirect(lat, lon, driftMps >= 0 ? 130 : 310, std::fabs(driftMps), lat, lon);
      clock_.AdvanceMs(1000);
    }
  }
  void PutRoute() {
    auto route = std::make_unique<Route>();
    route->name = "Severn River";
    for (const auto& [lat, lon] : {std::pair{38.955, -76.475}, std::pair{38.975, -76.455}, std::pair{38.99, -76.47}}) {
      RoutePoint p;
      p.lat = lat;
      p.lon = lon;
      route->points.push_back(p);
    }
    UpdateLegs(*route);
    MutexLock lock(SharedRouteStore().mutex);
    // The plain pointers and the name are taken while route still owns the object; the move below
    // leaves it null.
    SharedRouteStore().selected = route.get();
    SharedRouteStore().byName[route->name] = route.get();
    SharedRouteStore().routes.push_back(std::move(route));
    SharedRouteStore().monitoring.nextWaypoint = 1;
  }
  // For "route_right" this compares with route_right_day, route_right_dusk and route_right_night,
  // each drawn on a new image over the same grey. A failed ASSERT returns from Hold at once, so
  // the remaining schemes are then not drawn.
  void Hold(const std::string& name) {
    for (int scheme = 0; scheme < 3; ++scheme) {
      SCOPED_TRACE(kSchemes[scheme]);
      UI::SetColorScheme(scheme);
      Image image;
      ASSERT_TRUE(image.Create(int32_t(kWidth), kColumnHeight));
      Canvas canvas;
      ASSERT_TRUE(canvas.BeginImage(image));
      canvas.BeginDraw();
      canvas.Clear(Color(30, 30, 30));
      root_.Draw(&canvas);
      canvas.EndDraw();
      testdata::ExpectMatchesReferenceIn(image, "tests/panels/data", name + "_" + kSchemes[scheme]);
    }
  }

  RouteMonitorValues values_;
};

TEST_F(RouteColumnPictureTest, LeftOfTheTrackWithTheAlarm) {
  Drift(0.4);
  PutRoute();
  TheNavMonitor().deviationAlarm = 1;
  values_ = RouteMonitorValues{1, -152.4, 1630.0, 7500, "Greenbury", 4210.0, 7800};
  Hold("route_left_alarm");
}

TEST_F(RouteColumnPictureTest, RightOfTheTrack) {
  Drift(-0.3);
  PutRoute();
  values_ = RouteMonitorValues{1, 38.6, 640.0, 59, "Greenbury", 185200.0, 1200};
  Hold("route_right");
}

TEST_F(RouteColumnPictureTest, WithoutARoute) {
  // No route is put in the store, yet the source installed by SetUp still answers true, with
  // values_ at its defaults.
  Drift(0);
  Hold("route_none");
}

}  // namespace
}  // namespace Velmar::test
