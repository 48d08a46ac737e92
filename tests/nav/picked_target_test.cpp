/*
 * Checks that the main chart moves to whatever the registry has picked, be it a full target or a
 * compact record, and that it reports failure when there is nothing to centre on. Each step sets
 * pickedMmsi under the registry's mutex, releases it, calls CentreOnPickedTarget and compares the
 * chart's centre with the expected projected position.
 */
#include "nav/picked_target.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nav/target_registry.h"
#include "tests/support/registry_fixture.h"
#include "view/chart.h"

namespace Velmar {
namespace {

using PickedTargetTest = test::RegistryTest;

PointD MainChartCentre() {
  const ChartViewParams view = MainChart().Snapshot();
  const PointD c = view.ViewportCenter();
  return view.ScreenToWorld(c.x, c.y);
}

TEST_F(PickedTargetTest, CentresTheMainChartOnThePickedTargetOrCompactRecord) {
  SetMainChartSize(800, 600);
  SetMainChartScale(50000);
  EXPECT_FALSE(CentreOnPickedTarget());  // nothing picked

  double x = 0;
  double y = 0;
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(5);
    t->UpdatePosition(false, Now(), 121500000, 31250000, proj_);
    x = t->x;
    y = t->y;
    g_targetRegistry.pickedMmsi = 5;
    g_targetRegistry.GetOrCreate(6);  // never had a position
    // Number 8 exists only as a compact record, so centring on it has to look beyond the full
    // targets.
    CompactTarget* c = g_targetRegistry.GetOrCreateCompact(8);
    c->lat = -10000000;
    c->lon = 20000000;
    proj_.Forward(20, -10, c->x, c->y);
  }
  EXPECT_TRUE(CentreOnPickedTarget());
  EXPECT_NEAR(MainChartCentre().x, x, 40);  // within a pixel at 1:50 000
  EXPECT_NEAR(MainChartCentre().y, y, 40);

  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = 6;
  }
  EXPECT_FALSE(CentreOnPickedTarget());
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = 8;
    // x and y now hold the compact record's position, replacing that of target 5.
    proj_.Forward(20, -10, x, y);
  }
  EXPECT_TRUE(CentreOnPickedTarget());
  EXPECT_NEAR(MainChartCentre().x, x, 40);
  EXPECT_NEAR(MainChartCentre().y, y, 40);
}

}  // namespace
}  // namespace Velmar
