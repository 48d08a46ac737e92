/*
 * Reads wall and steady time through GetClock and converts seconds since 1970 to and from calendar
 * fields with the C library. The local-time functions call tzset before converting, so a changed
 * TZ takes effect on the next call.
 */
#include "core/time_util.h"

#include <ctime>

#include "core/clock.h"

namespace Velmar {

int64_t NowSeconds() { return GetClock().CalendarMs() / 1000; }

int64_t NowMilliseconds() { return GetClock().CalendarMs(); }

int64_t MsSinceStart() { return GetClock().SteadyNs() / 1000000; }

Stopwatch::Stopwatch() : startNs_(GetClock().SteadyNs()) {}

void Stopwatch::Restart() { startNs_ = GetClock().SteadyNs(); }

// Subtracts in nanoseconds before dividing, so only the final difference is truncated.
int64_t Stopwatch::ElapsedMs() const { return (GetClock().SteadyNs() - startNs_) / 1000000; }

std::string FormatTime(int64_t seconds, const char* format, bool local) {
  if (format == nullptr) return {};
  const time_t t = static_cast<time_t>(seconds);
  std::tm parts{};
  if (local) {
    // localtime_r does not re-read TZ by itself; tzset makes a changed zone count.
    tzset();
    if (localtime_r(&t, &parts) == nullptr) return {};
  } else if (gmtime_r(&t, &parts) == nullptr) {
    return {};
  }
  char buffer[128] = {};
  // strftime returns 0 when the text and its terminator do not fit, which makes the result empty
  // rather than cut.
  const size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, n);
}

int64_t LocalMidnight(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm parts{};
  tzset();
  if (localtime_r(&t, &parts) == nullptr) return -1;
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  // Lets mktime decide whether daylight saving applies at midnight; the flag from localtime_r
  // describes the given time, which may lie across a change.
  parts.tm_isdst = -1;
  const time_t midnight = mktime(&parts);
  if (midnight == static_cast<time_t>(-1)) return -1;
  return static_cast<int64_t>(midnight);
}

int64_t LocalMidnightOfDate(int year, int month, int day) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. mktime
  // normalises out-of-range fields: month 13 means January of the next year.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_isdst = -1;
  tzset();
  const time_t midnight = mktime(&parts);
  if (midnight == static_cast<time_t>(-1)) return -1;
  return static_cast<int64_t>(midnight);
}

bool LocalYearMonth(int64_t seconds, int32_t& year, int32_t& month) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm parts{};
  tzset();
  if (localtime_r(&t, &parts) == nullptr) return false;
  year = parts.tm_year + 1900;
  month = parts.tm_mon + 1;
  return true;
}

int64_t LocalMonthStart(int32_t year, int32_t month) { return LocalMidnightOfDate(year, month, 1); }

}  // namespace Velmar
