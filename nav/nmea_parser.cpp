#include "nav/nmea_parser.h"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "core/geodesy.h"
#include "nav/target.h"

namespace Velmar {

namespace {

// Numbers are read saturating here, far above any field's use, so that a long
// run of digits cannot overflow.
constexpr uint64_t kDigitsCap = 1000000000000000ULL;
constexpr uint64_t kMicro = 1000000;
constexpr uint16_t kU16Max = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // not a hexadecimal digit: counts as 0
}

// Returns field k of a sentence; field 1 begins after the comma at index 6. A
// field ends at the next comma or at the end (the checksum tail included); a
// field the sentence does not have is empty.
std::string_view Field(std::string_view s, int k) {
  size_t pos = 7;
  for (int i = 1; i < k; ++i) {
    const size_t comma = s.find(',', pos);
    if (comma == std::string_view::npos) return {};
    pos = comma + 1;
  }
  if (pos > s.size()) return {};
  const size_t end = s.find(',', pos);
  return s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

// Reads decimal digits only (an empty text gives 0); false for any other
// character: a numeric field that is not a number carries no value.
bool ReadDigits(std::string_view text, uint64_t& value) {
  value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value >= kDigitsCap / 10 ? kDigitsCap : value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Splits "whole.decimals" at its one '.'; false when a part holds a non-digit.
bool SplitDecimal(std::string_view text, std::string_view& whole, std::string_view& decimals) {
  const size_t point = text.find('.');
  whole = text.substr(0, point);
  decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  uint64_t unused = 0;
  return ReadDigits(whole, unused) && ReadDigits(decimals, unused);
}

int DecimalAt(std::string_view decimals, size_t i) { return i < decimals.size() ? decimals[i] - '0' : 0; }

// Speed and course: hundredths, the third decimal rounding; empty gives 0.
bool ReadHundredths(std::string_view text, uint64_t& hundredths) {
  std::string_view whole, decimals;
  if (!SplitDecimal(text, whole, decimals)) return false;
  uint64_t w = 0;
  ReadDigits(whole, w);
  hundredths = w * 100 + static_cast<uint64_t>(DecimalAt(decimals, 0) * 10 + DecimalAt(decimals, 1)) +
               (DecimalAt(decimals, 2) >= 5 ? 1 : 0);
  return true;
}

// HDOP in tenths, the second decimal rounding; empty gives 0.
bool ReadTenths(std::string_view text, uint16_t& tenths) {
  std::string_view whole, decimals;
  if (!SplitDecimal(text, whole, decimals)) return false;
  uint64_t w = 0;
  ReadDigits(whole, w);
  const uint64_t value = w * 10 + static_cast<uint64_t>(DecimalAt(decimals, 0)) + (DecimalAt(decimals, 1) >= 5 ? 1 : 0);
  tenths = value > kU16Max ? kU16Max : static_cast<uint16_t>(value);
  return true;
}

// Degrees and minutes ("ddmm.mmmm", or "dddmm.mmmm" with three degree digits):
// the point (or the field's end) must follow the minutes exactly, and the
// whole minutes must be below 60. Up to six decimals of minutes count, a
// seventh rounds; the millionths of a minute turn into millionths of a degree
// rounding half up.
bool ReadDegreesMinutes(std::string_view text, size_t degreeDigits, int32_t& microDeg) {
  const size_t pointAt = degreeDigits + 2;
  if (text.size() < pointAt) return false;
  const size_t point = text.find('.');
  if ((point == std::string_view::npos ? text.size() : point) != pointAt) return false;
  std::string_view whole, decimals;
  if (!SplitDecimal(text, whole, decimals)) return false;
  uint64_t degrees = 0;
  uint64_t minutes = 0;
  ReadDigits(whole.substr(0, degreeDigits), degrees);
  ReadDigits(whole.substr(degreeDigits), minutes);
  if (minutes >= 60) return false;
  uint64_t micro = 0;
  uint64_t weight = 100000;
  for (size_t i = 0; i < 6; ++i, weight /= 10) micro += static_cast<uint64_t>(DecimalAt(decimals, i)) * weight;
  if (DecimalAt(decimals, 6) >= 5) ++micro;
  const uint64_t totalMicroMinutes = minutes * kMicro + micro;
  uint64_t value = degrees * kMicro + totalMicroMinutes / 60;
  if (totalMicroMinutes % 60 > 29) ++value;
  microDeg = static_cast<int32_t>(value);  // at most 999 degrees and 59.9999995 minutes: fits
  return true;
}

bool StartsWith(std::string_view field, char upper) {
  return !field.empty() && (field[0] == upper || field[0] == upper - 'A' + 'a');
}

// The sign a hemisphere field gives: +1 for the positive letter, -1 for the
// negative one (either case), 0 for anything else, an empty field included:
// without it a position could lie on the other side of the world.
int HemisphereSign(std::string_view field, char positive, char negative) {
  if (field.size() != 1) return 0;
  if (StartsWith(field, positive)) return 1;
  if (StartsWith(field, negative)) return -1;
  return 0;
}

enum class PositionRead { kRead, kNone, kMalformed };

// Latitude, its hemisphere, longitude, its hemisphere from field `first` on.
// kNone when all four are empty (a receiver without a position sends them
// so); kMalformed unless each is well formed and the position lies within 90
// and 180 degrees.
PositionRead ReadPosition(std::string_view s, int first, int32_t& lat, int32_t& lon) {
  const std::string_view latText = Field(s, first);
  const std::string_view latHemisphere = Field(s, first + 1);
  const std::string_view lonText = Field(s, first + 2);
  const std::string_view lonHemisphere = Field(s, first + 3);
  if (latText.empty() && latHemisphere.empty() && lonText.empty() && lonHemisphere.empty()) {
    return PositionRead::kNone;
  }
  const int latSign = HemisphereSign(latHemisphere, 'N', 'S');
  const int lonSign = HemisphereSign(lonHemisphere, 'E', 'W');
  int32_t latAbs = 0;
  int32_t lonAbs = 0;
  if (latSign == 0 || lonSign == 0 || !ReadDegreesMinutes(latText, 2, latAbs) ||
      !ReadDegreesMinutes(lonText, 3, lonAbs) || !IsValidPosition(latAbs, lonAbs)) {
    return PositionRead::kMalformed;
  }
  lat = latSign * latAbs;
  lon = lonSign * lonAbs;
  return PositionRead::kRead;
}

// Knots in hundredths to millimetres per second, limited to 65535.
uint16_t MmPerSFromCentiKnots(uint64_t centiKnots) {
  const int64_t mmPerS = KnotsToMmPerS(centiKnots, 100);
  return mmPerS > kU16Max ? kU16Max : static_cast<uint16_t>(mmPerS);
}

uint16_t ClampU16(uint64_t v) { return v > kU16Max ? kU16Max : static_cast<uint16_t>(v); }
uint8_t ClampU8(uint64_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

// The leading number of a text as the C library reads it (leading blanks and a
// sign allowed, 0 when there is none). False for a value that is not a finite
// float: it cannot be a rate of turn.
bool ReadLeadingFloat(std::string_view text, float& out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && text[i] == '+' && !(i + 1 < text.size() && text[i + 1] == '-')) ++i;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)ptr;
  if (ec == std::errc::invalid_argument) {
    out = 0;
    return true;
  }
  if (ec != std::errc() || !std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
  out = static_cast<float>(value);
  return true;
}

}  // namespace

namespace {

// Cuts the sentence at a NUL and its line end. kNone for "$" + five
// characters + "," ... "*hh" with the right XOR checksum; kBadChecksum when
// the checksum tail is missing or does not match; kMalformed when the
// sentence identifier is not five characters.
NmeaParser::Rejection CheckSentence(std::string_view& s) {
  const size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if (s.size() < 10 || s[0] != '$' || s[s.size() - 3] != '*') return NmeaParser::Rejection::kBadChecksum;
  uint8_t sum = 0;
  for (size_t i = 1; i + 3 < s.size(); ++i) sum ^= static_cast<uint8_t>(s[i]);
  if (sum != HexValue(s[s.size() - 2]) * 16 + HexValue(s[s.size() - 1])) return NmeaParser::Rejection::kBadChecksum;
  return s.find(',') == 6 ? NmeaParser::Rejection::kNone : NmeaParser::Rejection::kMalformed;
}

// Reads n leading decimal digits of text as pairs: out[i] = digits 2i, 2i+1.
bool ReadPairs(std::string_view text, int pairs, int* out) {
  if (text.size() < static_cast<size_t>(2 * pairs)) return false;
  for (int i = 0; i < pairs; ++i) {
    const char a = text[2 * i];
    const char b = text[2 * i + 1];
    if (!IsDigit(a) || !IsDigit(b)) return false;
    out[i] = (a - '0') * 10 + (b - '0');
  }
  return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool RmcUtcSeconds(std::string_view s, int64_t& seconds) {
  if (CheckSentence(s) != NmeaParser::Rejection::kNone || s.substr(3, 3) != "RMC") return false;
  int hms[3];
  int dmy[3];
  if (!ReadPairs(Field(s, 1), 3, hms) || !ReadPairs(Field(s, 9), 3, dmy)) return false;
  if (hms[0] > 23 || hms[1] > 59 || hms[2] > 60 || dmy[0] < 1 || dmy[0] > 31 || dmy[1] < 1 || dmy[1] > 12) {
    return false;
  }
  const int year = dmy[2] >= 80 ? 1900 + dmy[2] : 2000 + dmy[2];
  seconds = DaysSinceEpoch(year, dmy[1], dmy[0]) * 86400 + hms[0] * 3600 + hms[1] * 60 + hms[2];
  return true;
}

int NmeaParser::Parse(std::string_view s) {
  rejection_ = Rejection::kNone;
  const Rejection checked = CheckSentence(s);
  if (checked != Rejection::kNone) return Reject(checked);
  const std::string_view type = s.substr(3, 3);
  if (type == "RMC") return ParseRmc(s);
  if (type == "GGA") return ParseGga(s);
  if (type == "VTG") return ParseVtg(s);
  if (type == "ROT") return ParseRot(s);
  if (type == "HDT") return ParseHdt(s);
  return Reject(Rejection::kUnsupported);
}

int NmeaParser::Reject(Rejection why) {
  rejection_ = why;
  return kNone;
}

void NmeaParser::StoreTalker(std::string_view s) {
  state_.talker[0] = s[1];
  state_.talker[1] = s[2];
  state_.talker[2] = '\0';
}

int NmeaParser::ParseRmc(std::string_view s) {
  state_.fixStatus = 'V';
  if (!StartsWith(Field(s, 2), 'A')) return Reject(Rejection::kNotValid);
  int32_t lat = 0;
  int32_t lon = 0;
  uint64_t speed = 0;
  uint64_t course = 0;
  switch (ReadPosition(s, 3, lat, lon)) {
    case PositionRead::kRead: break;
    case PositionRead::kNone: return Reject(Rejection::kNotValid);
    case PositionRead::kMalformed: return Reject(Rejection::kMalformed);
  }
  if (!ReadHundredths(Field(s, 7), speed) || !ReadHundredths(Field(s, 8), course)) {
    return Reject(Rejection::kMalformed);
  }
  state_.latMicroDeg = lat;
  state_.lonMicroDeg = lon;
  // An empty speed or course is one the device does not know (a course at
  // rest, commonly): not 0.
  state_.sogMmPerS = Field(s, 7).empty() ? kNmeaNotGiven : MmPerSFromCentiKnots(speed);
  state_.cogCentiDeg = Field(s, 8).empty() ? kNmeaNotGiven : ClampU16(course);
  state_.fixStatus = 'A';
  StoreTalker(s);
  return kRmc;
}

int NmeaParser::ParseGga(std::string_view s) {
  state_.fixStatus = 'V';
  state_.satellitesInUse = 0;
  state_.fixQuality = 0;
  state_.hdopTenths = 0;
  int32_t lat = 0;
  int32_t lon = 0;
  switch (ReadPosition(s, 2, lat, lon)) {
    case PositionRead::kRead: break;
    case PositionRead::kNone: return Reject(Rejection::kNotValid);
    case PositionRead::kMalformed: return Reject(Rejection::kMalformed);
  }
  // Kept even when the fix test below fails; the status 'V' marks it unusable.
  state_.latMicroDeg = lat;
  state_.lonMicroDeg = lon;
  uint64_t quality = 0;
  uint64_t satellites = 0;
  uint16_t hdop = 0;
  if (!ReadDigits(Field(s, 6), quality)) return Reject(Rejection::kMalformed);
  if (quality == 0) return Reject(Rejection::kNotValid);
  if (!ReadDigits(Field(s, 7), satellites) || !ReadTenths(Field(s, 8), hdop)) return Reject(Rejection::kMalformed);
  state_.fixQuality = ClampU8(quality);
  state_.satellitesInUse = ClampU8(satellites);
  state_.hdopTenths = hdop;
  state_.fixStatus = 'A';
  StoreTalker(s);
  return kGga;
}

int NmeaParser::ParseVtg(std::string_view s) {
  // Receivers send empty fields (and the mode 'N', data not valid) while they
  // do not know the course: that is no news, not a ship at rest heading north.
  if (Field(s, 1).empty() || Field(s, 5).empty() || StartsWith(Field(s, 9), 'N')) {
    return Reject(Rejection::kNotValid);
  }
  uint64_t course = 0;
  uint64_t speed = 0;
  if (!ReadHundredths(Field(s, 1), course) || !ReadHundredths(Field(s, 5), speed)) {
    return Reject(Rejection::kMalformed);
  }
  state_.cogCentiDeg = ClampU16(course);
  state_.sogMmPerS = MmPerSFromCentiKnots(speed);
  StoreTalker(s);
  return kVtg;
}

int NmeaParser::ParseRot(std::string_view s) {
  state_.rotStatus = 'V';
  const std::string_view rate = Field(s, 1);
  float value = 0;
  if (rate.empty()) return Reject(Rejection::kNotValid);
  if (!ReadLeadingFloat(rate, value)) return Reject(Rejection::kMalformed);
  if (!StartsWith(Field(s, 2), 'A')) return Reject(Rejection::kNotValid);
  state_.rotDegPerMin = value;
  state_.rotStatus = 'A';
  return kRot;
}

int NmeaParser::ParseHdt(std::string_view s) {
  if (Field(s, 1).empty()) return Reject(Rejection::kNotValid);
  if (!StartsWith(Field(s, 2), 'T')) return Reject(Rejection::kMalformed);
  return kHdt;
}

}  // namespace Velmar
