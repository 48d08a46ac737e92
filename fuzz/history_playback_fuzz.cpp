// Arbitrary rows in a history day file, played back: own rows, other ships'
// rows and static records with any time and any bytes. Playback must apply
// only rows of the file's day, each at most once, keep its progress within
// 0..100 and come to an end. The process clock races (each reading is a
// second later), so that playback paces through the day at once, on this
// thread. The day file is made once and refilled for each input.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "core/clock.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_home.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "nav/nav_queries.h"
#include "nav/target_registry.h"

namespace {

constexpr int64_t kDayStartS = 1699920000;  // 2023-11-14 00:00 UTC
constexpr const char* kStem = "20231114";
constexpr int kMostRows = 64;

// A playback that never ends reads the clock without end: past this many
// readings in one input it is taken for one.
constexpr int64_t kMostReadings = 1000000;

class RacingClock : public Velmar::Clock {
 public:
  int64_t SteadyNs() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t CalendarMs() const override {
    if (++readings_ > kMostReadings) {
      std::fprintf(stderr, "playback did not end\n");
      std::abort();
    }
    return (kDayStartS + 90000 + seconds_++) * 1000;
  }
  void NewInput() { readings_ = 0; }

 private:
  mutable std::atomic<int64_t> seconds_{0};
  mutable std::atomic<int64_t> readings_{0};
};

RacingClock g_clock;

int g_rowsWritten = 0;
int g_rowsApplied = 0;

void CheckProgress() {
  const int32_t progress = Velmar::History::PlaybackProgress();
  if (progress < 0 || progress > 100) std::abort();
}

// The day file, open for writing for the whole run. Its writes need not
// survive a crash of the machine, so they skip the journal file and the syncs.
Velmar::HistoryDb& Day() {
  static Velmar::HistoryDb* const db = [] {
    Velmar::fuzzing::FuzzHome();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    Velmar::SetClock(&g_clock);
    Velmar::History::SetRowObserver([](const Velmar::History::AppliedRow& row) {
      if (row.timeS < kDayStartS || row.timeS >= kDayStartS + 86400) std::abort();
      if (++g_rowsApplied > g_rowsWritten) std::abort();
      CheckProgress();
    });
    auto* day = new Velmar::HistoryDb();
    if (!day->OpenDay(Velmar::History::DayFilePath(kStem), true) || !day->Exec("PRAGMA journal_mode=MEMORY") ||
        !day->Exec("PRAGMA synchronous=OFF")) {
      std::abort();
    }
    return day;
  }();
  return *db;
}

void WriteDay(Velmar::fuzzing::Bytes& in) {
  Velmar::HistoryDb& db = Day();
  if (!db.Exec("BEGIN") || !db.Exec("DELETE FROM own") || !db.Exec("DELETE FROM oth") || !db.Exec("DELETE FROM sta")) {
    std::abort();
  }
  g_rowsWritten = 0;
  for (int rows = 0; in.n > 0 && rows < kMostRows; ++rows) {
    const uint8_t kind = in.Take<uint8_t>();
    // Mostly times within (and just around) the day; now and then any time.
    const int64_t t = (kind & 0x80) != 0 ? in.Take<int64_t>() : kDayStartS - 600 + in.Take<uint32_t>() % 87600;
    const uint32_t mmsi = 1 + in.Take<uint8_t>() % 4;
    const std::string bytes = in.Text(64);
    const std::span<const uint8_t> blob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    switch (kind % 3) {
      case 0: db.AddOwnRow(t, blob); break;
      case 1: db.AddOtherRow(mmsi, t, blob); break;
      default: db.PutStatic(mmsi, blob); break;
    }
    if (kind % 3 != 2) ++g_rowsWritten;
  }
  if (!db.Exec("COMMIT")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Velmar::fuzzing::Bytes in{data, size};
  const int hours = in.Take<uint8_t>() % 24;
  const int minutes = in.Take<uint8_t>() % 60;
  Velmar::History::SetSpeed(static_cast<uint8_t>(in.Take<uint8_t>() % 8));
  WriteDay(in);
  g_rowsApplied = 0;
  g_clock.NewInput();
  Velmar::History::EnterPlaybackMode();
  if (Velmar::History::PlayToEndHere(kStem, hours, minutes)) {
    if (!Velmar::History::PlaybackFinished()) std::abort();
    CheckProgress();
  }
  Velmar::History::LeavePlaybackMode();
  Velmar::g_targetRegistry.Clear();
  Velmar::ResetOwnShip();
  return 0;
}
