#pragma once

#include <string>

namespace UI {

// The time and distance texts of the ship cards and their row groups.

// Returns the text of a time in seconds and writes its unit: -1 "---" with
// no unit; otherwise the magnitude, truncated toward zero, as whole seconds
// "s" below 60, minutes "min" with one decimal below 3600, hours "h" with one
// decimal below 32400, and ">9" "h" from there on (however large, so a
// 64-bit or out-of-range magnitude never wraps). A time that is not a number
// or infinite gives "-.-" with no unit.
std::u16string FormatCardTime(double seconds, std::u16string& unit);

// Returns the number of a distance in metres: whole metres up to 926 m
// either side, ">100" above 100 nautical miles, "<-100" below -100 nautical
// miles, else nautical miles with two decimals. The caller picks the unit (CardDistanceUnit).
// A distance that is not a number gives "-.-".
std::u16string FormatCardDistance(double metres);

// Returns "m" when the magnitude is at most 926 m, else "nm".
std::u16string CardDistanceUnit(double metres);

// Returns the value with the given decimals in fixed notation, rounded as the
// standard streams round.
std::u16string FixedText(double value, int decimals);

}  // namespace UI
