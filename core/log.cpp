#include "core/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/text_util.h"

namespace Velmar {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// The first byte at or after pos that starts a UTF-8 character (a byte that
// is no continuation byte), so that a cut there splits none.
size_t CharacterStart(std::string_view text, size_t pos) {
  for (int steps = 0; pos < text.size() && steps < 3 && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80; ++steps) {
    ++pos;
  }
  return pos;
}

// The C1 controls, which terminals obey as they do ESC sequences, and the
// line and paragraph separators, which move a line on in some viewers.
bool QuotedCodePoint(char32_t code) { return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

}  // namespace

std::string QuoteControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    char32_t code = 0;
    const size_t bytes = Utf8CodePointAt(text, i, code);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || bytes == 0) {
      // A control, or a byte that is not part of valid UTF-8 (0x9B alone
      // is an 8-bit CSI): written out one byte at a time.
      out += "\\x";
      AppendHex(out, c, 2);
    } else if (QuotedCodePoint(code)) {
      out += "\\u";
      AppendHex(out, code, 4);
      i += bytes;
      continue;
    } else {
      out.append(text.substr(i, bytes));
      i += bytes;
      continue;
    }
    ++i;
  }
  return out;
}

std::string Excerpt(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The start says what the text is, the end (a file's name, a reason)
  // often what went wrong.
  const size_t head = Utf8PrefixBytes(text, maxBytes - maxBytes / 4);
  const size_t tail = CharacterStart(text, text.size() - maxBytes / 4);
  std::string out(text.substr(0, head));
  out += "\u2026";
  out.append(text.substr(tail));
  out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

void LogLine(std::string_view text) {
  // The program's name comes from outside too (the path it was started by).
  std::string line = QuoteControls(program_invocation_short_name);
  line += ": ";
  line += QuoteControls(text);
  // Quoted first: the cut then never splits a written-out byte or character.
  constexpr size_t kRoom = kMaxLogLineBytes - 40;
  if (line.size() > kRoom) line = Excerpt(line, kRoom);
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace Velmar
