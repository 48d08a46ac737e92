/*
 * Picks a unit and precision for each quantity by its size, answers special values with fixed
 * texts, and formats the rest through one printf-style helper.
 */
#include "nav/quantity_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/geodesy.h"
#include "core/text_util.h"

namespace Velmar {

namespace {

// 3600 seconds an hour over 1852 metres a nautical mile.
constexpr double kKnotsPerMPerS = 1.9438444924406046;
// Below half a nautical mile distances are shown in metres.
constexpr double kMetresShownBelowM = 926.0;
constexpr double kHundredNmM = 100 * kMetresPerNm;

std::u16string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::u16string Printf(const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  // Writes at most 63 characters and the terminator; longer text is cut.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return ToWide(buffer, kCodePageSystem);
}

}  // namespace

std::u16string FormatDuration(int32_t seconds) {
  // Tested first, or the unknown value would print as "596523h14min7s".
  if (seconds == INT32_MAX) return u"-.-";
  if (seconds <= 0) return u"0s";
  const int32_t h = seconds / 3600;
  // 3725 s leaves 125 after the hours, so 2 min, then 5 s: "1h2min5s".
  const int32_t min = seconds % 3600 / 60;
  const int32_t s = seconds % 60;
  if (h > 0) return Printf("%dh%dmin%ds", h, min, s);
  if (min > 0) return Printf("%dmin%ds", min, s);
  return Printf("%ds", s);
}

std::u16string FormatDistance(double metres) {
  if (std::fabs(metres) < kMetresShownBelowM) return Printf("%.1fm", metres);
  // Exactly 100 nm still prints as "100.00nm".
  if (metres > kHundredNmM) return u">100nm";
  if (metres < -kHundredNmM) return u"<-100nm";
  return Printf("%.2fnm", metres / kMetresPerNm);
}

std::u16string FormatDistanceParts(double metres, std::u16string& unit) {
  if (std::fabs(metres) < kMetresShownBelowM) {
    unit = u"m";
    // 925.9 gives "925" and -0.5 gives "0".
    return Printf("%d", static_cast<int>(std::trunc(metres)));
  }
  unit = u"nm";
  if (metres > kHundredNmM) return u">100";
  if (metres < -kHundredNmM) return u"<-100";
  return Printf("%.2f", metres / kMetresPerNm);
}

std::u16string FormatSpeed(double metresPerSecond) {
  const double knots = metresPerSecond * kKnotsPerMPerS;
  // Without this, -0.005 knots would print as "-0.0".
  if (std::fabs(knots) <= 0.01) return u"0.0";
  return Printf("%.1f", knots);
}

}  // namespace Velmar
