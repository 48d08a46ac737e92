// Arbitrary rows in a history day file, played back: own rows, other ships'
// rows and static records with any time and any bytes. Playback must apply
// only rows of the file's day, keep its progress within 0..100 and come to
// an end. The process clock races (each reading is a second later), so that
// playback paces through the day at once.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string>
#include <thread>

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

class RacingClock : public Velmar::Clock {
 public:
  int64_t SteadyNs() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t CalendarMs() const override { return (kDayStartS + 90000 + seconds_++) * 1000; }

 private:
  mutable std::atomic<int64_t> seconds_{0};
};

void Setup() {
  static RacingClock clock;
  Velmar::fuzzing::FuzzHome();
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  Velmar::SetClock(&clock);
  Velmar::History::SetRowObserver([](const Velmar::History::AppliedRow& row) {
    if (row.timeS < kDayStartS || row.timeS >= kDayStartS + 86400) std::abort();
  });
}

void WriteDay(Velmar::fuzzing::Bytes& in) {
  Velmar::HistoryDb db;
  if (!db.OpenDay(Velmar::History::DayFilePath(kStem), true)) std::abort();
  for (int rows = 0; in.n > 0 && rows < 64; ++rows) {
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
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  Velmar::fuzzing::Bytes in{data, size};
  const int hours = in.Take<uint8_t>() % 24;
  const int minutes = in.Take<uint8_t>() % 60;
  Velmar::History::SetSpeed(static_cast<uint8_t>(in.Take<uint8_t>() % 8));
  WriteDay(in);
  Velmar::History::EnterPlaybackMode();
  if (Velmar::History::Play(kStem, hours, minutes)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Velmar::History::PlaybackFinished()) {
      const int32_t progress = Velmar::History::PlaybackProgress();
      if (progress < 0 || progress > 100) std::abort();
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "playback did not end\n");
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  Velmar::History::LeavePlaybackMode();
  std::remove(Velmar::History::DayFilePath(kStem).c_str());
  Velmar::g_targetRegistry.Clear();
  Velmar::ResetOwnShip();
  return 0;
}
