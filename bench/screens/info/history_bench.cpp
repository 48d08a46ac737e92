// The history screens: opening the file list over 365 day files with their
// side files (listing, describing every day, filling the rows; ms), and a
// seek to 50 % in a recorded stretch of 1 000 targets reporting at 1 Hz until
// the player applies its first row there (ms). The stretch is ten minutes
// long, so the benchmark data stays small; the seek cost is the look-up of
// the midpoint, not the length of the day.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/time_util.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_hooks.h"
#include "nav/history_playback.h"
#include "nav/target.h"
#include "screens/info/his_db_form.h"
#include "tests/support/temp_folder.h"
#include "ui/root.h"

namespace {

using namespace Velmar;

// A data folder of the benchmark's own for the life of the program.
struct BenchHome {
  BenchHome() { setenv("TZ", "UTC0", 1); }
  testdata::TempHome home{"pelorin-bench-history"};
  const std::string& path = home.path();
};

const std::string& Home() {
  static const BenchHome home;
  return home.path;
}

void EmptyHistory() {
  std::error_code ec;
  std::filesystem::remove_all(Home() + "/hisdb", ec);
}

std::vector<uint8_t> Block(const Target& t, bool own) {
  std::vector<uint8_t> out;
  if (own) {
    t.WriteOwnDynamic(1, out);
  } else {
    t.WriteDynamic(out);
  }
  return out;
}

void BM_OpenListOver365Days(benchmark::State& state) {
  EmptyHistory();
  const int64_t first = 1672531200;  // 2023-01-01
  for (int d = 0; d < 365; ++d) {
    const std::string stem = History::DayStem(first + int64_t(d) * 86400);
    HistoryDb db;
    db.OpenDay(History::DayFilePath(stem), true);
    HisDbShips side;
    side.Load(History::DayFilePath(stem) + ".txt");
    side.Put(412000001, "OCEAN STAR");
    side.Put(412000002, "HAI XING");
    side.Put(412000003, "");
  }
  History::EnterPlaybackMode();
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1280, 800};
  for (auto _ : state) {
    std::vector<std::string> names;
    ListHistoryFiles(names);
    UI::HisDbForm* form = UI::HisDbForm::Open(root, names, names.back(), nullptr);
    benchmark::DoNotOptimize(form);
    root.CloseTopForm();
  }
  History::LeavePlaybackMode();
}
BENCHMARK(BM_OpenListOver365Days)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SeekToHalfUntilTheFirstRow(benchmark::State& state) {
  EmptyHistory();
  const int64_t day = 1699920000;  // 2023-11-14
  const int64_t start = day + 10 * 3600;
  {
    HistoryDb db;
    db.OpenDay(History::DayFilePath("20231114"), true);
    db.Exec("BEGIN");
    Target t;
    t.lat = 30000000;
    t.lon = 120000000;
    for (int64_t s = 0; s < 600; ++s) {
      db.AddOwnRow(start + s, Block(t, true));
      for (uint32_t m = 0; m < 1000; ++m) db.AddOtherRow(412000000 + m, start + s, Block(t, false));
    }
    db.Exec("COMMIT");
  }
  std::atomic<int> applied{0};
  History::SetRowObserver([&](const History::AppliedRow&) { applied.fetch_add(1); });
  History::EnterPlaybackMode();
  History::Play("20231114", 10, 0);
  History::SetSpeed(1);
  for (auto _ : state) {
    History::Pause();
    applied = 0;
    const auto t0 = std::chrono::steady_clock::now();
    History::Seek(50);
    History::Resume();
    while (applied.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  History::LeavePlaybackMode();
  History::SetRowObserver({});
}
BENCHMARK(BM_SeekToHalfUntilTheFirstRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
