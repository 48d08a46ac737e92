#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Velmar {

// Writes one line to the program's log (standard error), prefixed with the
// program's name: "pelorin: chart cell ... skipped: ...". Any thread may call
// it; a line is written whole, and it stays one line of UTF-8 text: the
// control characters and stray bytes of the text are written out
// (QuoteControls), so that a value from outside (a deployment setting, a
// server's reply, a reason) cannot split it or command the terminal. A line
// longer than kMaxLogLineBytes keeps its start and its end (Excerpt), so
// that an endless value cannot flood the log.
void LogLine(std::string_view text);

// The longest line LogLine writes, its program name and line end included.
inline constexpr size_t kMaxLogLineBytes = 8192;

// Returns the text as it is when it holds at most maxBytes; else its start
// and its end, never splitting a UTF-8 character, around "…" and followed
// by " (N bytes)", the whole length: at most maxBytes + 32 bytes. For a path
// or a value from outside that the log or a message repeats.
std::string Excerpt(std::string_view text, size_t maxBytes);
// The most bytes of a path that a log line or a message repeats: longer
// ones are named by their start and end (Excerpt).
inline constexpr size_t kLoggedPathBytes = 512;

// Returns the text with its control characters written out, so that it
// prints on one line, shows what it held and commands no terminal: "\n",
// "\r" and "\t" by name, the other C0 controls and DEL as "\xHH", the C1
// controls and the line and paragraph separators of UTF-8 text as "\uHHHH",
// and each byte that is not part of valid UTF-8 (stray, cut short, overlong,
// a surrogate, above U+10FFFF) as "\xHH". The result is valid UTF-8 without
// C0 or C1 controls, whatever the bytes; clean UTF-8 text, the backslash
// included, stays as it is.
std::string QuoteControls(std::string_view text);

}  // namespace Velmar
