// The information column at the right of a 1920 x 1080 window: its six
// blocks in the default order painted with a fresh own-ship fix and
// satellites and a monitored route of 500 waypoints, also as a share of the
// 16 ms of a frame; and one paint of each block alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "nav/nav_projection.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/route.h"
#include "nav/route_store.h"
#include "panels/info_block_factory.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/trans_shelf.h"
#include "view/chart.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr float kColumnWidth = 250;  // 50 mm at 0.2 mm a pixel
constexpr double kFrameMs = 16.0;

void SetOwnShip() {
  const int64_t now = GetClock().CalendarSeconds();
  g_ownShip.state = OwnShip::kFromGps;
  MutexLock lock(g_ownShip.mutex);
  g_ownShip.record.UpdatePositionNow(true, -76470000, 38975000, NavMercator());
  g_ownShip.record.sog = 3100;
  g_ownShip.record.cog = 4480;
  g_ownShip.record.heading = 4520;
  g_ownShip.record.rot = -120;
  g_ownShip.record.origin = 2 << 4;
  g_ownShip.satellitesInUse = 12;
  g_ownShip.satellitesTime = now;
}

// A shared route of 500 waypoints north-east from the own ship, monitored
// with the next waypoint 250.
void SetRoute() {
  static bool done = false;
  if (done) return;
  done = true;
  auto route = std::make_unique<Route>();
  route->name = "Long passage";
  for (int i = 0; i < 500; ++i) {
    RoutePoint p;
    p.lat = 38.9 + i * 0.001;
    p.lon = -76.5 + i * 0.001;
    p.tgname = "WP" + std::to_string(i);
    route->points.push_back(p);
  }
  UpdateLegs(*route);
  RouteStore& store = SharedRouteStore();
  MutexLock lock(store.mutex);
  store.selected = route.get();
  store.byName[route->name] = route.get();
  store.routes.push_back(std::move(route));
  store.monitoring.nextWaypoint = 250;
  store.monitoring.crossTrack = -42.5;
  store.monitoring.distanceToNext = 830;
  store.monitoring.timeToNext = 400;
  store.monitoring.nextName = "WP250";
  store.monitoring.distanceToGo = 36000;
  store.monitoring.waypointTimes.assign(500, 0.0);
  for (int i = 0; i < 500; ++i) store.monitoring.waypointTimes[size_t(i)] = 60.0 * i;
  store.monitoring.timeToEnd = store.monitoring.waypointTimes.back();
}

// A root with the column at its right edge below a 40-pixel title row,
// holding the blocks of the types.
struct Column {
  explicit Column(std::initializer_list<int32_t> types) {
    UI::SetColorScheme(0);
    SetOwnShip();
    SetRoute();
    InstallRouteMonitorSource();
    double x = 0, y = 0;
    NavMercator().Forward(-76.47, 38.975, x, y);
    MainChart().ChangeView([x, y](ChartViewParams& v) {
      v.viewportWidth = kWidth;
      v.viewportHeight = kHeight;
      v.scalePxPerM = 0.1;
      v.offsetXPx = 800 - x * 0.1;
      v.offsetYPx = 500 + y * 0.1;
    });
    root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
    column = new UI::TransShelf();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, kWidth - kColumnWidth});
    column->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 40});
    column->SetTopAnchor(a);
    column->SetSize(kColumnWidth, kHeight - 140, 0);
    root.AddView(column);
    for (int32_t type : types) UI::AddInfoBlock(column, type);
    column->Reload();
    root.Layout();
    root.mouse.x = 900;
    root.mouse.y = 450;
    ready = picture.Create(kWidth, kHeight) && canvas.BeginImage(picture);
  }
  void Paint() {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }

  testdata::TempHome home{"pelorin-bench-panels"};
  uiRoot root;
  UI::TransShelf* column = nullptr;
  Image picture;
  Canvas canvas;
  bool ready = false;
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColumnPaint(benchmark::State& state) {
  Column c{0, 1, 2, 3, 4, 7};
  if (!c.ready) {
    state.SkipWithError("no picture");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    c.Paint();
    totalMs += MsSince(start);
  }
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ColumnPaint)->Unit(benchmark::kMillisecond);

void BM_BlockPaint(benchmark::State& state) {
  Column c{int32_t(state.range(0))};
  if (!c.ready) {
    state.SkipWithError("no picture");
    return;
  }
  for (auto _ : state) c.Paint();
}
// Connection, sailing data, route monitoring, berthing speeds, own ship,
// cursor.
BENCHMARK(BM_BlockPaint)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(7)->Unit(benchmark::kMicrosecond);

}  // namespace
