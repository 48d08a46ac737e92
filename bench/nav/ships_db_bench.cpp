// Storing a downloaded ships-database block of 10 000 records: inflating,
// decoding and writing it through the ships database, against plain SQLite
// inserting the same rows with one prepared statement in one transaction.
// The ratio of the two is the cost of the decoder and the feature store.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "nav/cache_db.h"
#include "nav/ship_block.h"
#include "tests/support/ship_data_samples.h"
#include "tests/support/temp_folder.h"

namespace {

// Two benchmarks write the same number of rows to a database file that is new on each pass, one
// through the block decoder and CacheDb, the other through bare SQLite calls. Block() packs and
// compresses its records on first use and keeps them, so that work stays outside the timed loop.
// Each pass deletes the old file and prepares an empty database with the timer paused. Both report
// a records/s rate, so the two figures compare directly.
constexpr int kRecords = 10000;

const std::string& Block() {
  static const std::string block = [] {
    std::vector<Velmar::test::PackRecord> records;
    for (int i = 0; i < kRecords; ++i) {
      records.push_back(Velmar::test::ShipRecord(i + 1, 412000000 + i, "VESSEL NUMBER " + std::to_string(i),
                                                 "B" + std::to_string(i % 100000)));
    }
    return Velmar::test::Zlib(Velmar::test::PackBlock(77, records));
  }();
  return block;
}

// A file in a folder of the run's own, removed when the run ends.
std::string TempPath(const char* name) {
  static const Velmar::testdata::TempFolder folder("pelorin-ships-bench");
  return folder.File(name);
}

void BM_BlockDecodedAndStored(benchmark::State& state) {
  const std::string& body = Block();
  const std::string path = TempPath("cache.db");
  for (auto _ : state) {
    state.PauseTiming();
    // A file left from the pass before would make this one add to a filled database. On the first
    // pass there is nothing to remove and the failure is ignored.
    std::remove(path.c_str());
    Velmar::CacheDb db;
    db.Open(path, true);
    state.ResumeTiming();
    Velmar::ShipBlockData block;
    Velmar::InflateShipBlock(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                             block);
    benchmark::DoNotOptimize(db.SaveShips(block, 0));
  }
  std::remove(path.c_str());
  // kIsRate divides the total by the measured time: 20 passes make 200 000 records, which over 4 s
  // gives 50 000 records/s.
  state.counters["records/s"] = benchmark::Counter(double(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockDecodedAndStored)->Unit(benchmark::kMillisecond);

void BM_PlainSqliteInsert(benchmark::State& state) {
  const std::string path = TempPath("plain.db");
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // VELMAR_ID is left out of the INSERT, so SQLite assigns it. The index exists before the rows
    // do, so keeping it up to date counts in the timed part.
    sqlite3_exec(db,
                 "CREATE TABLE ships (VELMAR_ID INTEGER PRIMARY KEY, id INTEGER, mmsi INTEGER, length INTEGER, "
                 "width INTEGER, left INTEGER, trail INTEGER, name TEXT, call_sign TEXT, imo_no INTEGER, "
                 "ship_type INTEGER, source INTEGER); CREATE INDEX ships_mmsi ON ships(mmsi);",
                 nullptr, nullptr, nullptr);
    state.ResumeTiming();
    // Without an open transaction each INSERT would commit on its own, and the commits would swamp
    // the cost of the inserts.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ships (id, mmsi, length, width, left, trail, name, call_sign, imo_no, ship_type, "
                       "source) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = "VESSEL NUMBER " + std::to_string(i);
      const std::string call = "B" + std::to_string(i % 100000);
      sqlite3_bind_int(st, 1, i + 1);
      sqlite3_bind_int64(st, 2, 412000000 + i);
      sqlite3_bind_int(st, 3, 1200);
      sqlite3_bind_int(st, 4, 200);
      sqlite3_bind_int(st, 5, 100);
      sqlite3_bind_int(st, 6, 500);
      // Bindings outlive sqlite3_reset, while name and call die at the end of each turn, so
      // SQLITE_TRANSIENT has SQLite take its own copy.
      sqlite3_bind_text(st, 7, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 8, call.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 9, 9123456);
      sqlite3_bind_int(st, 10, 70);
      sqlite3_bind_int(st, 11, 1);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    // Finalized before the close below, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    // The timer must be running when the body ends, because the next pass begins by pausing it.
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.counters["records/s"] = benchmark::Counter(double(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond);

}  // namespace
