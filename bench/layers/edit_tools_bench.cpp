// The editing and measuring layers on a 1920 x 1080 picture with the
// program's presentation library: a 1 000-vertex route being extended (rubber
// band, handles, leg label), and 50 EBLs with their labels plus 50 range-ring
// sets of 3 rings under the hover aids, each pass against the 16 ms of a
// frame (counter frame_share: the mean pass time over 16 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "layers/ebl_layer.h"
#include "layers/edit_object.h"
#include "layers/edit_object_layer.h"
#include "layers/layer_conventions.h"
#include "bench/layers/overlay_frame.h"
#include "layers/overlay_sink.h"
#include "layers/range_ring_layer.h"
#include "nav/ebl_store.h"
#include "nav/range_ring_store.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kMetresPerPixel = 2;

bool LoadProgramLibrary() {
  if (PresentationLibraryLoaded()) return true;
  const std::string programFolder = g_programFolder;
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  g_programFolder = programFolder;
  return PresentationLibraryLoaded();
}

// A view of 2 m a pixel with world (0, 0) at the bottom left.
ChartViewParams FrameView() {
  ChartViewParams v;
  v.snapToWebMapZoom = false;
  v.viewportWidth = kWidth;
  v.viewportHeight = kHeight;
  v.scalePxPerM = 1 / kMetresPerPixel;
  v.offsetXPx = 0;
  v.offsetYPx = kHeight;
  return v;
}

PointD World(double px, double py) { return PointD(px * kMetresPerPixel, (kHeight - py) * kMetresPerPixel); }

struct Frame : bench::OverlayFrame {
  ChartViewParams view = FrameView();
  bool Open() { return OverlayFrame::Open(false); }
};

void BM_EditRouteOf1000Vertices(benchmark::State& state) {
  Frame f;
  if (!LoadProgramLibrary() || !f.Open()) {
    state.SkipWithError("no presentation library");
    return;
  }
  PPU::EditObject edit;
  edit.enabled = true;
  edit.kind = PPU::kEditKindLine;
  edit.mode = PPU::kEditModeAppend;
  for (int i = 0; i < 1000; ++i)
    edit.points.push_back(World(40 + (i % 100) * 18.5, 60 + (i / 100) * 95 + (i % 2) * 30));
  edit.selectedIndices = {10, 500};
  PPU::CObjLyr layer;
  PPU::EditPass pass;
  pass.view = &f.view;
  pass.metrics = CurrentLayerMetrics();
  pass.colours = f.painter.colorTable;
  pass.sink = f.sink.get();
  pass.pointer = PointF{1500, 900};
  pass.edit = &edit;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    layer.DrawPass(pass);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bench::ReportFrameShare(state, seconds);
}
BENCHMARK(BM_EditRouteOf1000Vertices)->Unit(benchmark::kMillisecond);

// 50 EBLs and 50 sets of 3 rings 0.1 nm apart over the frame, all sets
// under the hover aids (the pointer in the middle).
struct Tools {
  std::vector<std::unique_ptr<EBL>> lines;
  FRMs store{"/nonexistent/"};
  std::vector<std::unique_ptr<FRM>> sets;
  EblPass eblPass;
  RingPass ringPass;

  explicit Tools(Frame& f) {
    for (int i = 0; i < 50; ++i) {
      auto line = std::make_unique<EBL>();
      line->id = i + 1;
      const PointD o = World(50 + (i % 10) * 180, 80 + (i / 10) * 200);
      const PointD e = World(150 + (i % 10) * 180, 20 + (i / 10) * 200);
      line->origin = IntPoint{int32_t(o.x * 100), int32_t(o.y * 100)};
      line->end = IntPoint{int32_t(e.x * 100), int32_t(e.y * 100)};
      lines.push_back(std::move(line));
      auto set = std::make_unique<FRM>(store, 0.1f, 3);
      set->id = i + 1;
      const PointD c = World(100 + (i % 10) * 180, 120 + (i / 10) * 200);
      set->centre = IntPoint{int32_t(c.x * 100), int32_t(c.y * 100)};
      sets.push_back(std::move(set));
    }
    eblPass.view = &f.view;
    eblPass.metrics = CurrentLayerMetrics();
    eblPass.colours = f.painter.colorTable;
    eblPass.sink = f.sink.get();
    eblPass.lines = &lines;
    ringPass.view = &f.view;
    ringPass.metrics = eblPass.metrics;
    ringPass.sink = f.sink.get();
    ringPass.sets = &sets;
    ringPass.flags.ringsSelected = ringPass.flags.pointerOverRing = true;
    ringPass.pointer = PointF{960, 540};
  }
};

// which: 0 both layers, 1 the EBLs alone, 2 the rings alone, 3 the rings
// without the hover aids.
void RunTools(benchmark::State& state, int which) {
  Frame f;
  if (!LoadProgramLibrary() || !f.Open()) {
    state.SkipWithError("no presentation library");
    return;
  }
  Tools tools(f);
  if (which == 3) tools.ringPass.flags.pointerOverRing = false;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (which != 2) EBLLyer::DrawPass(tools.eblPass);
    if (which != 1) FRMLyer::DrawPass(tools.ringPass);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bench::ReportFrameShare(state, seconds);
}

void BM_FiftyEblsAndFiftyRingSetsUnderHoverAids(benchmark::State& state) { RunTools(state, 0); }
BENCHMARK(BM_FiftyEblsAndFiftyRingSetsUnderHoverAids)->Unit(benchmark::kMillisecond);
void BM_FiftyEbls(benchmark::State& state) { RunTools(state, 1); }
BENCHMARK(BM_FiftyEbls)->Unit(benchmark::kMillisecond);
void BM_FiftyRingSetsUnderHoverAids(benchmark::State& state) { RunTools(state, 2); }
BENCHMARK(BM_FiftyRingSetsUnderHoverAids)->Unit(benchmark::kMillisecond);
void BM_FiftyRingSets(benchmark::State& state) { RunTools(state, 3); }
BENCHMARK(BM_FiftyRingSets)->Unit(benchmark::kMillisecond);

}  // namespace
