/*
 * Turns typed text into numbers and judges host names. Both number readers trim blanks, drop a
 * leading '+' and then require std::from_chars to consume the whole remainder; a failure comes
 * back as an empty optional. HostRefusal is the reverse: an empty result means acceptance.
 */
#include "core/value_ranges.h"

#include <charconv>
#include <cmath>

namespace Velmar {
namespace {

// The longest host name the name service takes.
constexpr size_t kMaxHostLength = 253;

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A leading '+' is taken like no sign; the reader itself takes only '-'.
std::string_view WithoutPlus(std::string_view text) {
  // The plus goes only when no second sign follows: "+5" reads as 5, while "+-5" and a lone "+"
  // stay whole and from_chars refuses them.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':';
}

}  // namespace

std::optional<double> DecimalText(std::string_view text) {
  text = WithoutPlus(TrimBlanks(text));
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan", hence the finite check; "12x" stops at the x, so ptr
  // falls short of end.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> WholeNumberIn(std::string_view text, const ValueRange& range) {
  text = WithoutPlus(TrimBlanks(text));
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !range.Holds(double(value))) return std::nullopt;
  return value;
}

std::string_view HostRefusal(std::string_view host) {
  if (host.empty()) return Ranges::kHostMissing;
  if (host.size() > kMaxHostLength) return Ranges::kHostInvalid;
  bool alphanumeric = false;
  for (const char c : host) {
    if (!HostCharacter(c)) return Ranges::kHostInvalid;
    // Punctuation alone, such as "-.-", passes the character test but not this one.
    alphanumeric = alphanumeric || (c != '.' && c != '-' && c != '_' && c != ':');
  }
  return alphanumeric ? std::string_view() : Ranges::kHostInvalid;
}

}  // namespace Velmar
