/*
 * Pins clock readings, the stopwatch, time formatting and local midnight to fixed numbers. The
 * clock tests replace the process clock, through ScopedManualClock or SetClock, so elapsed times
 * are exact and no test has to sleep. The zone tests change TZ for a scope and put it back at its
 * end. Clock and zone both belong to the whole process, so these tests can't share it with threads
 * that read either.
 */
#include "core/time_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "core/clock.h"

namespace Velmar {
namespace {

// Sets TZ for the test's lifetime and restores the previous zone.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. tzset then makes the C library take up the new zone.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ is not the same as an empty one, hence the optional and the separate unsetenv.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeUtilTest, ReadingsFollowTheProcessClock) {
  ScopedManualClock manual(5000, 1700000000999);
  EXPECT_EQ(NowSeconds(), 1700000000);
  EXPECT_EQ(NowMilliseconds(), 1700000000999);
  const int64_t start = MsSinceStart();
  EXPECT_EQ(start, 5000);

  Stopwatch watch;
  EXPECT_EQ(watch.ElapsedMs(), 0);
  manual.AdvanceMs(1500);
  EXPECT_EQ(watch.ElapsedMs(), 1500);
  EXPECT_EQ(MsSinceStart() - start, 1500);
  // 1700000000999 + 1500 = 1700000002499; whole seconds drop the 499 ms.
  EXPECT_EQ(NowMilliseconds(), 1700000002499);
  EXPECT_EQ(NowSeconds(), 1700000002);

  watch.Restart();
  manual.AdvanceMs(20);
  EXPECT_EQ(watch.ElapsedMs(), 20);
}

// A clock that reads whatever nanosecond value the test sets.
class NanoClock : public Clock {
 public:
  int64_t SteadyNs() const override { return steadyNs; }
  int64_t CalendarMs() const override { return calendarMs; }
  int64_t steadyNs = 0;
  int64_t calendarMs = 0;
};

TEST(TimeUtilTest, MillisecondsTruncateTowardZero) {
  NanoClock clock;
  clock.steadyNs = 10'000'000;
  SetClock(&clock);
  Stopwatch watch;
  // One nanosecond short of 2 ms, so the watch still reads 1.
  clock.steadyNs += 1'999'999;
  EXPECT_EQ(watch.ElapsedMs(), 1);
  EXPECT_EQ(MsSinceStart(), 11);
  clock.steadyNs = 10'000'000 - 1'500'000;  // a stored time in the future
  // 8.5 ms minus 10 ms is -1.5 ms, which truncates to -1; rounding down would give -2.
  EXPECT_EQ(watch.ElapsedMs(), -1);
  clock.steadyNs = -2'500'000;
  EXPECT_EQ(MsSinceStart(), -2);
  // The clock is a local of this test, so it must be uninstalled before it goes out of scope.
  SetClock(nullptr);
}

TEST(TimeUtilTest, FormatTimeInUtcAndLocalTime) {
  ScopedTimeZone zone("CST-8");  // eight hours east of UTC, no daylight saving
  const char* format = "%Y-%m-%d %H:%M:%S";
  EXPECT_EQ(FormatTime(1700000000, format, false), "2023-11-14 22:13:20");
  EXPECT_EQ(FormatTime(1700000000, format, true), "2023-11-15 06:13:20");
  EXPECT_EQ(FormatTime(0, "%Y%m%d", false), "19700101");
  EXPECT_EQ(FormatTime(-86400, "%Y-%m-%d", false), "1969-12-31");
}

TEST(TimeUtilTest, FormatTimeFailsWithAnEmptyText) {
  EXPECT_EQ(FormatTime(1700000000, nullptr, false), "");
  EXPECT_EQ(FormatTime(1700000000, "", false), "");
  // A year beyond the calendar conversion.
  EXPECT_EQ(FormatTime(std::numeric_limits<int64_t>::max(), "%Y", false), "");
  EXPECT_EQ(FormatTime(std::numeric_limits<int64_t>::max(), "%Y", true), "");
  // 127 characters fit, 128 do not.
  EXPECT_EQ(FormatTime(0, std::string(127, 'x').c_str(), false), std::string(127, 'x'));
  EXPECT_EQ(FormatTime(0, std::string(128, 'x').c_str(), false), "");
}

TEST(TimeUtilTest, LocalMidnightStartsTheLocalDay) {
  ScopedTimeZone zone("CST-8");
  // 2023-11-15 06:13:20 in UTC+8 began at 2023-11-14 16:00 UTC.
  EXPECT_EQ(LocalMidnight(1700000000), 1699977600);
  EXPECT_EQ(LocalMidnight(1699977600), 1699977600);
  // One second before midnight still belongs to the previous day.
  EXPECT_EQ(LocalMidnight(1699977599), 1699977600 - 86400);
}

}  // namespace
}  // namespace Velmar
