// The AIS ship layer on a 1920 x 1080 opaque picture with the program's
// presentation library: 10 000 targets with hulls, tracks, vectors and labels at 1:20 000,
// and 10 000 compact records as overview dots at 1:3 000 000, each pass
// against the 16 ms of a frame (counter frame_share: the mean pass time over
// 16 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "layers/layer_conventions.h"
#include "bench/layers/overlay_frame.h"
#include "layers/overlay_sink.h"
#include "layers/ship_layer.h"
#include "nav/target_registry.h"
#include "nav/track.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kTargets = 10000;
constexpr int64_t kNow = 1700000000;

bool LoadProgramLibrary() {
  if (PresentationLibraryLoaded()) return true;
  const std::string programFolder = g_programFolder;
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  g_programFolder = programFolder;
  return PresentationLibraryLoaded();
}

// A view of the whole picture at a scale denominator (0.2 mm a pixel) whose
// top-left corner is world (0, height in metres).
ChartViewParams FrameView(double scale) {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  v.scalePxPerM = 5000 / scale;
  v.offsetXPx = 0;
  v.offsetYPx = kHeight;
  return v;
}

// kTargets ships on a 100 x 100 grid over the picture at the scale, under
// way, with hulls, four-point tracks and names.
void FillRegistry(TargetRegistry& registry, double scale) {
  registry.Clear();
  const double mPerPx = scale / 5000;
  MutexLock lock(registry.mutex);
  for (int i = 0; i < kTargets; ++i) {
    const double x = (10 + (i % 100) * 19.0) * mPerPx, y = (10 + (i / 100) * 10.6) * mPerPx;
    const PointD geo = WorldToGeo(PointD(x, y));
    Target& t = *registry.GetOrCreate(uint32_t(100000 + i));
    t.lon = int32_t(geo.x * 1e6);
    t.lat = int32_t(geo.y * 1e6);
    t.x = x;
    t.y = y;
    t.time = kNow - i % 600;
    t.sog = uint16_t(2000 + i % 3000);
    t.cog = uint16_t((i * 37) % 36000);
    t.heading = t.cog;
    t.rot = int16_t(i % 3 * 100 - 100);
    t.length = 600;
    t.width = 120;
    t.left = 60;
    t.trail = 300;
    std::snprintf(t.name, sizeof t.name, "VESSEL %d", i);
    t.track = std::make_unique<Track>();
    for (int k = 4; k > 0; --k) t.track->Append(t.time - k * 10, x - k * 20, y - k * 10);
    CompactTarget& c = *registry.GetOrCreateCompact(t.mmsi);
    c.x = x;
    c.y = y;
  }
}

struct Frame : bench::OverlayFrame {
  GeometryI clipped;
  PolygonClipper clipper{clipped};
};

void RunPasses(benchmark::State& state, double scale) {
  Frame f;
  if (!LoadProgramLibrary() || !f.Open()) {
    state.SkipWithError("no presentation library");
    return;
  }
  // The targets go over the chart picture, which is opaque.
  f.canvas.Clear(Color(201, 185, 122, 255));
  TargetRegistry registry;
  FillRegistry(registry, scale);
  const ChartViewParams view = FrameView(scale);
  ShipPass pass;
  pass.view = &view;
  pass.sink = f.sink.get();
  pass.clipper = &f.clipper;
  pass.colours =
      ShipPaletteColours(0, TokenColour(f.painter.colorTable, "DNGHL"), TokenColour(f.painter.colorTable, "SYTRK"));
  pass.nowS = kNow;
  pass.scaleDenominator = scale;
  // Label texts kept from pass to pass, as the layer keeps them.
  ShipLabelCache labelCache;
  pass.labelCache = &labelCache;
  ShipPassResult result;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawShips(registry, pass, result);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["frame_share"] = seconds / static_cast<double>(state.iterations()) / 0.016;
  state.counters["labels"] = static_cast<double>(result.labelsDrawn);
}

void BM_TenThousandTargetsWithLabels(benchmark::State& state) { RunPasses(state, 20000); }
BENCHMARK(BM_TenThousandTargetsWithLabels)->Unit(benchmark::kMillisecond);

void BM_TenThousandOverviewDots(benchmark::State& state) { RunPasses(state, 3000000); }
BENCHMARK(BM_TenThousandOverviewDots)->Unit(benchmark::kMillisecond);

}  // namespace
