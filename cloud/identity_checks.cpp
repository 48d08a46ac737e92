/*
 * Decides by length and digits whether a text may be sent to the cloud service, with names and
 * filters measured in UTF-8 characters and numbers, codes and tokens in bytes.
 */
#include "cloud/identity_checks.h"

#include <algorithm>
#include <cstdint>

#include "core/text_util.h"

namespace Velmar::Shoal {

namespace {

constexpr int32_t kMaxNameCharacters = 32;
constexpr size_t kMobileNumberBytes = 11;

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int32_t CountLeadingCharacters(std::string_view text, int32_t limit) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t pos = 0;
  int32_t count = 0;
  // Counting one past the limit is enough to tell too long from just fitting: 40 characters with
  // limit 32 stop at 33.
  while (pos < text.size() && count <= limit) {
    // Utf8SequenceLength is given an int32_t length, so a larger remainder is capped before the
    // cast.
    const size_t left = std::min<size_t>(text.size() - pos, INT32_MAX);
    const int32_t n = Utf8SequenceLength(p + pos, static_cast<int32_t>(left));
    if (n <= 0) break;
    pos += static_cast<size_t>(n);
    ++count;
  }
  return count;
}

bool IsServiceSpaceName(std::string_view name) {
  const int32_t count = CountLeadingCharacters(name, kMaxNameCharacters);
  return count >= 1 && count <= kMaxNameCharacters;
}

bool IsQueryFilterText(std::string_view filter) {
  return CountLeadingCharacters(filter, kMaxNameCharacters) <= kMaxNameCharacters;
}

bool IsMobileNumber(const std::string& text) {
  return text.size() == kMobileNumberBytes && text[0] == '1' && AllDigits(text);
}

bool IsVerifyCode(std::string_view code) {
  // AllDigits is true for an empty text, so the empty code passes both halves.
  return (code.empty() || code.size() == 4 || code.size() == 6) && AllDigits(code);
}

bool IsSessionToken(std::string_view token) { return token.size() == kTokenBytes; }

}  // namespace Velmar::Shoal
