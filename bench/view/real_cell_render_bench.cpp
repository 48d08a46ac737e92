// The chart renderer on the real cell US4MD81M (Chesapeake Bay at Annapolis),
// converted once per run into a temporary engine folder: a 1920 x 1080 view
// at 38.95 N 76.45 W rendered cold (empty tile cache) at 1:20 000 and
// 1:100 000, a pan by an eighth of the view whose tiles come from the cache,
// and a zoom step in and out, all at 256-pixel tiles. The renderer runs on the
// benchmark's thread, as the render thread would run it.
//
// A dense home: the same cell copied under 50 names, all listed in the
// catalogue and all meeting the view, against the home of the one cell: a
// pan back and forth whose tiles come from the cache, so that a frame is the
// view pass and the coverage outlines of every cell in view.
//
// A district: 320 cells made with the cell writer in six bands (one
// overview cell of 1000 km down to berthing cells of 2 km), of different
// extents, spread over the region around the view, each with its coverage
// area and a few hundred areas and lines to draw (bench/district), in a copy
// of the converted home. At 1:500 000 most of them meet the view and more than 20 are in
// scale: rendered cold (store, outlines and tiles empty, as at a start), a
// pan back and forth with the tiles from the cache, and the same pan with
// every tile drawn again (ground not seen before, the store warm). Argument
// 1 keeps the cells' coverage in the catalogue, as the converter writes it;
// 0 leaves it to the cells, as an older catalogue does.
//
// The cell is looked for in ../shared/enc/US4MD81M, data/US4MD81M and
// tests/data/US4MD81M of the source folder; without it, or without the
// converter, the benchmarks report why and skip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "bench/district/district_cells.h"
#include "chart/cell_outlines.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/mercator.h"
#include "s52/pres_lib_loader.h"
#include "tests/support/temp_folder.h"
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
    std::string pattern = testdata::TemporaryBase() + "/pelorin-real-cell-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      why = "no temporary folder";
      return;
    }
    base = pattern;
    const std::string command =
        std::string("\"") + PELORIN_ENC_CONVERT + "\" \"" + cell + "\" --home \"" + base.string() + "\" >/dev/null";
    if (std::system(command.c_str()) != 0) why = "the converter failed: " + command;
#endif
  }
  ~CellHome() { testdata::RemoveTemporary(base.string()); }
  bool ok() const { return why.empty(); }
};

const CellHome& Home() {
  static const CellHome home;
  return home;
}

// A copy of the converted home in a new temporary folder named after
// `prefix`; empty with the reason in `why` when it cannot be made.
fs::path CopyOfTheHome(const char* prefix, std::string& why) {
  if (!Home().ok()) {
    why = Home().why;
    return {};
  }
  std::string pattern = testdata::TemporaryBase() + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    why = "no temporary folder";
    return {};
  }
  std::error_code ec;
  fs::copy(Home().base, pattern, fs::copy_options::recursive, ec);
  if (ec) why = "the converted home cannot be copied: " + ec.message();
  return pattern;
}

// A copy of the converted home whose data folder lists the cell under
// `count` names of its own (the one cell's entry with another name), all of
// them present; empty with the reason in `why` when it cannot be made.
struct DenseHome {
  fs::path base;
  fs::path data;
  std::string why;
  explicit DenseHome(int count) {
    base = CopyOfTheHome("pelorin-dense-home", why);
    if (!why.empty()) return;
    data = base / "Velmar.Pilot" / "data";
    ChartCatalog catalog;
    catalog.SetDataFolder(data.string() + "/");
    const CellEntry* cell = nullptr;
    if (!catalog.LoadCatalog(&why) || (cell = catalog.Find("US4MD81M")) == nullptr) {
      why = "the converted home does not load: " + why;
      return;
    }
    std::error_code ec;
    std::vector<CellEntry> entries;
    for (int i = 0; i < count && why.empty(); ++i) {
      CellEntry entry = *cell;
      entry.name = "US4MD8" + std::string(1, char('A' + i / 26)) + char('A' + i % 26);
      fs::copy_file(data / "US4MD81M.vec", data / (entry.name + ".vec"), ec);
      if (ec) why = "the cell cannot be copied: " + ec.message();
      entries.push_back(entry);
    }
    std::vector<uint8_t> bytes;
    if (why.empty() && (!ChartIndexWriter::BuildCatalog(catalog.ellipsoidKind(), entries, bytes, why) ||
                        !ChartIndexWriter::WriteFile((data / "cells.cat").string(), bytes, why))) {
      why = "the catalogue cannot be written: " + why;
    }
  }
  ~DenseHome() {
    std::error_code ec;
    if (!base.empty()) fs::remove_all(base, ec);
  }
};

const DenseHome& Dense() {
  static const DenseHome home(50);
  return home;
}

// A copy of the converted home whose data folder holds the district's cells
// in place of the real cell; empty with the reason in `why` when it cannot
// be made.
struct DistrictHome {
  fs::path base;
  fs::path data;
  std::string why;
  std::vector<CellEntry> entries;

  DistrictHome() {
    base = CopyOfTheHome("pelorin-district", why);
    if (!why.empty()) return;
    data = base / "Velmar.Pilot" / "data";
    std::error_code ec;
    fs::remove(data / "US4MD81M.vec", ec);
    const std::string programFolder = g_programFolder;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    InitPresentationLibrary();
    if (LoadedPresLib() == nullptr) why = "the presentation library does not load";
    if (why.empty()) WriteCells();
    ShutdownPresentationLibrary();
    std::string failure;
    if (why.empty() && !WriteCatalog(true, failure)) why = "the district's catalogue cannot be written: " + failure;
    g_programFolder = programFolder;
  }
  ~DistrictHome() {
    std::error_code ec;
    if (!base.empty()) fs::remove_all(base, ec);
  }

  void WriteCells() {
    const PresLib* lib = LoadedPresLib();
    for (CellEntry& entry : District::Entries()) {
      std::vector<uint8_t> bytes;
      const std::string path = (data / (entry.name + ".vec")).string();
      if (!District::BuildCell(entry, lib, bytes, why) || !ChartIndexWriter::WriteFile(path, bytes, why)) return;
      // The coverage as the converter keeps it.
      VECFile cell;
      auto outline = std::make_shared<CellOutline>();
      if (!cell.Open(path, nullptr, &why) || !ReadCellOutline(cell, *outline, nullptr)) {
        why = "the district's cell " + entry.name + " does not read back: " + why;
        return;
      }
      entry.coverage = outline;
      entries.push_back(entry);
    }
  }

  // Writes the district's catalogue, with or without the cells' coverage.
  bool WriteCatalog(bool coverage, std::string& failure) const {
    std::vector<CellEntry> listed = entries;
    if (!coverage) {
      for (CellEntry& e : listed) e.coverage.reset();
    }
    std::vector<uint8_t> bytes;
    return ChartIndexWriter::BuildCatalog(0, listed, bytes, failure) &&
           ChartIndexWriter::WriteFile((data / "cells.cat").string(), bytes, failure);
  }
};

const DistrictHome& District() {
  static const DistrictHome home;
  return home;
}

// Every file of the dense home's data folder is present: its copies are not
// in the home's stored storage-space list.
class PresentFiles : public ChartFileSource {
 public:
  explicit PresentFiles(std::string folder) : folder_(std::move(folder)) {}
  bool IsFileAvailable(std::string_view name) const override { return FileExists(folder_ + std::string(name)); }
  bool Download(std::string_view, int32_t) override { return false; }
  int32_t State() const override { return 2; }
  bool ListsAnyFile() const override { return true; }
  bool RefreshingList() const override { return false; }
  bool HasDownloads(int32_t) override { return false; }
  void WithdrawQueuedDownloads(int32_t) override {}

 private:
  std::string folder_;
};

// The engine on the converted cell with the main chart at the benchmark view;
// the renderer is driven here, not by the render thread. With cells above 1,
// on the dense home; with kDistrict, on the district.
constexpr int kDistrict = -1;

struct Session {
  explicit Session(double scale, int cells = 1) {
    if (!Home().ok()) {
      why = Home().why;
      return;
    }
    fs::path base = Home().base;
    if (cells == kDistrict) {
      if (!District().why.empty()) {
        why = District().why;
        return;
      }
      base = District().base;
      files = std::make_unique<PresentFiles>(District().data.string() + "/");
    } else if (cells > 1) {
      if (!Dense().why.empty()) {
        why = Dense().why;
        return;
      }
      base = Dense().base;
      files = std::make_unique<PresentFiles>(Dense().data.string() + "/");
    }
    setenv("PELORIN_HOME", base.c_str(), 1);
    SetCloudConfigServer("127.0.0.1", 9);
    SetChartPasses(nullptr);
    std::string failure;
    started = EngineStartup("Velmar.Pilot", "", u"", {}, &failure);
    if (!started) {
      why = "the engine did not start: " + failure;
      return;
    }
    if (files) SetChartFileSource(files.get());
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
    if (files) SetChartFileSource(nullptr);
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
  std::unique_ptr<PresentFiles> files;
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
void PanBackAndForthFromCache(benchmark::State& state, Session& s) {
  const double dx = kWidth / 8.0, dy = kHeight / 8.0;
  PanMainChart(dx, dy);
  s.Settle();
  double sign = -1;
  for (auto _ : state) {
    PanMainChart(sign * dx, sign * dy);
    s.Settle();
    sign = -sign;
  }
}

void BM_RealCellPanFromCache(benchmark::State& state) {
  Session s(20000);
  if (!Ready(state, s)) return;
  PanBackAndForthFromCache(state, s);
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

// A frame on the dense home (argument 50: the cell under 50 names, all in
// view) against the home of the one cell (1): an eighth of the view across
// and down, back and forth, the tiles from the cache, so that each frame is
// the view pass and the coverage outlines of every cell in view.
void BM_DenseHomeFrame(benchmark::State& state) {
  Session s(20000, int(state.range(0)));
  if (!Ready(state, s)) return;
  PanBackAndForthFromCache(state, s);
  state.counters["cells"] = double(ChartCatalog::Instance().cells().size());
}
BENCHMARK(BM_DenseHomeFrame)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// The district at 1:500 000 (see the top of the file); argument 1 with the
// cells' coverage in the catalogue, 0 without.
bool DistrictReady(benchmark::State& state, Session& s) {
  std::string failure;
  if (s.why.empty() && !District().WriteCatalog(state.range(0) != 0, failure)) s.why = failure;
  if (s.why.empty() && !ChartCatalog::Instance().LoadCatalog(&failure))
    s.why = "the district does not load: " + failure;
  return Ready(state, s);
}

void DistrictCounters(benchmark::State& state) {
  ChartCatalog& catalog = ChartCatalog::Instance();
  state.counters["cells"] = double(catalog.cells().size());
  std::vector<const CellEntry*> inScale;
  catalog.SelectCellsForView(DisplayScale(), MainChart().Snapshot(), inScale);
  state.counters["in_scale"] = double(inScale.size());
  std::vector<const CellEntry*> met;
  catalog.CollectCells(nullptr, catalog.ViewBox(MainChart().Snapshot()), met);
  state.counters["in_view"] = double(met.size());
  state.counters["cell_opens"] = double(catalog.VecCellOpens());
}

// As at a start: the catalogue read again (store and outlines empty) and no
// tile in the cache, then rendered until the picture is whole.
void BM_DistrictCold(benchmark::State& state) {
  Session s(500000, kDistrict);
  if (!DistrictReady(state, s)) return;
  for (auto _ : state) {
    ChartCatalog::Instance().LoadCatalog();
    s.RenderCold();
  }
  DistrictCounters(state);
}
BENCHMARK(BM_DistrictCold)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An eighth of the view back and forth, the tiles from the cache.
void BM_DistrictPanFromCache(benchmark::State& state) {
  Session s(500000, kDistrict);
  if (!DistrictReady(state, s)) return;
  PanBackAndForthFromCache(state, s);
  DistrictCounters(state);
}
BENCHMARK(BM_DistrictPanFromCache)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same pan with every tile drawn again, as on ground not seen before,
// the store and the outlines warm.
void BM_DistrictPanNewGround(benchmark::State& state) {
  Session s(500000, kDistrict);
  if (!DistrictReady(state, s)) return;
  const double dx = kWidth / 8.0, dy = kHeight / 8.0;
  double sign = 1;
  for (auto _ : state) {
    g_tileCache->Clear();
    PanMainChart(sign * dx, sign * dy);
    s.Settle();
    sign = -sign;
  }
  DistrictCounters(state);
}
BENCHMARK(BM_DistrictPanNewGround)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
