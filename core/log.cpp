#include "core/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace Velmar {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// The code point of a two- or three-byte UTF-8 sequence at text[i] that
// moves a line on or controls the terminal (U+0080 to U+009F, U+2028,
// U+2029); 0 for anything else. bytes receives the sequence's length.
uint32_t QuotedSequence(std::string_view text, size_t i, size_t& bytes) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
  if (at(0) == 0xC2 && i + 1 < text.size() && at(1) >= 0x80 && at(1) <= 0x9F) {
    bytes = 2;
    return at(1);
  }
  if (at(0) == 0xE2 && i + 2 < text.size() && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) {
    bytes = 3;
    return 0x2000u | (at(2) & 0x3Fu);  // E2 80 A8 / A9
  }
  return 0;
}

}  // namespace

std::string QuoteControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t bytes = 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else if (const uint32_t code = c >= 0xC2 ? QuotedSequence(text, i, bytes) : 0; code != 0) {
      out += "\\u";
      AppendHex(out, code, 4);
      i += bytes;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

void LogLine(std::string_view text) {
  std::string line = program_invocation_short_name;
  line += ": ";
  line += QuoteControls(text);
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace Velmar
