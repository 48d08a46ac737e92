// The docking distances over the real cell US4MD81M: building the berth data
// of the whole cell, and one docking pass of the own ship by the Annapolis
// piers (select, measure, draw on a 1920 x 1080 picture) against the 16 ms
// of a frame, with the berths selected again in every pass and, as in most
// passes, kept.
//
// PELORIN_BENCH_CELL_DATA names the data folder of a converted cell
// ("cells.cat" and "US4MD81M.vec"), e.g. what
//   enc_convert tests/data/US4MD81M/US4MD81M.000 --home HOME
// writes to HOME/Velmar.Pilot/data.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/vec_file.h"
#include "core/engine_state.h"
#include "core/mercator.h"
#include "layers/berth_cache.h"
#include "layers/docking_state.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

// Every file of the data folder is there.
class LocalFiles : public ChartFileSource {
 public:
  bool IsFileAvailable(std::string_view) const override { return true; }
  bool Download(std::string_view, int32_t) override { return false; }
  int32_t State() const override { return 2; }
  bool ListsAnyFile() const override { return true; }
  bool RefreshingList() const override { return false; }
  bool HasDownloads(int32_t) override { return false; }
  void WithdrawQueuedDownloads(int32_t) override {}
};

std::string CellData() {
  const char* folder = std::getenv("PELORIN_BENCH_CELL_DATA");
  return folder ? std::string(folder) + "/" : std::string();
}

void BM_BuildBerthDataOfTheRealCell(benchmark::State& state) {
  const std::string data = CellData();
  VECFile cell;
  if (data.empty() || !cell.Open(data + "US4MD81M.vec", nullptr)) {
    state.SkipWithError("set PELORIN_BENCH_CELL_DATA to a folder holding US4MD81M.vec");
    return;
  }
  size_t points = 0;
  for (auto _ : state) {
    const auto set = BuildBerthData(cell);
    points = set->points.size();
    benchmark::DoNotOptimize(set->partSizes.data());
  }
  state.counters["points"] = double(points);
}
BENCHMARK(BM_BuildBerthDataOfTheRealCell)->Unit(benchmark::kMillisecond);

struct PassRig {
  bool Start() {
    if (CellData().empty()) return false;
    SetChartFileSource(&files);
    ChartCatalog::Instance().Clear();
    ChartCatalog::Instance().SetDataFolder(CellData());
    if (!ChartCatalog::Instance().LoadCatalog()) return false;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    InitPresentationLibrary();
    if (!PresentationLibraryLoaded() || !picture.Create(1920, 1080) || !canvas.BeginImage(picture)) return false;
    canvas.BeginDraw();
    if (!PrepareSymbolPainter(painter)) return false;
    painter.Begin(&canvas);
    labels.Bind(&canvas);
    view.snapToWebMapZoom = false;
    view.viewportWidth = 1920;
    view.viewportHeight = 1080;
    Mercator::Wgs84().Forward(kLon, kLat, xM, yM);
    view.scalePxPerM = 2;
    view.offsetXPx = 960 - 2 * xM;
    view.offsetYPx = 540 + 2 * yM;
    PrepareBerthData(FindChartCellAt(xM, yM));
    return true;
  }
  ~PassRig() {
    painter.End();
    canvas.EndDraw();
    g_berthCache.Clear();
    ChartCatalog::Instance().Clear();
    SetChartFileSource(nullptr);
  }
  // One pass as the own-ship layer runs it.
  void Pass() {
    state.SelectBerths(kLon, kLat, xM, yM, 0);
    state.speedMmPerS = 772;
    state.courseDeg = 225;
    state.corners = ShipOutlineToMap(kLon, kLat, 40, 10, 5, 30, 225);
    state.Measure();
    if (!state.results.empty()) state.Draw(view, painter, labels);
  }

  static constexpr double kLon = -76.48307, kLat = 38.97498;
  LocalFiles files;
  Image picture;
  Canvas canvas;
  S52Painter painter;
  LabelPainter labels;
  ChartViewParams view;
  DockingState state;
  double xM = 0, yM = 0;
};

void DockingPass(benchmark::State& state, bool reselect) {
  PassRig rig;
  if (!rig.Start()) {
    state.SkipWithError("set PELORIN_BENCH_CELL_DATA to a data folder holding cells.cat and US4MD81M.vec");
    return;
  }
  for (auto _ : state) {
    if (reselect) rig.state.cell = nullptr;
    rig.Pass();
  }
  state.counters["results"] = double(rig.state.results.size());
  state.counters["segments"] = double(rig.state.segments.size() / 4);
  state.counters["frame_ms"] = 16;
}

void BM_DockingPassKeepingBerths(benchmark::State& state) { DockingPass(state, false); }
void BM_DockingPassReselecting(benchmark::State& state) { DockingPass(state, true); }
BENCHMARK(BM_DockingPassKeepingBerths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DockingPassReselecting)->Unit(benchmark::kMicrosecond);

}  // namespace
