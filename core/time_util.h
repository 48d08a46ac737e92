#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

// Wall-clock and steady-clock readings, a stopwatch and time formatting. All
// readings go through the process clock (core/clock.h), so tests can drive them.

// Returns whole seconds since 1970-01-01 UTC.
int64_t NowSeconds();
// Returns milliseconds since 1970-01-01 UTC.
int64_t NowMilliseconds();
// Returns milliseconds of the steady clock; only differences of two readings
// mean anything.
int64_t MsSinceStart();

// Measures elapsed steady-clock time from its last Restart (or construction).
// Used by one thread at a time.
class Stopwatch {
 public:
  Stopwatch();
  // Stores the steady clock's current time.
  void Restart();
  // Returns the whole milliseconds since the stored time, truncated toward zero.
  int64_t ElapsedMs() const;

 private:
  int64_t startNs_;
};

// Returns seconds (since 1970) formatted with strftime's conversions, in local
// time when local is set (honouring TZ), else in UTC. Empty when the time cannot
// be converted, the format is null, or the result would exceed 127 bytes.
std::string FormatTime(int64_t seconds, const char* format, bool local);

// Returns the local midnight (seconds since 1970, honouring TZ, daylight saving
// left to the C library) that starts the day holding the given time; -1 when
// the time cannot be converted.
int64_t LocalMidnight(int64_t seconds);

// Returns true with the local calendar year and month (1 to 12) of a time
// (seconds since 1970, honouring TZ); false when it cannot be converted.
bool LocalYearMonth(int64_t seconds, int32_t& year, int32_t& month);

// Returns the local time of the first day of the month (1 to 12) at 00:00:00
// as seconds since 1970, daylight saving left to the C library; -1 when it
// cannot be converted.
int64_t LocalMonthStart(int32_t year, int32_t month);

}  // namespace Velmar
