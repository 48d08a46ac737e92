// The chart renderer on the real cell US4MD81M (Chesapeake Bay at Annapolis),
// converted once per run into a temporary engine folder: a 1920 x 1080 view
// at 38.95 N 76.45 W rendered cold (empty tile cache) at 1:20 000 and
// 1:100 000, a pan by an eighth of the view whose tiles come from the cache,
// and a zoom step in and out, all at 256-pixel tiles. The renderer runs on the
// benchmark's thread, as the render thread would run it.
//
// The cell is looked for in ../shared/enc/US4MD81M, data/US4MD81M and
// tests/data/US4MD81M of the source folder; without it, or without the
// converter, the benchmarks report why and skip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/engine_state.h"
#include "core/mercator.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/chart_renderer.h"
#include "view/engine.h"
#include "view/render_thread.h"
#include "view/tile_cache.h"

namespace {

using namespace Velmar;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kTile = 256;
constexpr double kLat = 38.95, kLon = -76.45;

namespace fs = std::filesystem;

std::string FindCell() {
  const fs::path source(PELORIN_SOURCE_DIR);
  for (const fs::path& folder : {source / ".." / "shared" / "enc" / "US4MD81M", source / "data" / "US4MD81M",
                                 source / "tests" / "data" / "US4MD81M"}) {
    std::error_code ec;
    if (fs::is_regular_file(folder / "US4MD81M.000", ec)) return (folder / "US4MD81M.000").string();
  }
  return {};
}

// The engine folder with the converted cell, made on first use and removed
// at exit; empty with the reason in `why` when it cannot be made.
struct CellHome {
  fs::path base;
  std::string why;
  CellHome() {
#ifndef PELORIN_ENC_CONVERT
    why = "built without the cell converter (GDAL missing)";
#else
    const std::string cell = FindCell();
    if (cell.empty()) {
      why = "US4MD81M.000 is in none of ../shared/enc, data or tests/data";
      return;
    }
    char pattern[] = "/tmp/pelorin-real-cell-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      why = "no temporary folder";
      return;
    }
    base = pattern;
    const std::string command =
        std::string("\"") + PELORIN_ENC_CONVERT + "\" \"" + cell + "\" --home \"" + base.string() + "\" >/dev/null";
    if (std::system(command.c_str()) != 0) why = "the converter failed: " + command;
#endif
  }
  ~CellHome() {
    std::error_code ec;
    if (!base.empty()) fs::remove_all(base, ec);
  }
  bool ok() const { return why.empty(); }
};

const CellHome& Home() {
  static const CellHome home;
  return home;
}

// The engine on the converted cell with the main chart at the benchmark view;
// the renderer is driven here, not by the render thread.
struct Session {
  explicit Session(double scale) {
    if (!Home().ok()) {
      why = Home().why;
      return;
    }
    setenv("PELORIN_HOME", Home().base.c_str(), 1);
    SetCloudConfigServer("127.0.0.1", 9);
    SetChartPasses(nullptr);
    std::string failure;
    started = EngineStartup("Velmar.Pilot", "", u"", {}, &failure);
    if (!started) {
      why = "the engine did not start: " + failure;
      return;
    }
    SetTileSize(kTile);
    SetMainChartSize(kWidth, kHeight);
    double x = 0, y = 0;
    Mercator::Wgs84().Forward(kLon, kLat, x, y);
    MainChart().CenterOnWorld(x, y);
    SetMainChartScale(scale);
    MainChart().SetActive(true);
  }
  ~Session() {
    if (!started) return;
    MainChart().SetActive(false);
    EngineShutdown();
    SetChartPasses(nullptr);
  }
  bool Settle() {
    ChartRenderer* renderer = MainChart().renderer.get();
    for (int steps = 0; renderer != nullptr && renderer->NeedsRender(); ++steps) {
      if (steps > 1000) return false;
      renderer->Render(missing, tileSurface, cover);
    }
    return renderer != nullptr;
  }
  void RenderCold() {
    g_tileCache->Clear();
    MainChart().renderer->baseComplete.store(false);
    MainChart().dirty.store(true);
    Settle();
  }
  // True once a settled picture drew chart tiles: the engine ticks meanwhile,
  // as the program's loop does, for up to ten seconds.
  bool DrewTiles() {
    for (int i = 0; i < 1000; ++i) {
      EngineTick();
      RenderCold();
      if (g_tileCache->imagesCount() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool started = false;
  std::string why;
  std::vector<TilePosition> missing;
  ImageCanvas tileSurface;
  TileCover cover;
};

bool Ready(benchmark::State& state, Session& s) {
  if (s.why.empty() && !s.DrewTiles()) s.why = "the view drew no chart tile";
  if (s.why.empty()) return true;
  state.SkipWithError(s.why.c_str());
  return false;
}

void BM_RealCellCold(benchmark::State& state) {
  Session s(double(state.range(0)));
  if (!Ready(state, s)) return;
  for (auto _ : state) s.RenderCold();
  state.counters["budget_ms"] = 50;
  state.counters["chart_tiles"] = g_tileCache->imagesCount();
}
BENCHMARK(BM_RealCellCold)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// An eighth of the view across and down, back and forth: after the first
// step both views' tiles are in the cache.
void BM_RealCellPanFromCache(benchmark::State& state) {
  Session s(20000);
  if (!Ready(state, s)) return;
  const double dx = kWidth / 8.0, dy = kHeight / 8.0;
  PanMainChart(dx, dy);
  s.Settle();
  double sign = -1;
  for (auto _ : state) {
    PanMainChart(sign * dx, sign * dy);
    s.Settle();
    sign = -sign;
  }
  state.counters["budget_ms"] = 4;
}
BENCHMARK(BM_RealCellPanFromCache)->Unit(benchmark::kMillisecond);

// One zoom step in, then out again: the picture of each scale is rendered
// through the tile cache.
void BM_RealCellZoomStep(benchmark::State& state) {
  Session s(20000);
  if (!Ready(state, s)) return;
  bool in = true;
  for (auto _ : state) {
    ZoomMainChart(in ? 2.0 : 0.5);
    s.Settle();
    in = !in;
  }
}
BENCHMARK(BM_RealCellZoomStep)->Unit(benchmark::kMillisecond);

}  // namespace
