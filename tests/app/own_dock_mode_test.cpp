// "OwnDockMode" from the settings' apply step to the own ship layer: the
// shell's setter is the switch the layer reads.
#include <gtest/gtest.h>

#include <string>

#include "app/app_settings.h"
#include "app/shell_settings_targets.h"
#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "layers/berth_cache.h"
#include "layers/docking_state.h"
#include "layers/own_ship_layer.h"
#include "nav/own_ship.h"
#include "s52/pres_lib_loader.h"
#include "tests/app/recording_targets.h"
#include "tests/layers/docking_fixture.h"
#include "tests/support/painter_support.h"
#include "view/chart.h"

namespace Velmar {
namespace {

const RectD kBoxM(-20000, -20000, 20000, 20000);

// Records every call but hands the docking switch to the shell's setter.
class DockTargets : public test::RecordingTargets {
 public:
  void SetOwnDockMode(bool on) override { ShellSettingsTargets().SetOwnDockMode(on); }
};

// A ship of 100 x 20 m heading north at (0, 0) from the target server, a quay
// 300 m ahead of its bow, and the presentation library loaded.
class OwnDockModeTest : public testdata::BerthCellsTest {
 protected:
  void SetUp() override {
    BerthCellsTest::SetUp();
    ASSERT_TRUE(testdata::LoadProgramLibrary());
    Put("QUAY.vec", testdata::BerthCellBytes(kBoxM, {testdata::BerthLine{122, testdata::LatNorth(0, 0, 350)}}));
    LoadCatalog({testdata::Entry("QUAY", kBoxM)});
    const PointD w = testdata::World(0, 0);
    PrepareBerthData(FindChartCellAt(w.x, w.y));
    MutexLock lock(g_ownShip.mutex);
    Target& t = g_ownShip.record;
    t.lat = 0;
    t.lon = 0;
    t.x = w.x;
    t.y = w.y;
    t.heading = 0;
    t.length = 1000;
    t.width = 200;
    t.left = 100;
    t.trail = 500;
    g_ownShip.state.store(OwnShip::kFromAis);
  }
  void TearDown() override {
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.Reset();
    }
    ShutdownPresentationLibrary();
    g_ownDocking.results.clear();
    SetOwnDockMode(false);
    BerthCellsTest::TearDown();
  }
  // Applies the settings with "OwnDockMode" on or off, then paints the own
  // ship at 1 px a metre; returns the number of docking distances drawn.
  size_t ApplyAndPaint(bool dockMode) {
    AppSettings settings;
    settings.ownDockMode = dockMode;
    DockTargets targets;
    settings.Apply(targets);
    g_ownDocking.results.clear();
    ChartViewParams v;
    v.snapToWebMapZoom = false;
    v.viewportWidth = 600;
    v.viewportHeight = 600;
    const PointD w = testdata::World(0, 0);
    v.scalePxPerM = 1;
    v.offsetXPx = 300 - w.x;
    v.offsetYPx = 500 + w.y;
    Chart chart(600, 600);
    chart.CopyView(v);
    testdata::ImageCanvas image(600, 600);
    OwnShipLayer layer;
    layer.Draw(&image.canvas, &chart, &chart);
    image.Finish();
    return g_ownDocking.results.size();
  }
};

TEST_F(OwnDockModeTest, TheSettingsSwitchTheOwnShipsDockingDistances) {
  EXPECT_EQ(ApplyAndPaint(false), 0u);
  EXPECT_GT(ApplyAndPaint(true), 0u);
  EXPECT_EQ(ApplyAndPaint(false), 0u);
}

}  // namespace
}  // namespace Velmar
