/*
 * Turns times and distances into short card texts, choosing the unit by magnitude and capping
 * large values.
 */
#include "screens/info/card_format.h"

#include <cmath>
#include <cstdio>

#include "core/geodesy.h"

namespace UI {
namespace {

constexpr double kWholeSecondsBelowS = 60;
constexpr double kMinutesBelowS = 3600;
constexpr double kHoursBelowS = 32400;
constexpr double kMetresUpToM = 926;
constexpr double kLargestShownM = 100 * Velmar::kMetresPerNm;

// Widens byte by byte, which is right for ASCII only.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

}  // namespace

std::u16string FixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return Ascii(text);
}

std::u16string FormatCardTime(double seconds, std::u16string& unit) {
  unit.clear();
  if (!std::isfinite(seconds)) return u"-.-";
  // Truncated toward zero; the magnitude is compared as a double, so a time
  // beyond any integer range still lands in the last step.
  const double whole = std::trunc(seconds);
  // Tested after truncation, so -1.5 also gives the dashes, while -0.5 becomes 0 s.
  if (whole == -1) return u"---";
  const double magnitude = std::fabs(whole);
  if (magnitude < kWholeSecondsBelowS) {
    unit = u"s";
    return FixedText(magnitude, 0);
  }
  // The unit is chosen before rounding: 90 gives 1.5 min, but 3599 gives 60.0 min.
  if (magnitude < kMinutesBelowS) {
    unit = u"min";
    return FixedText(magnitude / 60, 1);
  }
  unit = u"h";
  if (magnitude < kHoursBelowS) return FixedText(magnitude / 3600, 1);
  return u">9";
}

std::u16string FormatCardDistance(double metres) {
  if (std::isnan(metres)) return u"-.-";
  // 926 stays in metres; 926.4 becomes 0.50 nautical miles. Infinities pass the first test and end
  // in the capped texts.
  if (std::fabs(metres) <= kMetresUpToM) return FixedText(metres, 0);
  if (metres > kLargestShownM) return u">100";
  if (metres < -kLargestShownM) return u"<-100";
  return FixedText(metres / Velmar::kMetresPerNm, 2);
}

// Uses the same limit as FormatCardDistance, so number and unit agree; not-a-number fails the
// comparison and gives "nm".
std::u16string CardDistanceUnit(double metres) { return std::fabs(metres) <= kMetresUpToM ? u"m" : u"nm"; }

}  // namespace UI
