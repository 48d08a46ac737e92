#pragma once

#include <string>
#include <string_view>

namespace Velmar {

// Writes one line to the program's log (standard error), prefixed with the
// program's name: "pelorin: chart cell ... skipped: ...". Any thread may call
// it; a line is written whole, and it stays one line: the control characters
// of the text are quoted (QuoteControls), so that a value from outside (a
// deployment setting, a server's reply, a reason) cannot split it.
void LogLine(std::string_view text);

// Returns the text with its control characters written out, so that it
// prints on one line and shows what it held: "\n", "\r" and "\t" by name,
// the other C0 controls and DEL as "\xHH", the C1 controls and the line and
// paragraph separators of UTF-8 text as "\uHHHH". Everything else, the
// backslash included, stays as it is.
std::string QuoteControls(std::string_view text);

}  // namespace Velmar
