#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// The texts the information blocks and ship cards show for numbers and
// positions, and the parser of the coordinates typed into the coordinate
// editors. Narrow texts are UTF-8; the degree sign is "°".

// Returns "0" for a value within 1e-6 of 0, else the value (its magnitude
// when absolute is set) with one decimal: 12.3, -0.5, 100.0.
std::string FormatNumber(double value, bool absolute);
// Returns a ship's length, beam, draught or antenna distance in metres as
// FormatNumber writes its magnitude, or "---" for 0, which AIS and an unset
// configuration give for a dimension that is not known.
std::string FormatDimension(double metres);

// Returns a latitude (millionths of a degree) as three-digit degrees, "°",
// minutes with three decimals and N or S, e.g. "031°30.000N". The minutes are
// rounded to 0.001 with the carry going into the degrees, so no text shows
// 60 minutes; a result beyond 90 degrees (as the missing-value marker gives)
// is "-.-".
std::string FormatLatitude(int32_t latMicroDeg);
// The same for a longitude with E or W and the range 180 degrees:
// "121°30.000E".
std::string FormatLongitude(int32_t lonMicroDeg);

// Returns degrees as whole degrees, "°", whole minutes, "'", seconds with
// one decimal and '"': 31.5125 gives 31°30'45.0".
std::u16string FormatDegMinSec(double degrees);

// Parses a typed coordinate into degrees: decimal degrees ("31.5", "-31.5"),
// degrees and decimal minutes ("31°30", "121 30.0E"), degrees, minutes and
// seconds ("31°30'45\""), optionally ending in a hemisphere letter (N/E
// positive, S/W negative; not together with a leading '-'). Returns false,
// with degrees 0, for a text it does not accept.
bool ParseCoordinate(std::u16string_view text, double& degrees);
// Parses a typed latitude: a coordinate ParseCoordinate takes whose
// hemisphere letter, when it has one, is N or S, within 90 degrees either
// way. Returns false, with degrees 0, for any other text.
bool ParseLatitude(std::u16string_view text, double& degrees);
// The same for a longitude: E or W, within 180 degrees either way.
bool ParseLongitude(std::u16string_view text, double& degrees);

// Splits text at each character of separator (the next piece starts the
// separator's length after it), trims each piece of blanks and appends the
// non-empty ones to pieces. Returns how many it appended; 0 for an empty text
// or separator.
int SplitString(std::string_view text, std::vector<std::string>& pieces, std::string_view separator);

}  // namespace Velmar
