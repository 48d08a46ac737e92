#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Velmar::Shoal {

// Checks of the texts that requests carry to the cloud data service.

// Returns the number of UTF-8 characters from the start of the text up to its
// end or its first invalid or truncated sequence, stopping once the count
// exceeds `limit` (so the result is at most limit + 1).
int32_t CountLeadingCharacters(std::string_view text, int32_t limit);

// Returns whether a space name may be sent: 1 to 32 characters counted as
// above. The storage client's own name rule is another one.
bool IsServiceSpaceName(std::string_view name);

// Returns whether a query's filter text may be sent: at most 32 characters.
bool IsQueryFilterText(std::string_view filter);

// Returns whether the text is a mobile number: exactly 11 ASCII digits, the
// first of them 1.
bool IsMobileNumber(const std::string& text);

// Returns whether a verification code may be sent: empty, or 4 or 6 ASCII
// digits.
bool IsVerifyCode(std::string_view code);

// The length of a session token the service issues.
inline constexpr size_t kTokenBytes = 16;
// Returns whether the text is a token the service could have issued:
// exactly kTokenBytes bytes.
bool IsSessionToken(std::string_view token);

}  // namespace Velmar::Shoal
