// Box queries on a feature store of 100 000 lines, as the chart passes make
// them, against the same query written by hand on SQLite's R*Tree; and blob
// cache writes and reads as the web map (direct) and the cloud caches (worker)
// make them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/async_kv_db.h"
#include "core/data_source.h"
#include "core/feature_cursor.h"
#include "core/feature_geometry.h"
#include "core/fixed_buffer.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kFeatures = 100000;
constexpr int32_t kWorldSize = 10000000;  // features spread over this square
constexpr int32_t kQuerySize = 1000000;   // about 1 % of it: ~1000 features

// mkdtemp replaces the XXXXXX in place, so the string itself becomes the folder's path. An empty
// result means that no folder was made, and both callers test for it.
std::string MakeTempFolder(const char* stem) {
  std::string tmpl = Velmar::testdata::TemporaryBase() + "/" + stem + "-XXXXXX";
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// A store with one line table of kFeatures short lines and its box index,
// made once for every query benchmark.
class LineStore {
 public:
  // Sets table_ only as the last step. Each early return leaves it null, which is how the query
  // benchmarks learn that the store could not be built.
  LineStore() {
    dir_ = MakeTempFolder("pelorin-fsbench");
    if (dir_.empty()) return;
    const std::string path = dir_ + "/bench.vde";
    if (!store_.Create(path) ||
        !store_.Exec("CREATE TABLE `Lines`(VELMAR_ID INTEGER PRIMARY KEY,VELMAR_GE BLOB,`NAME` TEXT)") ||
        !store_.Exec("CREATE VIRTUAL TABLE `Lines_RTREE` USING rtree_i32(VELMAR_RD,VELMAR_X1,VELMAR_X2,VELMAR_Y1,"
                     "VELMAR_Y2)") ||
        !store_.Exec("INSERT INTO VELMAR_REGISTRY VALUES(NULL,0,0,0,0,'Lines',2,0,X'010000000404004E414D45',"
                     "NULL,0,0,0,NULL,NULL)")) {
      return;
    }
    // The table, its box index and its registry row were written as plain SQL. The store is opened
    // afresh once they exist, and only then is the table looked up.
    store_.Close();
    if (!store_.Open(path)) return;
    Velmar::FeatureTable* table = store_.FindTable("Lines");
    std::mt19937 random(42);
    std::uniform_int_distribution<int32_t> where(0, kWorldSize);
    std::uniform_int_distribution<int32_t> step(-2000, 2000);
    // One transaction holds all the inserts. Without it SQLite would commit each of the 100 000
    // lines on its own, and building the store would take far longer.
    bool ok = table != nullptr && store_.Exec("begin");
    for (int i = 0; ok && i < kFeatures; ++i) {
      std::vector<Velmar::IntPoint> points(4);
      points[0] = {where(random), where(random)};
      for (size_t p = 1; p < points.size(); ++p) {
        // Each step moves at most 2000 per axis, so the four points stay within 6000 of the first.
        // A line that starts near the edge of the square may reach slightly past it.
        points[p] = {points[p - 1].x + step(random), points[p - 1].y + step(random)};
      }
      ok = table->BeginInsert() && table->SetText(0, "line " + std::to_string(i));
      // The geometry refers to the points by pointer. The vector lives until the end of this pass,
      // so it is still there when Commit runs.
      table->Pending()->geometry =
          Velmar::FeatureGeometry{Velmar::FeatureGeometry::kLines, 4, 0, nullptr, points.data()};
      ok = ok && table->Commit() > 0;
    }
    // The commit is tried even after a failed insert, so that the transaction is ended in either
    // case. table_ is set only if both the commit and the inserts succeeded.
    if (!store_.Exec("commit") || !ok) return;
    table_ = table;
  }
  ~LineStore() {
    // The database is closed before its folder is removed. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    store_.Close();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  Velmar::DataSource& store() { return store_; }
  Velmar::FeatureTable* table() { return table_; }

 private:
  std::string dir_;
  Velmar::DataSource store_;
  Velmar::FeatureTable* table_ = nullptr;
};

// Built on the first call and shared by both query benchmarks until the program ends. They call it
// ahead of their measured loops, so the build is not part of the times.
LineStore& Store() {
  static LineStore store;
  return store;
}

// The query boxes, the same sequence for both benchmarks.
std::vector<Velmar::RectI> QueryBoxes() {
  std::mt19937 random(7);
  // The corner stops one box side short of the far edge: at most 9 000 000 + 1 000 000 = 10 000
  // 000, so each box lies wholly inside the square.
  std::uniform_int_distribution<int32_t> corner(0, kWorldSize - kQuerySize);
  std::vector<Velmar::RectI> boxes(64);
  for (Velmar::RectI& box : boxes) {
    const int32_t x = corner(random);
    const int32_t y = corner(random);
    box = {x, y, x + kQuerySize, y + kQuerySize};
  }
  return boxes;
}

void BM_StoreBoxQuery(benchmark::State& state) {
  Velmar::FeatureTable* table = Store().table();
  if (table == nullptr) {
    state.SkipWithError("cannot build the store");
    return;
  }
  const std::vector<Velmar::RectI> boxes = QueryBoxes();
  size_t next = 0;
  int64_t features = 0;
  Velmar::FeatureCursor cursor;
  for (auto _ : state) {
    Velmar::FeatureFilter filter;
    filter.mode = Velmar::FeatureFilter::kBox;
    // One box per iteration, starting over after the 64th. The raw baseline steps through the same
    // list in the same way, so the two results can be compared.
    filter.box = boxes[next++ % boxes.size()];
    if (!table->Query(filter, cursor, nullptr, true, true)) {
      state.SkipWithError("query failed");
      break;
    }
    Velmar::FeatureGeometry view;
    Velmar::RectI box;
    while (cursor.Next()) {
      benchmark::DoNotOptimize(cursor.Id());
      benchmark::DoNotOptimize(cursor.GetGeometry(view));
      benchmark::DoNotOptimize(cursor.GetBounds(box));
      ++features;
    }
  }
  cursor.Close();
  // The mean number of features found per query, a check that both benchmarks do equal work. The
  // item rate below counts features, not queries.
  state.counters["features/query"] = benchmark::Counter(static_cast<double>(features) / state.iterations());
  state.SetItemsProcessed(features);
}
BENCHMARK(BM_StoreBoxQuery)->Unit(benchmark::kMicrosecond);

// The baseline: the same join and box condition, prepared and stepped by hand.
void BM_RawRtreeBoxQuery(benchmark::State& state) {
  if (Store().table() == nullptr) {
    state.SkipWithError("cannot build the store");
    return;
  }
  // Uses the store's own connection, so the baseline reads the same database under the same
  // connection settings.
  sqlite3* db = Store().store().db();
  const std::vector<Velmar::RectI> boxes = QueryBoxes();
  size_t next = 0;
  int64_t features = 0;
  for (auto _ : state) {
    const Velmar::RectI& b = boxes[next++ % boxes.size()];
    sqlite3_stmt* st = nullptr;
    // Prepared and finalized inside the measured loop, so the time of each query includes
    // compiling its SQL.
    sqlite3_prepare_v2(db,
                       "SELECT t.VELMAR_ID,t.VELMAR_GE,r.VELMAR_X1,r.VELMAR_X2,r.VELMAR_Y1,r.VELMAR_Y2 "
                       "FROM Lines_RTREE r JOIN Lines t ON t.VELMAR_ID=r.VELMAR_RD "
                       "WHERE r.VELMAR_X1<=?1 AND r.VELMAR_X2>=?2 AND r.VELMAR_Y1<=?3 AND r.VELMAR_Y2>=?4",
                       -1, &st, nullptr);
    // Two boxes meet when each starts before the other ends, so the right side is bound against X1
    // and the left side against X2. For a box from 1000 to 2000, a line from 900 to 1100 passes
    // (900 <= 2000, 1100 >= 1000), while one from 500 to 900 fails because 900 < 1000. Touching
    // edges count as a hit.
    sqlite3_bind_int(st, 1, b.right);
    sqlite3_bind_int(st, 2, b.left);
    sqlite3_bind_int(st, 3, b.bottom);
    sqlite3_bind_int(st, 4, b.top);
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_blob(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_bytes(st, 1));
      for (int c = 2; c < 6; ++c) benchmark::DoNotOptimize(sqlite3_column_int(st, c));
      ++features;
    }
    sqlite3_finalize(st);
  }
  state.counters["features/query"] = benchmark::Counter(static_cast<double>(features) / state.iterations());
  state.SetItemsProcessed(features);
}
BENCHMARK(BM_RawRtreeBoxQuery)->Unit(benchmark::kMicrosecond);

// A blob cache in a fresh folder; 1 KiB values like small tiles and records.
class BenchCache {
 public:
  // ok_ turns true only after the cache has opened and the value is made. The same value buffer
  // serves every Set, so building payloads adds nothing to the measured time.
  explicit BenchCache(bool async) {
    dir_ = MakeTempFolder("pelorin-cachebench");
    Velmar::AsyncKvDb::Options options;
    options.memoryLimit = -1;
    options.tableLimit = 0;
    options.async = async;
    if (dir_.empty() || !cache_.Open(options, "datas", dir_ + "/data.cache")) return;
    value_ = Velmar::MakeFixedBuffer(std::string(1024, 'v').data(), 1024);
    ok_ = true;
  }
  ~BenchCache() {
    cache_.Close();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  Velmar::AsyncKvDb& cache() { return cache_; }
  const std::shared_ptr<Velmar::FixedBuffer>& value() const { return value_; }

  // Flushes until `pending` falls to zero; false after ten seconds.
  bool Drain(const int& pending) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pending > 0 && std::chrono::steady_clock::now() < deadline) {
      cache_.Flush();
      if (pending > 0) std::this_thread::yield();
    }
    return pending == 0;
  }

 private:
  std::string dir_;
  Velmar::AsyncKvDb cache_;
  std::shared_ptr<Velmar::FixedBuffer> value_;
  bool ok_ = false;
};

constexpr int kBatch = 1000;  // operations per measured round

void CacheSet(benchmark::State& state, bool async) {
  BenchCache bench(async);
  if (!bench.ok()) {
    state.SkipWithError("cannot open the cache");
    return;
  }
  // The key number keeps rising over the rounds: 0 to 999 in the first, 1000 to 1999 in the
  // second. Every Set therefore adds a new entry, and none overwrites an old one.
  int key = 0;
  int pending = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      // Counted before the call, so that a callback that runs inside Set cannot take the count
      // below zero.
      ++pending;
      bench.cache().Set("key/" + std::to_string(key++), bench.value(), [&pending](bool) { --pending; });
    }
    // Draining inside the measured loop makes each round last until its results are in, not just
    // until the requests are handed over.
    if (!bench.Drain(pending)) {
      state.SkipWithError("results did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void CacheGet(benchmark::State& state, bool async) {
  BenchCache bench(async);
  if (!bench.ok()) {
    state.SkipWithError("cannot open the cache");
    return;
  }
  // The fill is about 20 MB of values (20 000 x 1 KiB). It is drained before the loop, so none of
  // these writes are left over to be timed with the reads.
  constexpr int kKeys = 20000;
  int pending = 0;
  for (int i = 0; i < kKeys; ++i) {
    ++pending;
    bench.cache().Set("key/" + std::to_string(i), bench.value(), [&pending](bool) { --pending; });
  }
  if (!bench.Drain(pending)) {
    state.SkipWithError("cannot fill the cache");
    return;
  }
  std::mt19937 random(3);
  // Picks only from the keys filled above, so the reads ask for entries that were set.
  std::uniform_int_distribution<int> pick(0, kKeys - 1);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      ++pending;
      bench.cache().Get("key/" + std::to_string(pick(random)), [&pending](std::shared_ptr<Velmar::FixedBuffer> v) {
        benchmark::DoNotOptimize(v);
        --pending;
      });
    }
    if (!bench.Drain(pending)) {
      state.SkipWithError("results did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Direct and worker runs differ only in the async option. A time is for a round of 1000
// operations, so 1 ms per round means 1 µs per operation.
void BM_CacheSetDirect(benchmark::State& state) { CacheSet(state, false); }
void BM_CacheSetWorker(benchmark::State& state) { CacheSet(state, true); }
void BM_CacheGetDirect(benchmark::State& state) { CacheGet(state, false); }
void BM_CacheGetWorker(benchmark::State& state) { CacheGet(state, true); }
BENCHMARK(BM_CacheSetDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheSetWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheGetDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheGetWorker)->Unit(benchmark::kMillisecond);

}  // namespace
