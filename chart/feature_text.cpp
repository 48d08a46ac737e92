/*
 * Decides from S-57 date attributes whether a cell feature is in force on a reference date, and
 * builds the texts that TX and TE instructions show for it. Dates are parsed into year, month and
 * day parts, where 0 means not given and is left out of comparisons. Texts start as attribute
 * values looked up by acronym; a TE then runs them through a printf-like formatter that rebuilds
 * each numeric conversion, so the stored format itself never reaches snprintf.
 */
#include "chart/feature_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "chart/cell_feature.h"
#include "core/time_util.h"
#include "s52/inst.h"
#include "s52/s57_dictionary.h"

namespace Velmar {
namespace {

// Indexed directly by code, so the empty entry 0 must stay in front and the order must not change;
// code 4 gives "sand".
constexpr std::string_view kNatsurWords[] = {
    "",      "mud",  "clay", "silt", "sand",  "stone", "gravel",   "pebbles", "cobbles", "rock",
    "marsh", "lava", "snow", "ice",  "coral", "swamp", "bog/moor", "shells",  "boulder",
};

// Number buffer of one conversion, terminator included.
constexpr size_t kNumberBufferSize = 32;
// Widths and precisions beyond this are cut: the text is cut to 31
// characters anyway, and huge ones would make the formatter pad for long.
constexpr int32_t kMaxWidthOrPrecision = 999;

// Length modifiers such as l are absent, so the search for the end of "%4.1lf" runs on to f. The n
// and p are listed so that they end a conversion and can then be dropped.
constexpr std::string_view kConversionChars = "cCdiouxXeEfgGnpsS";

// The caller checks the length first: at + n must not pass the end of text. On a false return
// value holds the digits read so far.
bool ReadDigits(std::string_view text, size_t at, size_t n, int32_t& value) {
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int32_t AttributeCode(const S57Dictionary* dictionary, std::string_view acronym) {
  const S57DictEntry* entry = dictionary ? dictionary->FindAttribute(acronym) : nullptr;
  return entry ? entry->code : 0;
}

// Returns whether the attribute holds a parsable date.
bool DateAttribute(const CellFeature& feature, const S57Dictionary* dictionary, std::string_view acronym,
                   S57Date& date) {
  // The dictionary is used unchecked here, so IsFeatureOutOfDate must have turned away a null one
  // first.
  const S57DictEntry* entry = dictionary->FindAttribute(acronym);
  std::string_view text;
  if (entry == nullptr || !feature.GetText(entry->code, text) || text.empty()) return false;
  return ParseS57Date(text, date);
}

// Returns true when the reference lies before the start.
bool BeforeStart(const S57Date& start, const S57Date& ref) {
  // Parts are compared from year down to day, and the first that differs decides; a part the start
  // lacks is skipped. For start "--11" and 3 November the months match and there is no day to
  // compare, so the date is not before the start.
  if (start.year != 0) {
    if (ref.year < start.year) return true;
    if (ref.year > start.year) return false;
  }
  if (start.month != 0) {
    if (ref.month < start.month) return true;
    if (ref.month > start.month) return false;
  }
  return start.day != 0 && ref.day < start.day;
}

// Returns true when the reference lies after the end.
bool AfterEnd(const S57Date& end, const S57Date& ref) {
  if (end.year != 0) {
    if (ref.year > end.year) return true;
    if (ref.year < end.year) return false;
  }
  if (end.month != 0) {
    if (ref.month > end.month) return true;
    if (ref.month < end.month) return false;
  }
  return end.day != 0 && ref.day > end.day;
}

// True for a yearless periodic range whose start comes after its end in the
// calendar, that is one that runs over the turn of the year.
bool WrapsYear(const S57Date& start, const S57Date& end) {
  if (start.year != 0 || end.year != 0 || start.month == 0 || end.month == 0) return false;
  // An end without a day covers its whole month, so equal months do not wrap then.
  return start.month > end.month || (start.month == end.month && end.day != 0 && start.day > end.day);
}

// The periodic test. Kept apart from the dated one so that a winter period
// (November to March) is in force in December and February.
bool OutOfPeriod(const CellFeature& feature, const S57Dictionary* dictionary, const S57Date& ref) {
  S57Date start, end;
  const bool hasStart = DateAttribute(feature, dictionary, "PERSTA", start);
  const bool hasEnd = DateAttribute(feature, dictionary, "PEREND", end);
  // For "--1101" to "--0331", 15 July is both before the start and after the end, so out. 15
  // December is after the end but not before the start, so in force; joining the tests with "or"
  // would rule out December and February too.
  if (hasStart && hasEnd && WrapsYear(start, end)) return BeforeStart(start, ref) && AfterEnd(end, ref);
  return (hasStart && BeforeStart(start, ref)) || (hasEnd && AfterEnd(end, ref));
}

void AppendNatsurWords(std::string_view value, std::string& out) {
  size_t at = 0;
  for (bool first = true;; first = false) {
    const size_t comma = value.find(',', at);
    // strtol needs a terminated string, which a view into value does not give, hence the copy.
    const std::string piece(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (!first) out += ',';
    // An empty or unknown piece adds no word but keeps its comma: "4,,17" becomes "sand,,shells".
    out += NatsurWord(static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10)));
    if (comma == std::string_view::npos) return;
    at = comma + 1;
  }
}

// A conversion's flags, width and precision as the formatter takes them,
// rebuilt from whatever the stored format held between "%" and its
// conversion character.
std::string CleanConversion(std::string_view between) {
  std::string conv = "%";
  size_t i = 0;
  while (i < between.size() && between[i] != '\0' && std::strchr("-+ #0", between[i]) != nullptr) conv += between[i++];
  auto number = [&] {
    int32_t n = 0;
    bool any = false;
    while (i < between.size() && between[i] >= '0' && between[i] <= '9') {
      // Stops growing once past 999, so a long run of digits cannot overflow: "12345" stops at
      // 1234 and is written as 999.
      if (n <= kMaxWidthOrPrecision) n = n * 10 + (between[i] - '0');
      any = true;
      ++i;
    }
    if (any) conv += std::to_string(n > kMaxWidthOrPrecision ? kMaxWidthOrPrecision : n);
  };
  // '*' would read an argument that is not there: it is skipped, as are
  // length modifiers and anything else the value types do not need.
  while (i < between.size() && between[i] == '*') ++i;
  number();
  while (i < between.size() && between[i] == '*') ++i;
  if (i < between.size() && between[i] == '.') {
    conv += '.';
    ++i;
    while (i < between.size() && between[i] == '*') ++i;
    number();
  }
  return conv;
}

void AppendFormatted(const char* format, auto value, std::string& out) {
  char buffer[kNumberBufferSize];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n <= 0) return;
  // snprintf returns the length it wanted, which may exceed the buffer, so the stored characters
  // are counted instead. A NUL from a %c of 0 also ends the count.
  out.append(buffer, strnlen(buffer, sizeof buffer - 1));
}

// Appends one conversion of value; conversion is the character that ended it.
void AppendConversion(std::string_view between, char conversion, const std::string& value, std::string& out) {
  if (value.empty() || conversion == 'n' || conversion == 'p') return;
  if (conversion == 's' || conversion == 'S') {
    out += value;
    return;
  }
  std::string conv = CleanConversion(between);
  if (std::strchr("eEfgG", conversion) != nullptr) {
    conv += conversion;
    AppendFormatted(conv.c_str(), std::strtod(value.c_str(), nullptr), out);
    return;
  }
  const long long integer = std::strtoll(value.c_str(), nullptr, 10);
  if (conversion == 'c' || conversion == 'C') {
    conv += 'c';
    AppendFormatted(conv.c_str(), static_cast<int>(static_cast<unsigned char>(integer)), out);
  } else if (conversion == 'd' || conversion == 'i') {
    conv += "lld";
    AppendFormatted(conv.c_str(), integer, out);
  } else {
    conv += "ll";
    conv += conversion;
    AppendFormatted(conv.c_str(), static_cast<unsigned long long>(integer), out);
  }
}

std::string_view StripQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return text;
}

}  // namespace

// The length picks the form before ReadDigits indexes the text. The parts go into d first so that
// a failed parse leaves out untouched. "--1101" gives month 11, day 1 and year 0.
bool ParseS57Date(std::string_view text, S57Date& out) {
  S57Date d;
  bool ok = false;
  if (text.size() == 8) {
    ok = ReadDigits(text, 0, 4, d.year) && ReadDigits(text, 4, 2, d.month) && ReadDigits(text, 6, 2, d.day);
  } else if (text.size() == 6 && text.substr(0, 2) == "--") {
    ok = ReadDigits(text, 2, 2, d.month) && ReadDigits(text, 4, 2, d.day);
  } else if (text.size() == 4 && text.substr(0, 2) == "--") {
    ok = ReadDigits(text, 2, 2, d.month);
  }
  if (ok) out = d;
  return ok;
}

bool ReferenceDate(int64_t displayDate, S57Date& out) {
  const std::time_t seconds = static_cast<std::time_t>(displayDate < 0 ? NowSeconds() : displayDate);
  std::tm tm{};
  if (gmtime_r(&seconds, &tm) == nullptr) return false;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  return true;
}

bool IsFeatureOutOfDate(const CellFeature& feature, const S57Dictionary* dictionary, const S57Date& reference) {
  if (dictionary == nullptr) return false;
  S57Date date;
  if (DateAttribute(feature, dictionary, "DATSTA", date) && BeforeStart(date, reference)) return true;
  if (DateAttribute(feature, dictionary, "DATEND", date) && AfterEnd(date, reference)) return true;
  return OutOfPeriod(feature, dictionary, reference);
}

std::string_view NatsurWord(int32_t code) {
  if (code < 1 || code >= static_cast<int32_t>(std::size(kNatsurWords))) return {};
  return kNatsurWords[code];
}

void FeatureText(const FeatureTextSource& source, std::string_view acronym, std::string& out) {
  if (source.feature == nullptr) return;
  const int32_t code = AttributeCode(source.dictionary, acronym);
  if (code == 0) return;
  std::string_view text;
  if (source.useNationalText && (acronym == "OBJNAM" || acronym == "INFORM")) {
    const int32_t national = AttributeCode(source.dictionary, acronym == "OBJNAM" ? "NOBJNM" : "NINFOM");
    if (national != 0 && source.feature->GetText(national, text) && !text.empty()) {
      out += text;
      return;
    }
  }
  if (!source.feature->GetText(code, text)) return;
  if (acronym == "NATSUR") {
    AppendNatsurWords(text, out);
  } else {
    out += text;
  }
}

void TxText(const FeatureTextSource& source, const InstTX& tx, std::string& out) {
  out.clear();
  // Matched with its quotes and before anything else, since FeatureText would look it up as an
  // acronym.
  if (tx.text == "'LITDSN'") {
    if (source.lightDescription) source.lightDescription(out);
    return;
  }
  FeatureText(source, tx.text, out);
}

void TeText(const FeatureTextSource& source, const InstTE& te, std::string& out) {
  // One slot for each attribute, empty ones too, so that the nth conversion meets the nth
  // attribute.
  std::vector<std::string> values(te.attributes.size());
  for (size_t i = 0; i < values.size(); ++i) FeatureText(source, te.attributes[i], values[i]);
  FormatTeText(te.text, values, out);
}

// For "'clr %4.1lf'" and the value "12.34" the quotes go, "clr " is copied, the conversion is
// rebuilt as "%4.1f" and the result is "clr 12.3".
void FormatTeText(std::string_view format, const std::vector<std::string>& values, std::string& out) {
  out.clear();
  format = StripQuotes(format);
  bool anyValue = false;
  for (const std::string& v : values) anyValue = anyValue || !v.empty();
  if (format.empty() || !anyValue) return;

  size_t next = 0;
  size_t at = 0;
  while (at < format.size()) {
    const size_t percent = format.find('%', at);
    if (percent == std::string_view::npos) {
      out += format.substr(at);
      return;
    }
    out += format.substr(at, percent - at);
    if (next >= values.size()) {
      out += format.substr(percent);
      return;
    }
    const size_t end = format.find_first_of(kConversionChars, percent + 1);
    if (end == std::string_view::npos) return;
    // next moves on even for an empty value, so later conversions keep their own: "%s-%s" with an
    // empty first value and "B" gives "-B".
    AppendConversion(format.substr(percent + 1, end - percent - 1), format[end], values[next++], out);
    at = end + 1;
  }
}

}  // namespace Velmar
