// The history day files under a busy area: 1 000 moving targets and the own
// ship recorded pass after pass (rows per second), the same rows inserted by
// plain SQLite in one transaction per pass for comparison, the playback's
// decoding and applying of recorded rows (rows per second), and the opening
// of a whole recorded day for playback. One folder of the system's temporary
// folder holds the files.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/feature_cursor.h"
#include "core/mercator.h"
#include "core/time_util.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "nav/history_recorder.h"
#include "nav/nav_projection.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kTargets = 1000;
constexpr uint32_t kFirstMmsi = 412000000;

// A data folder of the run's own, fresh, removed when the run ends.
std::string BenchHome() {
  static const Velmar::testdata::TempFolder home("pelorin-history-bench");
  static const bool used = setenv("PELORIN_HOME", home.path().c_str(), 1) == 0;
  (void)used;
  return home.path();
}

// Moves the own ship and every target a little, as one busy second does.
void MoveEverything(int step) NO_THREAD_SAFETY_ANALYSIS {
  const Velmar::Mercator& proj = Velmar::NavMercator();
  const int32_t north = 31000000 + step * 20;
  {
    Velmar::OwnShip& ship = Velmar::g_ownShip;
    ship.state = Velmar::OwnShip::kFromGps;
    Velmar::MutexLock lock(ship.mutex);
    ship.record.sog = 5000;
    ship.record.UpdatePositionNow(true, 121500000, north, proj);
  }
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  for (int i = 0; i < kTargets; ++i) {
    Velmar::Target* t = Velmar::g_targetRegistry.GetOrCreate(kFirstMmsi + i);
    t->sog = 5000;
    t->UpdatePositionNow(false, 121400000 + (i % 40) * 5000, north + (i / 40) * 5000, proj);
  }
}

void BM_RecordMovingTargets(benchmark::State& state) {
  BenchHome();
  Velmar::History::StartRecorder();
  int step = 0;
  MoveEverything(step++);
  Velmar::History::WaitRecorderIdle();  // the first pass knows no own position yet
  for (auto _ : state) {
    MoveEverything(step++);
    Velmar::History::WaitRecorderIdle();
  }
  Velmar::History::StopRecorder();
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kTargets + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordMovingTargets)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same rows into a plain table, one prepared insert, one transaction per
// pass: what the recorder's passes cost beyond SQLite's own work.
void BM_PlainSqliteInserts(benchmark::State& state) {
  const std::string path = BenchHome() + "/plain.db";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE oth(VELMAR_ID INTEGER PRIMARY KEY,i INTEGER,t INTEGER,d BLOB)", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO oth(i,t,d) VALUES(?,?,?)", -1, &insert, nullptr);
  std::vector<uint8_t> block(Velmar::kTargetDynamicBlockBytes, 7);
  int64_t t = Velmar::NowSeconds();
  for (auto _ : state) {
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    for (int i = 0; i <= kTargets; ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(kFirstMmsi) + i);
      sqlite3_bind_int64(insert, 2, t);
      sqlite3_bind_blob(insert, 3, block.data(), static_cast<int>(block.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    ++t;
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kTargets + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSqliteInserts)->UseRealTime()->Unit(benchmark::kMillisecond);

// Decodes and applies a recorded day's target rows into the registry, as
// the playback thread does between its pacing waits.
void BM_PlaybackApplyRows(benchmark::State& state) {
  const std::string path = BenchHome() + "/playback.hdb";
  Velmar::HistoryDb db;
  if (!std::filesystem::exists(path)) {
    db.OpenDay(path, true);
    db.Exec("begin");
    std::vector<uint8_t> block;
    Velmar::Target t;
    for (int row = 0; row < 100000; ++row) {
      t.lat = 31000000 + row;
      t.lon = 121500000;
      block.clear();
      t.WriteDynamic(block);
      db.AddOtherRow(kFirstMmsi + row % kTargets, 1700000000 + row / kTargets, block);
    }
    db.Exec("commit");
    db.Close();
  }
  db.OpenDay(path, false);
  int64_t rows = 0;
  for (auto _ : state) {
    Velmar::FeatureCursor cursor;
    db.QueryFrom("oth", 0, cursor);
    while (cursor.Next()) {
      Velmar::History::ApplyOtherRow(cursor, cursor.GetInt64("t"));
      ++rows;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaybackApplyRows)->UseRealTime()->Unit(benchmark::kMillisecond);

// Opens a whole day of own-ship records for playback, two a second (a
// receiver's position and fix sentences), as the play command does on the UI
// thread: the file and the span of its recorded time, first to last record.
void BM_OpenPlaybackOfAFullDay(benchmark::State& state) {
  BenchHome();
  const int64_t midnight = Velmar::LocalMidnightOfDate(2023, 11, 14);
  const std::string stem = Velmar::History::DayStem(midnight);
  const std::string path = Velmar::History::DayFilePath(stem);
  if (!std::filesystem::exists(path)) {
    Velmar::HistoryDb db;
    db.OpenDay(path, true);
    db.Exec("begin");
    std::vector<uint8_t> block;
    Velmar::Target t;
    t.lon = 121500000;
    for (int64_t s = 0; s < 86400; ++s) {
      t.lat = 31000000 + int32_t(s);
      block.clear();
      t.WriteOwnDynamic(Velmar::OwnShip::kFromGps, block);
      db.AddOwnRow(midnight + s, block);
      db.AddOwnRow(midnight + s, block);
    }
    db.Exec("commit");
  }
  Velmar::History::EnterPlaybackMode();
  for (auto _ : state) {
    if (!Velmar::History::OpenPlayback(stem, 0, 0)) state.SkipWithError("the day does not open");
  }
  Velmar::History::LeavePlaybackMode();
}
BENCHMARK(BM_OpenPlaybackOfAFullDay)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
