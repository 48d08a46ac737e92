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

void LogLine(std::string_view text) {
  // The program's name comes from outside too (the path it was started by).
  std::string line = QuoteControls(program_invocation_short_name);
  line += ": ";
  line += QuoteControls(text);
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace Velmar
