// Cell selection over a catalogue of 5 000 cells in six usage bands
// (selections per second at three view scales), a hit in the cell store
// (opens per second of a cell already open), and the engine step's look at
// the catalogued cells' files for one replaced (files looked at per second).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chart/cell_downloads.h"
#include "chart/cell_writer.h"
#include "chart/chart_catalog.h"
#include "chart/chart_file_source.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/file_util.h"
#include "core/reader.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

constexpr double kRegionM = 2000000;  // the cells lie in a 2000 km square

// One usage band of the made-up catalogue: how many cells it has, the side of each square cell and
// the scale denominator they share.
struct Band {
  uint8_t band;
  int count;
  double sideM;
  uint32_t scale;
};
// The counts add up to 5 000. Large cells overlap while small ones are sparse: ten cells of 800 km
// have 1.6 times the region's area, 3 000 cells of 8 km about 5 percent of it.
constexpr Band kBands[] = {{1, 10, 800000, 3500000}, {2, 50, 300000, 700000}, {3, 300, 80000, 180000},
                           {4, 1000, 25000, 45000},  {5, 3000, 8000, 12000},  {6, 640, 3000, 4000}};

// Builds the catalogue once, on the first call, by writing the index into memory and loading it
// back, so no file is needed. Both the selection and the file-look benchmarks use this instance.
const ChartCatalog& BigCatalog() {
  static ChartCatalog catalog;
  static const bool loaded = [] {
    std::mt19937 rng(11);
    std::vector<CellEntry> cells;
    for (const Band& b : kBands) {
      // The corner's range is shortened by the cell's side so that the whole box stays in the
      // region: for band 1 it ends at 2 000 000 - 800 000 = 1 200 000.
      std::uniform_real_distribution<double> at(0, kRegionM - b.sideM);
      for (int i = 0; i < b.count; ++i) {
        CellEntry e;
        // Band and number together make the name unique. The file-look benchmark also uses it as a
        // file name.
        e.name = "B" + std::to_string(b.band) + "_" + std::to_string(i);
        e.usageBand = b.band;
        const double x = at(rng), y = at(rng);
        e.boxM = RectD(x, y, x + b.sideM, y + b.sideM);
        e.compilationScale = b.scale;
        cells.push_back(e);
      }
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ChartIndexWriter::BuildCatalog(0, cells, bytes, why)) return false;
    MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return catalog.LoadCatalogFrom(reader);
  }();
  (void)loaded;
  return catalog;
}

void BM_SelectCellsForView(benchmark::State& state) {
  const ChartCatalog& catalog = BigCatalog();
  const double denominator = double(state.range(0));
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> at(0, kRegionM);
  // The views are prepared before the timed loop, which cycles through all 64, so the result does
  // not hang on how crowded a single spot is.
  std::vector<ChartViewParams> views(64);
  for (ChartViewParams& v : views) {
    v.snapToWebMapZoom = false;
    v.viewportWidth = 1920;
    v.viewportHeight = 1080;
    // A pixel of 0.2 mm means 5 000 pixels to a metre of screen. At 1:20 000 that is 0.25 pixels
    // per metre of ground, so 1 920 pixels show 7 680 m; at 1:2 000 000 they show 768 km.
    v.scalePxPerM = 1000.0 / 0.2 / denominator;
    // Puts a random world point at the middle of the screen, pixel 960, 540. The signs differ
    // because screen y grows downwards and world y upwards.
    v.offsetXPx = 960 - v.scalePxPerM * at(rng);
    v.offsetYPx = 540 + v.scalePxPerM * at(rng);
  }
  std::vector<const CellEntry*> out;
  size_t i = 0, selected = 0;
  for (auto _ : state) {
    catalog.SelectCellsForView(0.2f, views[i++ % views.size()], out);
    selected += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  // The average number of cells chosen, which helps to explain why the time differs between
  // scales.
  state.counters["cells/selection"] = double(selected) / double(state.iterations());
}
BENCHMARK(BM_SelectCellsForView)->Arg(20000)->Arg(200000)->Arg(2000000);

// Every file is present.
class AllPresent : public ChartFileSource {
 public:
  bool IsFileAvailable(std::string_view) const override { return true; }
  bool Download(std::string_view, int32_t) override { return false; }
  int32_t State() const override { return 2; }
  bool ListsAnyFile() const override { return true; }
  bool RefreshingList() const override { return false; }
  bool HasDownloads(int32_t) override { return false; }
  void WithdrawQueuedDownloads(int32_t) override {}
};

void BM_CellStoreHit(benchmark::State& state) {
  testdata::TempFolder folder("pelorin-store-bench");
  AllPresent files;
  SetChartFileSource(&files);
  // All twenty cells share one box and hold a single empty feature, since only finding them again
  // is timed.
  std::vector<CellEntry> cells(20);
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i].name = "c" + std::to_string(i);
    cells[i].boxM = RectD(0, 0, 100, 100);
    CellWriter::Options o;
    o.cellBoxM = cells[i].boxM;
    CellWriter w(o);
    const int32_t g = w.AddGroup(75, 1);
    w.AddFeature(g, CellWriter::Feature{});
    std::string why;
    if (!w.WriteFile(folder.File(cells[i].name + ".vec"), why)) state.SkipWithError(why.c_str());
  }
  ChartCatalog catalog;
  catalog.SetDataFolder(folder.path());
  // Opens each cell once before timing. The returned pointers are dropped at once, so the loop's
  // hits depend on the catalogue keeping the cells open itself.
  for (const CellEntry& c : cells) {
    if (!catalog.OpenVecCell(c)) state.SkipWithError("a cell did not open");
  }
  size_t i = 0;
  for (auto _ : state) {
    std::shared_ptr<VECFile> cell = catalog.OpenVecCell(cells[i++ % cells.size()]);
    benchmark::DoNotOptimize(cell.get());
  }
  state.SetItemsProcessed(state.iterations());
  // The source is a local registered by pointer, so it must be unregistered before it goes out of
  // scope.
  SetChartFileSource(nullptr);
}
BENCHMARK(BM_CellStoreHit);

// One engine step's look at the files of the 5 000 cells' catalogue (each
// file there, unchanged): the step looks at kFileLooksPerStep of them.
void BM_LookForReplacedCellFiles(benchmark::State& state) {
  testdata::TempFolder folder("pelorin-look-bench");
  ChartCatalog catalog;
  catalog.SetDataFolder(folder.path());
  const ChartCatalog& big = BigCatalog();
  std::vector<CellEntry> cells;
  for (const auto& [name, cell] : big.cells()) {
    // Copies the entries into a second catalogue with its own data folder, leaving the shared one
    // as it was.
    cells.push_back(*cell);
    std::string why;
    // Three bytes stand for each cell file; this benchmark never calls OpenVecCell, so no complete
    // cell is needed.
    if (!ChartIndexWriter::WriteFile(folder.File(name + ".vec"), {'V', 'E', 'C'}, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ChartIndexWriter::BuildCatalog(0, cells, bytes, why)) state.SkipWithError(why.c_str());
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!catalog.LoadCatalogFrom(reader)) state.SkipWithError("the catalogue does not load");
  CellDownloads downloads(catalog);
  // Once round the catalogue first: every file is then one seen before.
  for (size_t looked = 0; looked < cells.size(); looked += CellDownloads::kFileLooksPerStep) {
    downloads.LookForReplacedCellFiles();
  }
  for (auto _ : state) benchmark::DoNotOptimize(downloads.LookForReplacedCellFiles());
  // An item is one file, not one step. The constant is widened so that the product is computed in
  // 64 bits.
  state.SetItemsProcessed(state.iterations() * int64_t{CellDownloads::kFileLooksPerStep});
}
BENCHMARK(BM_LookForReplacedCellFiles);

}  // namespace
}  // namespace Velmar
