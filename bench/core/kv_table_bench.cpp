// Settings reads and writes as the settings pages and panels make them: one
// statement each on the settings table, outside any transaction.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/kv_table.h"
#include "tests/support/temp_folder.h"

namespace {

// A settings table in a fresh temporary folder, filled with a few hundred keys.
class BenchTable {
 public:
  BenchTable() {
    std::string tmpl = Velmar::testdata::TemporaryBase() + "/pelorin-kvbench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    if (!table_.Open(dir_ + "/.velmar.cfg", "config")) return;
    bool filled = table_.Database().Exec("begin");
    for (int i = 0; filled && i < 500; ++i) filled = table_.Set("Setting." + std::to_string(i), std::to_string(i * 7));
    // A failed fill or commit leaves the table unfit to measure.
    if (!table_.Database().Exec("commit") || !filled) table_ = Velmar::KvTable();
  }
  ~BenchTable() {
    table_ = Velmar::KvTable();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  Velmar::KvTable& table() { return table_; }

 private:
  std::string dir_;
  Velmar::KvTable table_;
};

void BM_SettingsGetInt(benchmark::State& state) {
  BenchTable bench;
  if (!bench.table().IsOpen()) {
    state.SkipWithError("cannot open the settings table");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.table().GetInt("Setting." + std::to_string(i)));
    i = (i + 1) % 500;
  }
}
BENCHMARK(BM_SettingsGetInt);

void BM_SettingsGetMissing(benchmark::State& state) {
  BenchTable bench;
  if (!bench.table().IsOpen()) {
    state.SkipWithError("cannot open the settings table");
    return;
  }
  Velmar::KvRead read = Velmar::KvRead::kMissing;
  for (auto _ : state) benchmark::DoNotOptimize(bench.table().Get("Missing.Key", &read));
}
BENCHMARK(BM_SettingsGetMissing);

// Each set is its own committed write, as a settings page makes it.
void BM_SettingsSet(benchmark::State& state) {
  BenchTable bench;
  if (!bench.table().IsOpen()) {
    state.SkipWithError("cannot open the settings table");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    if (!bench.table().SetDouble("Setting." + std::to_string(i), i * 0.5)) {
      state.SkipWithError("set failed");
      break;
    }
    i = (i + 1) % 500;
  }
}
BENCHMARK(BM_SettingsSet);

// Many sets inside one transaction, as the blob caches group their writes.
void BM_SettingsSetInTransaction(benchmark::State& state) {
  BenchTable bench;
  if (!bench.table().IsOpen()) {
    state.SkipWithError("cannot open the settings table");
    return;
  }
  if (!bench.table().Database().Exec("begin")) {
    state.SkipWithError("begin failed");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    bench.table().Set("Setting." + std::to_string(i), "value");
    i = (i + 1) % 500;
  }
  if (!bench.table().Database().Exec("commit")) state.SkipWithError("commit failed");
}
BENCHMARK(BM_SettingsSetInTransaction);

}  // namespace
