#pragma once

#include <string_view>

namespace Velmar {

// Writes one line to the program's log (standard error), prefixed with the
// program's name: "pelorin: chart cell ... skipped: ...". Any thread may call
// it; a line is written whole.
void LogLine(std::string_view text);

}  // namespace Velmar
