#pragma once

#include <cstdint>
#include <string_view>

namespace Velmar {

// Returns the seconds since 1970-01-01 UTC of an HTTP date in any of its three
// forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994"), or -1 when the text is not such a date. The zone
// word is not read: every date is taken as UTC.
int64_t ParseHttpDate(std::string_view text);

}  // namespace Velmar
