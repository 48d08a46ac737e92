// The AIS ship, aid and CPA drawing on a render thread while one thread
// updates a thousand targets (moving them, growing and dropping tracks,
// removing and adding some) and another sets CPA requests and reads the
// values back, as the sentence input and the ship card do.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/chart_view_params.h"
#include "layers/aton_layer.h"
#include "layers/cpa_layer.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "layers/ship_layer.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "nav/track.h"
#include "tests/layers/overlay_fixture.h"
#include "view/render_thread.h"

namespace Velmar {
namespace {

constexpr int kTargets = 1000;

class ShipLayerThreadsTest : public ::testing::Test {
 protected:
  // g_ownShip is global, so TearDown has to reset it, or later tests in the same process would
  // inherit this position and speed.
  void SetUp() override {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.lat = 10000;
    g_ownShip.record.lon = 10000;
    const PointD w = GeoToWorld(0.01, 0.01);
    g_ownShip.record.x = w.x;
    g_ownShip.record.y = w.y;
    g_ownShip.record.sog = 3000;
    g_ownShip.state.store(OwnShip::kFromAis);
  }
  void TearDown() override {
    registry_.Clear();
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.Reset();
    g_ownShip.state.store(OwnShip::kNoData);
  }

  // Places target i of a round, as a position report does.
  void Update(int i, int round) {
    // The targets form a grid of 40 columns by 25 rows about 11 m apart, and each round shifts it
    // about 1 m east.
    const double lon = 0.01 + 0.0001 * (i % 40) + 0.00001 * round, lat = 0.01 + 0.0001 * (i / 40);
    const PointD w = GeoToWorld(lon, lat);
    // Held for one target at a time, so another thread can take the registry between two updates
    // of the same round.
    MutexLock lock(registry_.mutex);
    const uint32_t mmsi = 1000 + uint32_t(i);
    // Rounds 3, 10 and 17 drop every fiftieth target and the next round makes it anew. Round 9
    // picks MMSI 1000 and round 10 removes it, so the picked ship itself disappears while drawing
    // goes on.
    if (round % 7 == 3 && i % 50 == 0) {
      registry_.RemoveTarget(mmsi);
      return;
    }
    Target& t = *registry_.GetOrCreate(mmsi);
    t.lon = int32_t(lon * 1e6);
    t.lat = int32_t(lat * 1e6);
    t.x = w.x;
    t.y = w.y;
    t.sog = uint16_t(1000 + i);
    t.cog = uint16_t((i * 100 + round) % 36000);
    t.heading = t.cog;
    t.length = 1500;
    t.width = 250;
    t.time = 1700000000 + round;
    std::snprintf(t.name, sizeof t.name, "SHIP %d", i);
    // A target just made has no track yet. Replacing the track every fifth round frees the old
    // one, which is done under the lock because the renderer can reach it through the registry.
    if (t.track == nullptr || round % 5 == 0) t.track = std::make_unique<Track>();
    t.track->Append(t.time, w.x, w.y);
    CompactTarget& c = *registry_.GetOrCreateCompact(mmsi);
    c.x = w.x;
    c.y = w.y;
    if (i == 0) registry_.pickedMmsi = mmsi + uint32_t(round % 3);
    if (i % 100 == 0) {
      AtoNRecord& a = *registry_.GetOrCreateAtoN(mmsi);
      a.x = w.x;
      a.y = w.y;
      a.name = round % 2 ? "BUOY" : "";
    }
  }

  TargetRegistry registry_;
  CPALyr cpa_;
};

TEST_F(ShipLayerThreadsTest, DrawingRunsWhileTargetsAndRequestsChange) {
  for (int i = 0; i < kTargets; ++i) Update(i, 0);
  // A stop request left set would end the renderer's loop at once, so it is cleared before the
  // thread starts.
  RenderThread::ClearStop();
  RenderThread::SetThreaded(true);
  std::atomic<int> steps{0};
  std::thread renderer([this, &steps] {
    OverlayRecorder sink;
    GeometryI clipped;
    PolygonClipper clipper(clipped);
    int n = 0;
    while (!RenderThread::StopRequested()) {
      RenderThread::HonourPause();
      RenderThread::ClearAbort();
      // Cycles through full symbols, triangles and dots, so each way of drawing meets changing
      // targets.
      const double scale = n % 3 == 0 ? 20000 : n % 3 == 1 ? 800000 : 3000000;
      ChartViewParams view = testdata::OverlayTestView(scale / 5000);
      const PointD c = GeoToWorld(0.012, 0.012);
      view.offsetXPx = 500 - c.x / (scale / 5000);
      view.offsetYPx = 500 + c.y / (scale / 5000);
      ShipPass pass;
      pass.view = &view;
      pass.sink = &sink;
      pass.clipper = &clipper;
      pass.nowS = 1700000100;
      pass.scaleDenominator = scale;
      pass.aborted = [] { return IsRenderAborted(); };
      ShipPassResult result;
      DrawShips(registry_, pass, result);
      AtoNPass aton;
      aton.view = &view;
      aton.sink = &sink;
      aton.scaleDenominator = scale;
      DrawAtoNs(registry_, aton);
      cpa_.DrawRequests(registry_, sink, view, LayerMetrics{});
      sink.calls.clear();
      ++steps;
      ++n;
    }
  });
  std::thread card([this] {
    double cpa = 0, tcpa = 0, bcr = 0, bct = 0;
    for (int round = 0; round < 2000; ++round) {
      const uint32_t mmsi = 1000 + uint32_t(round % 60);
      // Requests cover MMSIs 1000 to 1059. Round 0 removes 1001 before it was ever requested and
      // round 1 reads 1007 six rounds before its request, so missing entries are met too.
      cpa_.SetRequest(mmsi, CpaRequest{mmsi, Color(255, 0, 0), Color(0, 0, 255), 1, uint8_t(round % 2)});
      cpa_.GetCpa(1000 + uint32_t((round * 7) % 60), &cpa, &tcpa, &bcr, &bct);
      if (round % 3 == 0) cpa_.SetRequestFlags(mmsi, 0, 0);
      if (round % 5 == 0) cpa_.RemoveRequest(mmsi + 1);
    }
  });
  for (int round = 1; round < 20; ++round) {
    for (int i = 0; i < kTargets; ++i) Update(i, round);
  }
  card.join();
  while (steps.load() < 6) std::this_thread::yield();
  // The stop comes only after six frames, each scale twice. The renderer must be joined before the
  // test ends, since it uses the fixture's registry_ and cpa_.
  RenderThread::RequestStop();
  renderer.join();
  RenderThread::SetThreaded(false);
  RenderThread::ClearStop();
  RenderThread::ClearAbort();
  EXPECT_GE(steps.load(), 6);
}

}  // namespace
}  // namespace Velmar
