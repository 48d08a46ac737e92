/*
 * Turns positions and numbers into display text and typed text back into degrees, keeping no state
 * between calls. Parsing runs in layers: ParseLatitude and ParseLongitude add an axis and range
 * check to ParseCoordinate, which takes off blanks, the sign and the hemisphere letter. The bare
 * number then goes through SplitParts, and the count of parts decides how it is read. The sign is
 * put back only at the end, so degrees, minutes and seconds are summed as magnitudes.
 */
#include "app/coordinate_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/rounding.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/value_ranges.h"

namespace Velmar {
namespace {

constexpr double kNearZero = 1e-6;
constexpr int64_t kMilliMinutesPerDegree = 60000;

// Degrees, minutes rounded to 0.001 (carried into the degrees) and the
// hemisphere letter; "-.-" beyond the range.
std::string FormatDegreesMinutes(int32_t microDeg, int64_t maxDeg, char positive, char negative) {
  // Widened before the magnitude is taken, because negating the smallest int32_t would overflow.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(microDeg));
  const double x = static_cast<double>(magnitude) / 1000000.0;
  int64_t deg = static_cast<int64_t>(std::trunc(x));
  int64_t milliMin = RoundHalfAwayI64((x - static_cast<double>(deg)) * 60.0 * 1000.0);
  // For 31999999 the fraction gives 59999.94, rounded to 60000 thousandths of a minute; the
  // division carries that into the degrees and the text reads 032°0.000N. The range check follows
  // the carry so that it sees the final degrees.
  deg += milliMin / kMilliMinutesPerDegree;
  milliMin %= kMilliMinutesPerDegree;
  if (deg > maxDeg) return "-.-";
  char text[48];
  std::snprintf(text, sizeof text, "%03lld%.*s%lld.%03lld%c", static_cast<long long>(deg),
                static_cast<int>(kDegreeSign.size()), kDegreeSign.data(), static_cast<long long>(milliMin / 1000),
                static_cast<long long>(milliMin % 1000), microDeg < 0 ? negative : positive);
  return text;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The leading number of a text, 0 when it has none.
double LeadingNumber(std::u16string_view part) {
  const std::string narrow = ToNarrow(part);
  // strtod stops at the first character that cannot continue the number, so the last piece of
  // 31°30'45.5"N, which still holds its seconds mark, reads as 45.5.
  return std::strtod(narrow.c_str(), nullptr);
}

// A text that must be a decimal number as a whole.
bool DecimalValue(std::u16string_view part, double& value) {
  std::string narrow = ToNarrow(part);
  TrimLeft(narrow, kWhitespace);
  TrimRight(narrow, kWhitespace);
  if (!IsNumber(narrow)) return false;
  value = std::strtod(narrow.c_str(), nullptr);
  return true;
}

// The pieces are views into the text that was split, so that text must outlive them. lastSeparator
// stays npos only when no separator was met, and pieces is then empty too.
struct Parts {
  std::vector<std::u16string_view> pieces;
  size_t lastSeparator = std::u16string_view::npos;
};

// Every character but a digit closes a part, a '.' ends the scan; what
// follows the last separator is one more part.
Parts SplitParts(std::u16string_view text) {
  Parts parts;
  size_t partStart = 0;
  // In 31°30.5 the degree sign closes 31 and the point ends the scan, leaving 30.5 as the tail.
  // 31.5 meets no separator before its point, so it yields no pieces and is later read as plain
  // decimal degrees.
  for (size_t i = 0; i < text.size() && text[i] != u'.'; ++i) {
    if (IsDigit(text[i])) continue;
    parts.pieces.push_back(text.substr(partStart, i - partStart));
    parts.lastSeparator = i;
    partStart = i + 1;
  }
  // Without the emptiness test npos + 1 would wrap to 0 and the whole text would be added as a
  // piece.
  if (!parts.pieces.empty() && parts.lastSeparator + 1 < text.size()) {
    parts.pieces.push_back(text.substr(parts.lastSeparator + 1));
  }
  return parts;
}

// Indexes three pieces unchecked, so callers test the count first. 31, 30 and 45 give 30 + 45 / 60
// = 30.75 minutes, then 31 + 30.75 / 60 = 31.5125 degrees.
double FromThreeParts(const Parts& parts) {
  return LeadingNumber(parts.pieces[0]) +
         (LeadingNumber(parts.pieces[1]) + LeadingNumber(parts.pieces[2]) / 60.0) / 60.0;
}

// Degrees and decimal minutes, degrees, minutes and seconds, or decimal
// degrees, by the number of parts.
bool ParseNumberForms(std::u16string_view text, double& value) {
  const Parts parts = SplitParts(text);
  if (parts.pieces.size() == 2) {
    double deg = 0;
    double minutes = 0;
    // Both halves must be numbers as a whole, stricter than the three-part form: 121 30.0 gives
    // 121 + 30 / 60 = 121.5.
    if (!DecimalValue(text.substr(0, parts.lastSeparator), deg) ||
        !DecimalValue(text.substr(parts.lastSeparator + 1), minutes)) {
      return false;
    }
    value = deg + minutes / 60.0;
    return true;
  }
  if (parts.pieces.size() == 3) {
    value = FromThreeParts(parts);
    return true;
  }
  // Untrimmed: a blank before a hemisphere letter ("45 N") is refused.
  const std::string narrow = ToNarrow(text);
  if (!IsNumber(narrow)) return false;
  value = std::strtod(narrow.c_str(), nullptr);
  return true;
}

std::u16string_view Trimmed(std::u16string_view text) {
  constexpr std::u16string_view kBlanks = u"\t\n\v\f\r ";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::u16string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// A coordinate of one axis: the letters of the other axis and values outside
// the range are refused.
bool ParseInHemisphere(std::u16string_view text, std::u16string_view otherAxis, const ValueRange& range,
                       double& degrees) {
  const std::u16string_view trimmed = Trimmed(text);
  double value = 0;
  degrees = 0;
  if (!ParseCoordinate(text, value)) return false;
  // back() needs a non-empty text, which the successful ParseCoordinate call has already
  // established. 31.5E parses as 31.5 there but is refused here as a latitude.
  if (otherAxis.find(trimmed.back()) != std::u16string_view::npos || !range.Holds(value)) return false;
  degrees = value;
  return true;
}

}  // namespace

std::string FormatNumber(double value, bool absolute) {
  if (std::fabs(value) <= kNearZero) return "0";
  // The largest double has 309 digits before the point, so it fits with sign and decimal.
  char text[400];
  std::snprintf(text, sizeof text, "%.1f", absolute ? std::fabs(value) : value);
  return text;
}

std::string FormatDimension(double metres) {
  return std::fabs(metres) <= kNearZero ? "---" : FormatNumber(metres, true);
}

std::string FormatLatitude(int32_t latMicroDeg) { return FormatDegreesMinutes(latMicroDeg, 90, 'N', 'S'); }

std::string FormatLongitude(int32_t lonMicroDeg) { return FormatDegreesMinutes(lonMicroDeg, 180, 'E', 'W'); }

std::u16string FormatDegMinSec(double degrees) {
  // Each floor leaves the fraction for the next unit: 31.5125 leaves 0.5125, which is 30.75
  // minutes, and 0.75 of a minute is 45.0 seconds.
  const double deg = std::floor(degrees);
  const double minutes = (degrees - deg) * 60.0;
  const double wholeMinutes = std::floor(minutes);
  const double seconds = (minutes - wholeMinutes) * 60.0;
  char text[400];
  std::snprintf(text, sizeof text, "%.0f%.*s%.0f'%.1f\"", deg, static_cast<int>(kDegreeSign.size()), kDegreeSign.data(),
                wholeMinutes, seconds);
  return ToWide(text);
}

bool ParseCoordinate(std::u16string_view text, double& degrees) {
  degrees = 0;
  text = Trimmed(text);
  if (text.empty()) return false;
  // The minus is taken off here because SplitParts would treat it as a separator.
  const bool leadingMinus = text.front() == u'-';
  if (leadingMinus) {
    text = Trimmed(text.substr(1));
    if (text.empty()) return false;
  }
  bool negative = leadingMinus;
  double value = 0;
  const char16_t last = text.back();
  if (last == u'"') {
    // A closing seconds mark admits only the three-part form, so 45" alone is refused.
    text.remove_suffix(1);
    if (text.empty()) return false;
    const Parts parts = SplitParts(text);
    if (parts.pieces.size() != 3) return false;
    value = FromThreeParts(parts);
  } else {
    if (!IsDigit(last)) {
      if (leadingMinus) return false;
      if (last == u'S' || last == u's' || last == u'W' || last == u'w') {
        negative = true;
      } else if (last != u'N' && last != u'n' && last != u'E' && last != u'e') {
        return false;
      }
      text.remove_suffix(1);
      if (text.empty()) return false;
    }
    if (!ParseNumberForms(text, value)) return false;
  }
  // Negating the sum makes -31°30 come out as -(31 + 0.5) = -31.5, with the minutes counted away
  // from zero.
  degrees = negative ? -value : value;
  return true;
}

bool ParseLatitude(std::u16string_view text, double& degrees) {
  return ParseInHemisphere(text, u"EeWw", Ranges::kLatitudeDeg, degrees);
}

bool ParseLongitude(std::u16string_view text, double& degrees) {
  return ParseInHemisphere(text, u"NnSs", Ranges::kLongitudeDeg, degrees);
}

int SplitString(std::string_view text, std::vector<std::string>& pieces, std::string_view separator) {
  if (text.empty() || separator.empty()) return 0;
  int count = 0;
  const auto add = [&](std::string_view piece) {
    std::string trimmed(piece);
    TrimLeft(trimmed, kWhitespace);
    TrimRight(trimmed, kWhitespace);
    // Dropped pieces leave no gap: a,,b split at a comma appends two pieces, so an index does not
    // tell the field's position.
    if (trimmed.empty()) return;
    pieces.push_back(std::move(trimmed));
    ++count;
  };
  size_t start = 0;
  while (start <= text.size()) {
    const size_t at = text.find_first_of(separator, start);
    if (at == std::string_view::npos) break;
    add(text.substr(start, at - start));
    start = at + separator.size();
  }
  // A longer separator can carry start past the end of the text, where substr would throw.
  if (start < text.size()) add(text.substr(start));
  return count;
}

}  // namespace Velmar
