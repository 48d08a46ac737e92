// One paint of the own-ship, predicted-ship and ruler layers on a 1920 x 1080
// picture with the program's presentation library, against the 16 ms of a
// frame (counter frame_share): a 180 m own ship turning at 10 degrees a minute
// with a 720-s curved vector and its time marks, a 600-point past track, the
// range ring and beam line, 20 predicted hulls along the turn, and a ruler of
// 129 points.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "layers/layer_conventions.h"
#include "layers/own_ship_layer.h"
#include "layers/pre_ship_layer.h"
#include "layers/ruler_layer.h"
#include "layers/ship_display_settings.h"
#include "layers/ship_drawing.h"
#include "nav/own_ship.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/turning_own_ship.h"
#include "view/chart.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kFrameMs = 16.0;

bool LoadLibrary() {
  if (PresentationLibraryLoaded()) return true;
  const std::string programFolder = g_programFolder;
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  g_programFolder = programFolder;
  return PresentationLibraryLoaded();
}

// The display settings of a busy own ship: every line and mark on.
void ShowEverything() {
  ShipDisplaySettings& s = g_shipDisplaySettings;
  s.ownHeadLine.exchange(1);
  s.ownVecLine.exchange(1);
  s.ownVectorPeriodS.exchange(720);
  s.ownPastTrack.exchange(1);
  s.beamLine.exchange(1);
  s.vectorMarks.exchange(1);
  s.showRangeRing.exchange(1);
  s.rangeRingTenthsNm.exchange(5);
  s.showPredictedShips.exchange(1);
  s.predictionStepS.exchange(30);
  s.predictionCount.exchange(20);
  g_curveVector.exchange(1);
}

void BM_OwnShipPredictedShipsAndRuler(benchmark::State& state) {
  if (!LoadLibrary()) {
    state.SkipWithError("no presentation library");
    return;
  }
  ScopedManualClock clock(1000000, 1796990400000);
  test::TurningOwnShip ship(clock.clock(), -76.48, 38.97, 0, 5, 10);
  for (int i = 0; i < 600; ++i) ship.Report();
  ShowEverything();

  // 1:10 000 at 0.2 mm a pixel, the ship in the middle.
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  const PointD w = GeoToWorld(ship.lonDeg(), ship.latDeg());
  v.scalePxPerM = 0.5;
  v.offsetXPx = kWidth / 2 - 0.5 * w.x;
  v.offsetYPx = kHeight / 2 + 0.5 * w.y;
  Chart chart(kWidth, kHeight);
  chart.CopyView(v);
  g_ruler.Clear();
  for (int i = 0; i < int(Ruler::kMaxPoints); ++i) {
    g_ruler.AddPointInView(v, 20 + (i * 97) % 1880, 20 + (i * 61) % 1040);
  }

  Image image;
  Canvas canvas;
  if (!image.Create(kWidth, kHeight) || !canvas.BeginImage(image)) {
    state.SkipWithError("no picture");
    return;
  }
  OwnShipLayer own;
  PreShipLayer predicted;
  RulerLayer ruler;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    canvas.BeginDraw();
    own.Draw(&canvas, &chart, &chart);
    predicted.Draw(&canvas, &chart, &chart);
    ruler.Draw(&canvas, &chart, &chart);
    canvas.EndDraw();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["frame_share"] = benchmark::Counter(totalMs / kFrameMs, benchmark::Counter::kAvgIterations);
  {
    MutexLock lock(g_ownShip.mutex);
    const Track* track = g_ownShip.record.track.get();
    state.counters["track_points"] = track ? double(track->size()) : 0;
    state.counters["turn_deg_per_min"] = g_ownShip.filter.rateOfTurnDegPerMin();
    g_ownShip.Reset();
  }
  g_ruler.Clear();
  g_shipDisplaySettings.showPredictedShips.exchange(0);
  g_curveVector.exchange(0);
}
BENCHMARK(BM_OwnShipPredictedShipsAndRuler)->Unit(benchmark::kMillisecond);

}  // namespace
