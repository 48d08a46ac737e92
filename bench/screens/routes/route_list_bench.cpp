// The route list over 2 000 routes (1 500 local, 500 shared, five waypoints
// each) in a side-panel-sized root: the reload that reads the names from the
// stores and places the rows, one wheel step drawn as a frame (reported as a
// share of a 16 ms frame), and the load of the route files themselves. The
// files are written once, each in one transaction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ui/list_frame.h"
#include "core/feature_table.h"
#include "core/geo_types.h"
#include "nav/list_file.h"
#include "nav/route_store.h"
#include "screens/routes/route_list.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 400;
constexpr int kHeight = 1000;
constexpr int kLocalRoutes = 1500;
constexpr int kSharedRoutes = 500;
constexpr int kWaypoints = 5;
constexpr const char* kAttributes =
    R"([{"maxv":0,"tgname":"A","xte":0},{"maxv":0,"tgname":"B","xte":0},{"maxv":0,"tgname":"C","xte":0},)"
    R"({"maxv":0,"tgname":"D","xte":0},{"maxv":0,"tgname":"E","xte":0}])";

// An unknown column ends the chain at FieldIndex, so SetText is not called with the -1 that at
// starts with.
bool SetField(FeatureTable& table, const char* field, std::string_view text) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetText(at, text);
}

// Writes a route file of count routes named prefix + number, all in one
// transaction.
bool WriteRouteFile(const std::string& path, const std::string& prefix, int count) {
  // Each failing step returns false, and Files keeps that result in ok, so the benchmarks skip
  // instead of timing a partial file.
  ListFile list;
  if (!list.Create(path) || !list.Exec("begin")) return false;
  FeatureTable& table = *list.table();
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> geom;
    // Neighbouring routes start 1000 units apart and their waypoints step by 50000 at a constant
    // second coordinate. Route 2, waypoint 3 gets -850000000 + 2000 + 150000 = -849848000.
    for (int w = 0; w < kWaypoints; ++w) AppendListPoint(geom, IntPoint{-850000000 + i * 1000 + w * 50000, 470000000});
    int32_t prim = -1, blob = -1;
    // The chain stops at the first failing step, so prim and blob are used as column indexes only
    // after their lookups succeeded.
    const bool set = table.BeginInsert() && SetField(table, "Name", prefix + std::to_string(i)) &&
                     table.FieldIndex("PRIM", prim) && table.SetInt(prim, 2) && table.FieldIndex("GEOM", blob) &&
                     table.SetBlob(blob, geom) && table.SetInt64ByName("Last", 1765540800) &&
                     SetField(table, "Json", kAttributes);
    // A Commit result of zero or less counts as failure, and one bad row rolls back all rows
    // inserted since "begin".
    if (!set || table.Commit() <= 0) {
      list.Exec("rollback");
      return false;
    }
  }
  return list.Exec("commit");
}

struct Files {
  Files() {
    ok = WriteRouteFile(local(), "本地航线 ", kLocalRoutes) && WriteRouteFile(shared(), "Shared route ", kSharedRoutes);
  }
  std::string local() const { return (dir / kLocalRouteFile).string(); }
  std::string shared() const { return (dir / kSharedRouteFile).string(); }

  // Declared before dir, which is initialised from it. Both are ready when the constructor body
  // asks for local() and shared().
  testdata::TempFolder folder{"pelorin-bench-route-list"};
  std::filesystem::path dir = folder.path();
  bool ok = false;
};

// The static is built on the first call, so the files are written once per process and every later
// rig reads the same ones. A failed write also stays failed for all of them.
Files& TheFiles() {
  static Files files;
  return files;
}

// Fills the process-wide stores from the files and puts a route list over them. It is built before
// the timing loops, so writing and loading the files stay out of the reload and wheel figures.
struct Rig : bench::ListFrame {
  Rig() : ListFrame(kWidth, kHeight) {
    ok = TheFiles().ok;
    LocalRouteStore().Clear();
    SharedRouteStore().Clear();
    ok = ok && LocalRouteStore().OpenFile(TheFiles().local());
    // Load's result is not looked at here; a short load shows up in the row count below.
    SharedRouteStore().Load(TheFiles().shared());
    // The name must match what WriteRouteFile produced, prefix plus number, so this is the local
    // route with i = 7.
    ok = ok && LocalRouteStore().Select("本地航线 7");
    list = new UI::RouteList();
    uiView::FillParent(list);
    root.AddView(list);
    root.Layout();
    list->ReloadRoutes();
    // The model must hold two rows besides the routes: 1500 + 500 + 2 = 2002. A change to the rows
    // the list adds needs a change here too.
    ok = ok && list->routeModel()->rows.size() == kLocalRoutes + kSharedRoutes + 2;
    ok = ok && Open();
  }
  ~Rig() {
    LocalRouteStore().Clear();
    SharedRouteStore().Clear();
  }

  UI::RouteList* list = nullptr;
  bool ok = false;
};

void BM_RouteListReload2000(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the route files or the list did not come up");
    return;
  }
  for (auto _ : state) {
    rig.list->ReloadRoutes();
    benchmark::DoNotOptimize(rig.list->contentLength);
  }
}
BENCHMARK(BM_RouteListReload2000)->Unit(benchmark::kMicrosecond);

void BM_RouteListWheelTickAndFrame(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("the route files or the list did not come up");
    return;
  }
  // The position is half the width and half the height, (200, 500), the middle of the list.
  rig.RunWheelSteps(state, *rig.list, kWidth / 2, kHeight / 2);
}
BENCHMARK(BM_RouteListWheelTickAndFrame)->Unit(benchmark::kMillisecond);

void BM_RouteStoresLoad2000(benchmark::State& state) {
  if (!TheFiles().ok) {
    state.SkipWithError("the route files were not written");
    return;
  }
  // Clearing is part of the timed work: from the second iteration on it empties the 2000 routes of
  // the one before, so each load starts from empty stores.
  for (auto _ : state) {
    LocalRouteStore().Clear();
    SharedRouteStore().Clear();
    LocalRouteStore().OpenFile(TheFiles().local());
    SharedRouteStore().Load(TheFiles().shared());
  }
  // Counted after the loop, so it checks the last iteration's load, and before the stores are
  // cleared, which would make it zero.
  const size_t loaded = LocalRouteStore().GetNames().size() + SharedRouteStore().GetNames().size();
  LocalRouteStore().Clear();
  SharedRouteStore().Clear();
  if (loaded != kLocalRoutes + kSharedRoutes) state.SkipWithError("not every route loaded");
}
BENCHMARK(BM_RouteStoresLoad2000)->Unit(benchmark::kMillisecond);

}  // namespace
