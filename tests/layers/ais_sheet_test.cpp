// The AIS ship, aid and CPA layers over a plain background, drawn headless
// with the program's presentation library through their own Draw: at harbour
// scale by day, dusk and night, north up and turned 30 degrees, and at a
// medium and an overview scale by day, held against stored pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "layers/aton_layer.h"
#include "layers/cpa_layer.h"
#include "layers/layer_conventions.h"
#include "layers/ship_layer.h"
#include "nav/own_ship.h"
#include "nav/plan_store.h"
#include "nav/target_registry.h"
#include "nav/track.h"
#include "s52/display_settings.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"

namespace Velmar {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr double kLat = 38.97, kLon = -76.48;
constexpr int64_t kNowS = 1796990400;

ChartViewParams SheetView(double scale, int32_t rotationCentiDeg) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  const PointD w = GeoToWorld(kLon, kLat);
  // The scale denominator at the world origin (the layers' reference) is
  // 1000 / 0.2 / scale.
  v.scalePxPerM = 5000 / scale;
  v.offsetXPx = 260 - v.scalePxPerM * w.x;
  v.offsetYPx = 240 + v.scalePxPerM * w.y;
  v.centerXM = w.x;
  v.centerYM = w.y;
  v.SetRotationCentiDeg(rotationCentiDeg);
  return v;
}

// A target east and north of the own ship by world metres.
Target& AddTarget(uint32_t mmsi, double eastM, double northM, double knots, double courseDeg, const char* name) {
  const PointD own = GeoToWorld(kLon, kLat);
  const PointD w(own.x + eastM, own.y + northM);
  const PointD g = WorldToGeo(w);
  Target& t = *g_targetRegistry.GetOrCreate(mmsi);
  t.lat = int32_t(std::lround(g.y * 1e6));
  t.lon = int32_t(std::lround(g.x * 1e6));
  const PointD snapped = GeoToWorld(t.lon / 1e6, t.lat / 1e6);
  t.x = snapped.x;
  t.y = snapped.y;
  t.sog = uint16_t(knots * 514.444);
  t.cog = uint16_t(courseDeg * 100);
  t.heading = t.cog;
  t.time = kNowS - 20;
  std::strncpy(t.name, name, sizeof t.name - 1);
  CompactTarget& c = *g_targetRegistry.GetOrCreateCompact(mmsi);
  c.x = t.x;
  c.y = t.y;
  return t;
}

void SetScene() {
  {
    MutexLock lock(g_ownShip.mutex);
    Target& t = g_ownShip.record;
    t.lat = int32_t(kLat * 1e6);
    t.lon = int32_t(kLon * 1e6);
    const PointD w = GeoToWorld(t.lon / 1e6, t.lat / 1e6);
    t.x = w.x;
    t.y = w.y;
    t.sog = 2500;
    t.cog = 6000;
    t.heading = 6000;
    t.length = 1800;
    t.width = 300;
    t.left = 150;
    t.trail = 1300;
    g_ownShip.state.store(OwnShip::kFromAis);
  }
  MutexLock lock(g_targetRegistry.mutex);
  // Crossing from starboard: a hull with its track, picked, CPA asked for.
  Target& crossing = AddTarget(101, 360, 150, 9, 300, "EVER GRACE");
  crossing.length = 1600;
  crossing.width = 280;
  crossing.left = 140;
  crossing.trail = 1200;
  crossing.rot = 300;
  crossing.track = std::make_unique<Track>();
  for (int i = 6; i > 0; --i) {
    crossing.track->Append(kNowS - 20 * i, crossing.x + i * 40.0, crossing.y - i * 23.0);
  }
  g_targetRegistry.pickedMmsi = 101;
  AddTarget(102, -300, 250, 6, 120, "DANGER ONE").dangerous = 1;  // a triangle in danger colour
  AddTarget(103, 150, -150, 4, 20, "PLAN SHIP");                  // planned: plan colour and Chinese name
  AddTarget(104, -380, -120, 3, 80, "FOCUS SHIP");                // focused: its group colour and name
  Target& tug = AddTarget(105, 330, -160, 7, 250, "TUG BRAVO");   // a tug: heading line only
  tug.shipType = 52;
  AddTarget(106, -200, 30, 0, 0, "AGED AT ANCHOR").time = kNowS - 900;  // faded
  // A fleet spread over tens of kilometres for the smaller scales.
  for (uint32_t i = 0; i < 16; ++i) {
    Target& t = AddTarget(300 + i, (double(i % 4) - 1.5) * 18000 + 2000 * (i / 4), (double(i / 4) - 1.5) * 12000,
                          5 + i % 7, 37.0 * i, "FLEET");
    t.dangerous = i == 5 ? 1 : 0;
  }
  auto aid = [](uint32_t mmsi, double eastM, double northM, const char* name) {
    const PointD own = GeoToWorld(kLon, kLat);
    AtoNRecord& a = *g_targetRegistry.GetOrCreateAtoN(mmsi);
    a.x = own.x + eastM;
    a.y = own.y + northM;
    a.name = name;
  };
  aid(201, -100, -250, "SEVERN R LT 2");
  aid(202, 420, 60, "");
}

void ClearScene() {
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
  }
  g_ownShip.state.store(OwnShip::kNoData);
  g_targetRegistry.Clear();
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = kNoMmsi;
  }
  OnPlanMessage("{}");
  SetFocusedShipSource(nullptr);
}

TEST(AisSheetTest, MatchesItsReferencesAtThreeScalesByPaletteNorthUpAndTurned) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  ScopedManualClock clock(1000000, kNowS * 1000);
  SetScene();
  OnPlanMessage(R"({"defaultColor": [200, 60, 200, 255], "items": [{"mmsi": 103, "nameZH": "引航一号"}]})");
  SetFocusedShipSource([] {
    FocusedShipMap m;
    m[104] = FocusedShip{104, 0xFF00A0E0u, "关注船", "g"};
    return m;
  });
  CPALyr cpa;
  cpa.SetRequest(101, CpaRequest{101, Color(230, 0, 230), Color(0, 150, 0), 1, 1});
  struct Case {
    uint8_t palette;
    double scale;
    int32_t rotationCentiDeg;
    const char* name;
  } cases[] = {{0, 10000, 0, "ais_sheet_day"},
               {1, 10000, 0, "ais_sheet_dusk"},
               {2, 10000, 0, "ais_sheet_night"},
               {0, 10000, 3000, "ais_sheet_day_turned"},
               {2, 10000, 3000, "ais_sheet_night_turned"},
               {0, 400000, 0, "ais_sheet_large_small"},
               {1, 800000, 0, "ais_sheet_medium"},
               {2, 3000000, 0, "ais_sheet_overview"}};
  for (const Case& c : cases) {
    SetChartPalette(c.palette);
    Chart chart(kWidth, kHeight);
    chart.CopyView(SheetView(c.scale, c.rotationCentiDeg));
    S52Painter probe;
    ASSERT_TRUE(PrepareSymbolPainter(probe));
    testdata::ImageCanvas sheet(kWidth, kHeight, TokenColour(probe.colorTable, "DEPDW"));
    ShipLayer ships;
    AtoNLayer aids;
    ships.Draw(&sheet.canvas, &chart, &chart);
    aids.Draw(&sheet.canvas, &chart, &chart);
    if (c.scale < 100000) cpa.Draw(&sheet.canvas, &chart, &chart);  // at harbour scale only, to keep the fleet clear
    sheet.Finish();
    testdata::ExpectMatchesReferenceIn(sheet.image, "tests/layers/data", c.name);
  }
  double v[4];
  cpa.GetCpa(101, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_GT(v[1], 0);
  ClearScene();
  SetChartPalette(0);
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
