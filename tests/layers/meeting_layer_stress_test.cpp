// The meeting layer painting and answering clicks on the UI thread while the
// encounter prediction's thread publishes snapshots: run under
// ThreadSanitizer, this shows the snapshot, the label boxes and the
// highlight are shared safely.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/mercator.h"
#include "layers/meeting_layer.h"
#include "nav/own_ship.h"
#include "nav/route.h"
#include "nav/route_snapshot.h"
#include "nav/ship_meeting.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"
#include "view/chart.h"

namespace Velmar {
namespace {

PointD Xy(double lat, double lon) {
  PointD p;
  Mercator::Wgs84().Forward(lon, lat, p.x, p.y);
  return p;
}

// A route due north from 30 N 122 E.
ShipMeeting::RouteInfo NorthRoute() {
  std::vector<RoutePoint> points;
  for (double lat : {30.0, 30.05, 30.1, 30.15}) {
    RoutePoint p;
    p.lat = lat;
    p.lon = 122.0;
    p.tgname = "WP" + std::to_string(points.size());
    points.push_back(p);
  }
  UpdateLegs(points);
  ShipMeeting::RouteInfo route;
  route.name = "Active";
  for (const RoutePoint& p : points) {
    route.points.push_back({p.tgname, p.lat, p.lon, p.x, p.y, p.legCourse, p.legDistance});
  }
  return route;
}

TEST(MeetingLayerStressTest, PaintsAndClicksWhileTheEncounterThreadPublishes) {
  OwnShip own;
  TargetRegistry registry;
  const PointD o = Xy(30.01, 122.0);
  {
    MutexLock lock(own.mutex);
    own.record.lat = 30010000;
    own.record.lon = 122000000;
    own.record.x = o.x;
    own.record.y = o.y;
    own.record.sog = 5000;
    own.record.cog = 0;
  }
  for (uint32_t i = 0; i < 20; ++i) {
    const double lat = 30.1 + i * 0.002;
    const PointD t = Xy(lat, 122.0);
    MutexLock lock(registry.mutex);
    Target* target = registry.GetOrCreate(412000000 + i);
    target->lat = int32_t(lat * 1e6);
    target->lon = 122000000;
    target->x = t.x;
    target->y = t.y;
    target->sog = 5000;
    target->cog = 18000;
  }
  ShipMeeting::Encounters encounters(own, registry);
  ASSERT_TRUE(encounters.PrepareJunctions(NorthRoute(), {}));
  encounters.SetPause([] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });

  PresLib lib;
  ASSERT_TRUE(testdata::LoadLibraryJson(testdata::SamplePresLibJson(), lib));
  // Once set, the layer paints this copy instead of the thread's latest.
  std::optional<ShipMeeting::Snapshot> frozen;
  MeetingLayer layer(
      MeetingLayer::Inputs{[] { return true; }, [&] { return frozen ? *frozen : encounters.GetSnapshot(); },
                           [&] { return encounters.trialManoeuvre.load() != 0; }, nullptr,
                           [&](S52Painter& p) {
                             p.library = &lib;
                             p.pixelSize = 0.2f;
                             p.SelectPalette(0);
                             return p.colorTable != nullptr;
                           }},
      registry);
  int clicks = 0;
  layer.onTargetClicked = [&](uint32_t, float, float) { ++clicks; };

  Chart view;
  view.snapToWebMapZoom = false;
  view.viewportWidth = 200;
  view.viewportHeight = 400;
  view.scalePxPerM = 0.02;  // 20 km tall
  view.offsetXPx = 100 - 0.02 * o.x;
  view.offsetYPx = 390 + 0.02 * o.y;
  Image image;
  ASSERT_TRUE(image.Create(200, 400));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));

  const auto paintAndClick = [&](uint8_t trial) {
    encounters.trialManoeuvre.store(trial);
    canvas.BeginDraw();
    layer.Draw(&canvas, &view, &view);
    canvas.EndDraw();
    const std::vector<LabelBox> boxes = layer.LabelBoxes();
    if (!boxes.empty()) layer.HitTest(boxes[0].anchorX, boxes[0].anchorY);
    return !boxes.empty();
  };
  encounters.Start();
  for (int i = 0; i < 150; ++i) paintAndClick(uint8_t(i % 2));
  // How many of those paints met a snapshot with ships depends on the
  // scheduler (and a later pass may publish one without); that such a one is
  // drawn and clicked does not: wait for one, keep it, stop the thread and
  // paint it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (ShipMeeting::Snapshot s = encounters.GetSnapshot();; s = encounters.GetSnapshot()) {
    if (!s.ships.empty() || std::chrono::steady_clock::now() > deadline) {
      frozen = std::move(s);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  encounters.Stop();
  ASSERT_FALSE(frozen->ships.empty()) << "the encounter thread published nothing";
  const int clicksBefore = clicks;
  EXPECT_TRUE(paintAndClick(0));
  EXPECT_GT(clicks, clicksBefore);
}

}  // namespace
}  // namespace Velmar
