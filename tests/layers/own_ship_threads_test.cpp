// The own-ship and predicted-ship layers painting on the UI thread while the
// input thread reports the own ship and steps its motion filter: run under
// ThreadSanitizer, this shows the layers read the record, its track and the
// filter only under the own-ship mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_layer.h"
#include "layers/pre_ship_layer.h"
#include "layers/ship_display_settings.h"
#include "nav/own_ship.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/painter_support.h"
#include "tests/support/turning_own_ship.h"
#include "view/chart.h"

namespace Velmar {
namespace {

TEST(OwnShipThreadsTest, LayersPaintWhileReportsArrive) {
  ASSERT_TRUE(testdata::LoadProgramLibrary());
  ShipDisplaySettings& s = g_shipDisplaySettings;
  s.showPredictedShips.exchange(1);
  s.predictionStepS.exchange(30);
  s.predictionCount.exchange(5);
  g_curveVector.exchange(1);

  ScopedManualClock clock(1000000, 1796990400000);
  test::TurningOwnShip ship(clock.clock(), -76.48, 38.97, 0, 4, 12);
  for (int i = 0; i < 20; ++i) ship.Report();  // the filter has a turn to predict
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = 640;
  v.viewportHeight = 480;
  const PointD w = GeoToWorld(ship.lonDeg(), ship.latDeg());
  v.scalePxPerM = 0.5;
  v.offsetXPx = 320 - 0.5 * w.x;
  v.offsetYPx = 240 + 0.5 * w.y;
  Chart chart(640, 480);
  chart.CopyView(v);

  std::atomic<bool> done{false};
  std::thread input([&] {
    for (int i = 0; i < 300; ++i) ship.Report();
    done = true;
  });
  OwnShipLayer own;
  PreShipLayer predicted;
  int paints = 0;
  int covered = 0;
  while (!done.load() || paints < 3) {
    testdata::ImageCanvas image(640, 480);
    own.Draw(&image.canvas, &chart, &chart);
    predicted.Draw(&image.canvas, &chart, &chart);
    image.Finish();
    covered = testdata::CountCovered(image.image);
    ++paints;
  }
  input.join();
  EXPECT_GT(covered, 0);

  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
  }
  s.showPredictedShips.exchange(0);
  s.predictionCount.exchange(0);
  s.predictionStepS.exchange(0);
  g_curveVector.exchange(0);
  ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar
