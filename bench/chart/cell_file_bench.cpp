// Chart cell reading: rectangle walks with feature and geometry reads over a
// cell of 50 000 features (features per second), and loading a cell's 500
// lookup entries for a first cell and for an identical second one that finds
// every entry already shared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chart/cell_writer.h"
#include "chart/lookup_cache.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

constexpr int32_t kWorldSide = 1000000;  // 10 km of world units
// The three counts add up to the cell's 50 000 features.
constexpr int kPoints = 20000;
constexpr int kLines = 20000;
constexpr int kAreas = 10000;

// A random walk of n points including the start, each at most step away from the last on either
// axis. With n = 12 and step = 500 there are 11 steps, so the end lies within 5 500 units of the
// start on each axis. Nothing clamps the walk to the cell, so a line may run past its edge.
std::vector<IntPoint> Track(std::mt19937& rng, IntPoint from, int n, int32_t step) {
  std::uniform_int_distribution<int32_t> d(-step, step);
  std::vector<IntPoint> out{from};
  for (int i = 1; i < n; ++i) out.push_back({out.back().x + d(rng), out.back().y + d(rng)});
  return out;
}

// The first text differs for every feature of a group, while the second repeats after 50: feature
// 73 gets "Feature 73" and "23".
CellWriter::Feature Named(int i) {
  CellWriter::Feature f;
  f.attributes = {{116, "Feature " + std::to_string(i)}, {87, std::to_string(i % 50)}};
  return f;
}

// Writes the 50 000-feature cell once per process.
const std::string& BigCell() {
  // The folder is a static declared before the path, so it exists when the path's initialiser
  // writes into it and lasts until the program exits.
  static testdata::TempFolder folder("pelorin-cell-bench");
  static const std::string path = [] {
    // A fixed seed gives every run the same cell, so timings can be compared.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> at(0, kWorldSide);
    CellWriter::Options o;
    // The box is in metres but points are in world units of a centimetre: 1 000 000 / 100 = 10 000
    // m a side.
    o.cellBoxM = RectD(0, 0, kWorldSide / 100.0, kWorldSide / 100.0);
    CellWriter w(o);
    // The second argument is the group's primitive: 1 for points, 2 for lines and 3 for areas. The
    // walk below branches on the same numbers.
    const int32_t points = w.AddGroup(75, 1);
    for (int i = 0; i < kPoints; ++i) {
      CellWriter::Feature f = Named(i);
      f.position = {at(rng), at(rng)};
      w.AddFeature(points, std::move(f));
    }
    const int32_t lines = w.AddGroup(43, 2);
    for (int i = 0; i < kLines; ++i) {
      CellWriter::Feature f = Named(i);
      const std::vector<IntPoint> a = Track(rng, {at(rng), at(rng)}, 12, 500);
      // The second edge starts at the last point of the first, so the two join into one line of 12
      // + 12 - 1 = 23 distinct positions in the walk.
      const std::vector<IntPoint> b = Track(rng, a.back(), 12, 500);
      f.edges = {{w.AddEdge(a), 0}, {w.AddEdge(b), 0x20}};
      w.AddFeature(lines, std::move(f));
    }
    const int32_t areas = w.AddGroup(42, 3);
    for (int i = 0; i < kAreas; ++i) {
      CellWriter::Feature f = Named(i);
      const IntPoint c{at(rng), at(rng)};
      // The ring is closed by repeating its first corner. It encloses 2 000 by 1 500 units, that
      // is 20 m by 15 m.
      const std::vector<IntPoint> ring{
          {c.x, c.y}, {c.x + 2000, c.y}, {c.x + 2000, c.y + 1500}, {c.x, c.y + 1500}, {c.x, c.y}};
      f.edges = {{w.AddEdge(ring), 0}};
      w.AddFeature(areas, std::move(f));
    }
    std::string why;
    const std::string file = folder.File("big.vec");
    // A failed write only prints its reason. The path is returned all the same, and the benchmark
    // then stops when the cell does not open.
    if (!w.WriteFile(file, why)) std::fprintf(stderr, "%s\n", why.c_str());
    return file;
  }();
  return path;
}

// Walks every group through a rectangle one tenth of the cell wide, reading
// each feature record and building each line and area.
void BM_RectangleWalk(benchmark::State& state) {
  VECFile cell;
  if (!cell.Open(BigCell(), nullptr)) {
    state.SkipWithError("cell does not open");
    return;
  }
  std::mt19937 rng(3);
  // The origin stays within nine tenths of the side so that the rectangle, one tenth wide, never
  // leaves the cell: at most 900 000 + 100 000 = 1 000 000.
  std::uniform_int_distribution<int32_t> at(0, kWorldSide * 9 / 10);
  int64_t features = 0;
  // Records are read into the shared g_cellRecords, one feature after another, instead of into
  // locals.
  CellRecords& r = g_cellRecords;
  for (auto _ : state) {
    const IntPoint o{at(rng), at(rng)};
    const RectI rect{o.x, o.y, o.x + kWorldSide / 10, o.y + kWorldSide / 10};
    for (const ObjectGroup& group : cell.groups()) {
      VECFile::Iterator it;
      it.InitInRect(cell, group, rect);
      while (it.Next()) {
        cell.ReadFeature(it.FeatureOffset(), r.feature);
        // Points have no line or area to build, so they cost only the record read. Areas go
        // through Read, lines through ReadLine.
        if (group.primitive != 1) {
          const bool ok = group.primitive == 3 ? r.area.Read(cell, it.GeometryOffset(), it.GeometrySize())
                                               : r.area.ReadLine(cell, it.GeometryOffset(), it.GeometrySize());
          if (ok) cell.BuildPolygon();
        }
        // Points count too, as does a feature whose geometry fails to read. A rectangle covers a
        // hundredth of the cell's area, so a pass visits about 50 000 / 100 = 500 features, plus
        // those that only reach into it.
        ++features;
      }
    }
    benchmark::DoNotOptimize(g_scratchGeometry.pointCount);
  }
  state.SetItemsProcessed(features);
}
BENCHMARK(BM_RectangleWalk)->Unit(benchmark::kMicrosecond);

// A cell of 500 distinct lookup entries of four instructions each.
const std::string& LookupCell(const PresLib& lib) {
  static testdata::TempFolder folder("pelorin-lookup-bench");
  // The initialiser runs on the first call only, so the first caller's library resolves the colour
  // and symbol names. Later calls get the same file whatever library they pass; the callers here
  // all load the same sample.
  static const std::string path = [&] {
    CellWriter w(CellWriter::Options{});
    for (int i = 0; i < 500; ++i) {
      InstList list;
      auto ac = std::make_unique<InstAC>();
      ac->colour = LookupColourIndex(&lib, "CHGRD");
      list.Append(std::move(ac));
      auto ls = std::make_unique<InstLS>();
      ls->colour = LookupColourIndex(&lib, "CHBLK");
      ls->width = uint8_t(1 + i % 4);
      list.Append(std::move(ls));
      auto sy = std::make_unique<InstSY>();
      sy->symbol = LookupSymbolIndex(&lib, "BOYLAT13");
      list.Append(std::move(sy));
      auto tx = std::make_unique<InstTX>();
      tx->text = "OBJNAM";
      list.Append(std::move(tx));
      // The number 20000 + i is what keeps the entries distinct. The other varying values repeat
      // with periods 10, 3 and 4, so without it entry 60 would equal entry 0.
      w.AddLookup(uint8_t(i % 10), 0, uint8_t(1 + i % 3), 20000 + i, list, &lib);
    }
    w.AddGroup(4, 3, 1, 2);
    std::string why;
    const std::string file = folder.File("lookups.vec");
    w.WriteFile(file, why);
    return file;
  }();
  return path;
}

// Times only the LoadLookups call of one cell; clearing the cache, opening and closing happen
// while the clock is paused. With second set, another VECFile has already loaded the same file and
// stays open during the timed call, so its entries are there to be shared.
void LoadLookupsBench(benchmark::State& state, bool second) {
  PresLib lib;
  if (!testdata::LoadSamplePresLib(lib)) {
    state.SkipWithError("library does not load");
    return;
  }
  const std::string& path = LookupCell(lib);
  for (auto _ : state) {
    state.PauseTiming();
    VECFile first, cell;
    // The cache outlives an iteration, so it is emptied each time; otherwise the first-cell case
    // could find entries left from an earlier pass.
    LookupCache::Instance().Clear();
    if (second && (!first.Open(path, nullptr) || !first.LoadLookups(&lib))) state.SkipWithError("first cell");
    if (!cell.Open(path, nullptr)) state.SkipWithError("cell does not open");
    state.ResumeTiming();
    benchmark::DoNotOptimize(cell.LoadLookups(&lib));
    state.PauseTiming();
    cell.Close();
    first.Close();
    state.ResumeTiming();
  }
  // The factor must match the number of entries LookupCell writes.
  state.SetItemsProcessed(state.iterations() * 500);
}
void BM_LoadLookupsFirstCell(benchmark::State& state) { LoadLookupsBench(state, false); }
void BM_LoadLookupsIdenticalSecondCell(benchmark::State& state) { LoadLookupsBench(state, true); }
BENCHMARK(BM_LoadLookupsFirstCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLookupsIdenticalSecondCell)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Velmar
