#pragma once

#include <cstdint>
#include <string>

namespace Velmar {

// The texts of durations, distances and speeds that layers and panels show.
// Wide texts, numbers in fixed notation.

// Returns "1h2min5s", "1min0s" or "59s"; "0s" for 0 or less, "-.-" for
// INT_MAX (unknown).
std::u16string FormatDuration(int32_t seconds);

// Returns metres with one decimal and "m" below 926 m (either sign), else
// nautical miles with two decimals and "nm"; beyond +/-100 nm ">100nm" or
// "<-100nm".
std::u16string FormatDistance(double metres);

// Returns the number of FormatDistance and writes its unit ("m" or "nm")
// apart; metres are truncated toward zero to a whole number; beyond
// +/-100 nm the number is ">100" or "<-100".
std::u16string FormatDistanceParts(double metres, std::u16string& unit);

// Returns a speed in metres per second as knots with one decimal, no unit;
// "0.0" within 0.01 knots of zero.
std::u16string FormatSpeed(double metresPerSecond);

}  // namespace Velmar
