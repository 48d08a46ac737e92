// The route-monitoring block over the real own ship and route stores, the
// monitor's values given through the route-monitor source, UTC and the
// manual clock: time to go, distances with their units, the cross-track row
// and its bearing, the names, and the arrival time on the playback clock.

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <memory>
#include <random>

#include "core/ellipsoid.h"
#include "nav/nav_monitor.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/route.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/route_store.h"
#include "panels/bk_route.h"
#include "panels/bk_xtd.h"
#include "tests/panels/panel_fixture.h"
#include "tests/support/plane_distance.h"
#include "ui/form_title.h"

namespace Velmar::test {
namespace {

void PutRoute(RouteStore& store, const std::string& name, const std::vector<std::pair<double, double>>& latLon,
              int32_t next) {
  auto route = std::make_unique<Route>();
  route->name = name;
  for (const auto& [lat, lon] : latLon) {
    RoutePoint p;
    p.lat = lat;
    p.lon = lon;
    route->points.push_back(p);
  }
  UpdateLegs(*route);
  MutexLock lock(store.mutex);
  store.selected = route.get();
  store.byName[name] = route.get();
  store.routes.push_back(std::move(route));
  store.monitoring.nextWaypoint = next;
}

void EmptyStore(RouteStore& store) {
  MutexLock lock(store.mutex);
  store.selected = nullptr;
  store.byName.clear();
  store.routes.clear();
  store.monitoring = RouteMonitoring();
}

class BkRouteTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    SetRouteMonitorSource([this](bool, RouteMonitorValues& out) {
      out = values_;
      return true;
    });
    ActiveRouteIsLocal = false;
    block_ = Add(new UI::BkRoute());
    SetOwn(Own{});
  }
  void TearDown() override {
    SetRouteMonitorSource(nullptr);
    EmptyStore(SharedRouteStore());
    EmptyStore(LocalRouteStore());
    ActiveRouteIsLocal = false;
    TheNavMonitor().deviationAlarm = 0;
    PanelTest::TearDown();
  }
  std::string Text(uint32_t id) { return ToNarrow(static_cast<UI::TextView*>(block_->pack.FindView(id))->text); }
  // The unit drawn after a value view, empty when none.
  std::string Unit(uint32_t id) {
    for (const UI::PanelText& t : block_->drawnTexts) {
      if (t.viewId == id) return t.text;
    }
    return "";
  }
  void Paint() {
    Image image;
    Draw(image);
  }
  // Puts the own ship's fix at the position; gives the position it reads
  // back (in the fix's units).
  static void PlaceOwn(double latDeg, double lonDeg, double& lonRead, double& latRead) {
    Own own;
    own.latDeg = latDeg;
    own.lonDeg = lonDeg;
    SetOwn(own);
    GetOwnShipPosition(lonRead, latRead);
  }
  // Values of a monitored route with the next waypoint 1.
  static RouteMonitorValues Monitored() {
    RouteMonitorValues v;
    v.nextWaypoint = 1;
    v.crossTrackM = 12.0;
    v.distanceToNextM = 500;
    v.timeToNextS = 120;
    v.nextName = "Entrance";
    v.distanceToGoM = 1500;
    v.timeToEndS = 600;
    return v;
  }

  RouteMonitorValues values_;
  UI::BkRoute* block_ = nullptr;
};

TEST_F(BkRouteTest, TimeToGo) {
  struct Case {
    int32_t seconds;
    const char* text;
  };
  const Case cases[] = {{59, " 59s"},       {60, "1m"},     {3599, "59m 59s"}, {3600, "1h"},       {7500, "2h 5m"},
                        {86399, "23h 59m"}, {86400, "---"}, {0, "0s"},         {2147483647, "---"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    values_ = Monitored();
    values_.timeToNextS = c.seconds;
    Paint();
    EXPECT_EQ(Text(UI::BkRoute::kTtgId), c.text);
  }
}

TEST_F(BkRouteTest, DistancesWithTheirUnits) {
  struct Case {
    double metres;
    const char* value;
    const char* unit;
    int32_t align;
  };
  // Metres below 926 are shown whole, as the distance helper gives them.
  const Case cases[] = {
      {925.9, "925", "m", 1}, {926, "0.50", "nm", 1}, {200000, ">100", "nm", 1}, {185200, "100.00", "nm", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metres);
    values_ = Monitored();
    values_.distanceToNextM = c.metres;
    values_.distanceToGoM = c.metres;
    Paint();
    for (uint32_t id : {UI::BkRoute::kDtgId, UI::BkRoute::kToEndId}) {
      EXPECT_EQ(Text(id), c.value);
      EXPECT_EQ(Unit(id), c.unit);
      EXPECT_EQ(static_cast<UI::TextView*>(block_->pack.FindView(id))->hAlign, c.align) << "left-aligned when long";
    }
  }
  const auto* toEnd = static_cast<UI::TextView*>(block_->pack.FindView(UI::BkRoute::kToEndId));
  EXPECT_EQ(toEnd->textColor, (Color{0, 0, 255, 255})) << "keeps the text view's constructed colour";
}

TEST_F(BkRouteTest, WithoutAFixOrMonitoredRoutePlaceholdersAndNoGraphic) {
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c == 0 ? "no fix" : "no monitored route");
    if (c == 0) {
      values_ = Monitored();
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.record.time = 0;
    } else {
      SetOwn(Own{});
      values_ = RouteMonitorValues();  // no next waypoint: no texts
    }
    Paint();
    EXPECT_EQ(Text(UI::BkRoute::kDtgId), "-.-");
    EXPECT_EQ(Unit(UI::BkRoute::kDtgId), "");
    EXPECT_EQ(Text(UI::BkRoute::kToEndId), "-.-");
    EXPECT_EQ(Text(UI::BkRoute::kTtgId), "---");
    EXPECT_EQ(Text(UI::BkRoute::kEtaId), "---");
    EXPECT_EQ(block_->crossTrack()->bearingText, "---");
    EXPECT_TRUE(block_->crossTrack()->drawnTexts.empty()) << "no cross-track graphic";
    EXPECT_EQ(Text(UI::BkRoute::kWaypointNameId), c == 0 ? "Entrance" : "---") << "the name needs no fix";
  }
}

TEST_F(BkRouteTest, CrossTrackSideAndAlarm) {
  struct Case {
    double metres;
    const char* text;
    int8_t side;
  };
  TheNavMonitor().deviationAlarm = 1;
  for (const Case& c : {Case{-1000, ">999", -1}, Case{-12.5, "13", -1}, Case{0.4, "0", 1}, Case{0, "0", 0},
                        Case{999, "999", 1}, Case{999.2, ">999", 1}}) {
    SCOPED_TRACE(c.metres);
    values_ = Monitored();
    values_.crossTrackM = c.metres;
    Paint();
    const UI::BkXTD& x = *block_->crossTrack();
    EXPECT_EQ(x.crossTrackText, c.text);
    EXPECT_EQ(x.side, c.side);
    EXPECT_EQ(x.alarm, 1);
    EXPECT_EQ(x.label, u"方位");
    ASSERT_EQ(x.drawnTexts.size(), 1u) << "the graphic is drawn";
  }
}

TEST_F(BkRouteTest, NamesSharedBeforeLocal) {
  values_ = Monitored();
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kRouteNameId), "---");
  EXPECT_EQ(Text(UI::BkRoute::kWaypointNameId), "Entrance");
  PutRoute(LocalRouteStore(), "本地航线", {{38.9, -76.4}, {38.95, -76.45}}, -1);
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kRouteNameId), "本地航线");
  PutRoute(SharedRouteStore(), "Severn", {{38.9, -76.4}, {38.95, -76.45}}, 1);
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kRouteNameId), "Severn");
  values_.nextName.clear();
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kWaypointNameId), "---");
}

TEST_F(BkRouteTest, BearingIsTheRhumbCourseToTheNextWaypoint) {
  values_ = Monitored();
  std::mt19937 random(65);
  std::uniform_real_distribution<double> lat(-70, 70), lon(-179, 179), step(-0.5, 0.5);
  for (int i = 0; i < 20; ++i) {
    EmptyStore(SharedRouteStore());
    const double ownLat = lat(random), ownLon = lon(random);
    const double wLat = ownLat + step(random), wLon = ownLon + step(random);
    PutRoute(SharedRouteStore(), "r", {{ownLat + 1, ownLon}, {wLat, wLon}, {wLat + 1, wLon}}, 1);
    double ownLonRead = 0, ownLatRead = 0, course = 0, distance = 0;
    PlaceOwn(ownLat, ownLon, ownLonRead, ownLatRead);
    ASSERT_TRUE(NavEllipsoid().RhumbInverse(ownLatRead, ownLonRead, wLat, wLon, course, distance));
    char want[32];
    std::snprintf(want, sizeof want, "%.1f°", course);
    Paint();
    EXPECT_EQ(block_->crossTrack()->bearingText, want) << i;
  }
  // The next waypoint beyond the route, then an own position off the world.
  {
    MutexLock lock(SharedRouteStore().mutex);
    SharedRouteStore().monitoring.nextWaypoint = 3;
  }
  Paint();
  EXPECT_EQ(block_->crossTrack()->bearingText, "---");
  {
    MutexLock lock(SharedRouteStore().mutex);
    SharedRouteStore().monitoring.nextWaypoint = 1;
  }
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = 91000000;
  }
  EXPECT_EQ(UI::NextWaypointBearingText(), "---");
  ActiveRouteIsLocal = true;  // the local store holds no route
  SetOwn(Own{});
  EXPECT_EQ(UI::NextWaypointBearingText(), "---");
}

TEST_F(BkRouteTest, ArrivalOnTheClockInForce) {
  values_ = Monitored();
  values_.timeToEndS = 3600.9;
  Paint();
  // 2023-11-14 22:13:20 UTC plus an hour.
  EXPECT_EQ(Text(UI::BkRoute::kEtaId), "11-14 23:13");
  {
    HistoryDb day;
    ASSERT_TRUE(day.OpenDay(History::DayFilePath("20231114"), true));
  }
  History::EnterPlaybackMode();
  ASSERT_TRUE(History::Play("20231114", 6, 30));
  Own own;
  SetOwn(own);
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.time = History::Now();
  }
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kEtaId), "11-14 07:30") << "an hour after the played 06:30";
}

// The store's own monitoring, read through the program's monitor source:
// on a route of three legs that turns back, the arrival at its end is the
// clock plus the rest of the route at the speed over ground, and past the
// end there is none.
TEST_F(BkRouteTest, ArrivalAtTheEndOfARouteThatTurns) {
  InstallRouteMonitorSource();
  PutRoute(SharedRouteStore(), "Hook", {{38.90, -76.40}, {38.95, -76.40}, {38.95, -76.34}, {38.90, -76.34}}, -1);
  const auto monitor = [](double lat, double lon, double sogMmPerS, double cogDeg) {
    double ownLon = 0, ownLat = 0, x = 0, y = 0;
    PlaceOwn(lat, lon, ownLon, ownLat);
    NavMercator().Forward(ownLon, ownLat, x, y);
    SharedRouteStore().UpdateMonitoring(ownLon, ownLat, x, y, sogMmPerS, cogDeg);
  };
  // Halfway up the first leg at 4 m/s.
  monitor(38.925, -76.40, 4000, 0);
  Paint();
  const double along = PlaneMetres(38.925, -76.40, 38.95, -76.40) + PlaneMetres(38.95, -76.40, 38.95, -76.34) +
                       PlaneMetres(38.95, -76.34, 38.90, -76.34);
  const int64_t now = History::Now();
  // The expected arrival lies well inside its minute: the test's own
  // distances may differ from the code's by a second or two.
  const std::time_t eta = std::time_t(now + int64_t(along / 4));
  ASSERT_GT(eta % 60, 5);
  ASSERT_LT(eta % 60, 55);
  std::tm utc{};
  gmtime_r(&eta, &utc);
  char want[32];
  std::strftime(want, sizeof want, "%m-%d %H:%M", &utc);
  EXPECT_EQ(Text(UI::BkRoute::kEtaId), want);
  EXPECT_NE(Text(UI::BkRoute::kTtgId), "---");

  // South of the end, still heading away down the last leg; then stopped
  // on the first leg.
  monitor(38.89, -76.34, 4000, 180);
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kTtgId), "---");
  EXPECT_EQ(Text(UI::BkRoute::kEtaId), "---");
  monitor(38.925, -76.40, 0, 0);
  Paint();
  EXPECT_EQ(Text(UI::BkRoute::kEtaId), "---");
}

TEST_F(BkRouteTest, ArrivalTimesThatNoCalendarHolds) {
  const std::vector<std::string> base = {"0", "0", "0", "", "0"};
  auto with = [&](const std::string& r) {
    std::vector<std::string> t = base;
    t.push_back(r);
    return t;
  };
  EXPECT_EQ(UI::ArrivalText(true, with("-1"), 1700000000), "---") << "no time to the end";
  EXPECT_EQ(UI::ArrivalText(true, with("inf"), 1700000000), "---");
  EXPECT_EQ(UI::ArrivalText(true, with("nan"), 1700000000), "---");
  EXPECT_EQ(UI::ArrivalText(true, with("1e300"), 1700000000), "");
  EXPECT_EQ(UI::ArrivalText(true, with("-1e300"), 1700000000), "---");
  EXPECT_EQ(UI::ArrivalText(true, with("60"), 1700000000), "11-14 22:14");
  EXPECT_EQ(UI::ArrivalText(false, with("60"), 1700000000), "---");
  EXPECT_EQ(UI::ArrivalText(true, base, 1700000000), "---");
}

}  // namespace
}  // namespace Velmar::test
