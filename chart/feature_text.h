#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

class CellFeature;
class InstTE;
class InstTX;
class S57Dictionary;

// A calendar date read from an S-57 date attribute; a part that is 0 was not
// given.
struct S57Date {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
};

// Returns whether text is one of the three S-57 date forms: "CCYYMMDD",
// "--MMDD" or "--MM" (digits only); out receives the parts, 0 for those the
// form leaves out.
bool ParseS57Date(std::string_view text, S57Date& out);

// Returns the UTC calendar date of the reference time: displayDate seconds
// since 1970, or now when displayDate is negative. False when the time cannot
// be converted.
bool ReferenceDate(int64_t displayDate, S57Date& out);

// Returns whether the feature is out of force on the reference date, judged
// from DATSTA, DATEND, PERSTA and PEREND (limits inclusive). A missing, empty
// or malformed attribute is ignored. A periodic range whose start (month,
// day) lies after its end, both without a year, runs over the turn of the
// year: in force on or after the start or on or before the end. Without a
// dictionary nothing is out of date.
bool IsFeatureOutOfDate(const CellFeature& feature, const S57Dictionary* dictionary, const S57Date& reference);

// Returns the word of a NATSUR (nature of surface) code; empty for a code
// outside 1..18.
std::string_view NatsurWord(int32_t code);

// Writes the light description of the current feature into text, replacing
// it (the conditional symbology of lights provides it).
using LightDescriptionFn = std::function<void(std::string& text)>;

// What the feature texts are read from: the current feature, the dictionary
// that turns acronyms into codes (null: every text is empty), whether
// national names are preferred, and the light description (empty: none).
struct FeatureTextSource {
  const CellFeature* feature = nullptr;
  const S57Dictionary* dictionary = nullptr;
  bool useNationalText = true;
  LightDescriptionFn lightDescription;
};

// Appends the text of one attribute of the feature: OBJNAM and INFORM give
// way to non-empty NOBJNM and NINFOM when national names are preferred;
// NATSUR codes become words joined by ","; any other value as stored.
// Nothing is appended for an unknown acronym or without a dictionary.
void FeatureText(const FeatureTextSource& source, std::string_view acronym, std::string& out);

// Replaces out by the text a TX shows: the light description for the literal
// "'LITDSN'", else the attribute's text.
void TxText(const FeatureTextSource& source, const InstTX& tx, std::string& out);

// Replaces out by the text a TE shows: its format filled with the values of
// its attributes (FormatTeText).
void TeText(const FeatureTextSource& source, const InstTE& te, std::string& out);

// Replaces out by the format with its quotes stripped and each %-conversion
// filled with the next value: integers (c d i o u x X) read as a decimal long
// long, floats (e E f g G) as a double, strings (s S) copied; flags, width and
// precision are honoured, '*' and length modifiers dropped, widths and
// precisions above 999 taken as 999, each number cut to 31 characters; n and
// p print nothing. An empty value prints nothing but uses its place; once the
// values run out the rest of the format is copied as it stands; a "%" with no
// conversion ends the text. Empty when the format is empty or every value is.
void FormatTeText(std::string_view format, const std::vector<std::string>& values, std::string& out);

}  // namespace Velmar
