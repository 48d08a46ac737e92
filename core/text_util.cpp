/*
 * Converts text between UTF-8 and UTF-16 and offers trimming, splitting, number tests, path,
 * position, hexadecimal and hash helpers, keeping no state between calls. ToWide decodes strictly
 * through Utf8CodePointAt, while Utf8PrefixBytes steps with the looser Utf8SequenceLength, so the
 * two can disagree on which bytes form a character. SplitBySeparator, HexEncode and HexDecode add
 * to what the caller's container already holds; the trimming functions edit their argument in
 * place. Letters, digits and spaces are tested against fixed ASCII ranges, so the locale has no
 * influence.
 */
#include "core/text_util.h"

#include <cmath>
#include <cstdio>

#include "core/rounding.h"
#include "core/string_constants.h"

namespace Velmar {

namespace {

bool IsUtf8CodePage(unsigned codePage) {
  return codePage == kCodePageUtf8 || codePage == kCodePageSystem || codePage == kCodePageChinese;
}

// True for 0x80 to 0xBF, the bytes whose top two bits are 10.
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Does not validate cp: ToNarrow has already joined surrogate pairs and refused lone ones. The
// lead byte takes the high bits and each further byte six more, so U+00E9 becomes C3 A9.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Compares single bytes, so a set should hold ASCII only; the bytes of a multi-byte character
// would match one by one.
bool InSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Covers the same six characters as kWhitespace; other Unicode spaces such as U+00A0 are not
// trimmed.
bool IsWideSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Shared by the narrow and the wide decimal-number test.
template <typename Char>
bool IsDecimalNumber(std::basic_string_view<Char> text) {
  const size_t n = text.size();
  if (n == 0) return false;
  bool seenDot = false;
  bool seenExp = false;
  for (size_t i = 0; i < n; ++i) {
    const Char c = text[i];
    if (c == '+' || c == '-') {
      // In "1e-5" the '-' at index 2 is accepted because an 'e' precedes it; in "1-5" it is
      // refused.
      const bool afterExp = i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E');
      if (i != 0 && !afterExp) return false;
    } else if (c == '.') {
      if (n < 2 || seenDot || seenExp) return false;
      seenDot = true;
    } else if (c == 'e' || c == 'E') {
      if (seenExp || i == 0 || i == n - 1) return false;
      seenExp = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Degrees and thousandths of a minute, rounded half away from zero with the
// carry into the degrees (a plain truncation could print 60.000 minutes).
std::string FormatDM(double valueDeg, char positive, char negative) {
  // The limit also keeps the cast to int64_t below within range.
  if (!std::isfinite(valueDeg) || std::fabs(valueDeg) > 1e9) return {};
  const double v = std::fabs(valueDeg);
  int64_t deg = static_cast<int64_t>(std::trunc(v));
  // Counting in whole thousandths of a minute makes the carry exact: 12.0625 gives 3750, printed
  // as 03.750, while 121.99999999 rounds to 60000 and becomes 122 degrees 00.000.
  int64_t milliMin = RoundHalfAwayI64((v - static_cast<double>(deg)) * 60.0 * 1000.0);
  if (milliMin >= 60000) {
    deg += milliMin / 60000;
    milliMin %= 60000;
  }
  char minutes[32];
  std::snprintf(minutes, sizeof minutes, "%02lld.%03lld", static_cast<long long>(milliMin / 1000),
                static_cast<long long>(milliMin % 1000));
  std::string out = std::to_string(deg);
  out += kDegreeSign;
  out += minutes;
  // The sign survives only in valueDeg, since v is the magnitude; zero takes the positive letter.
  out.push_back(valueDeg >= 0 ? positive : negative);
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

size_t Utf8CodePointAt(std::string_view text, size_t pos, char32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[pos + k]); };
  const uint8_t b0 = byte(0);
  char32_t cp;
  size_t len;
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so leaving them out here means
  // two-byte results need no overlong test later.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    cp = b0 & 0x1F;
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    cp = b0 & 0x0F;
    len = 3;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    cp = b0 & 0x07;
    len = 4;
  } else {
    return 0;
  }
  // Must come before the loop, which reads len bytes. The subtraction cannot wrap because pos is
  // below text.size().
  if (len > text.size() - pos) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!IsContinuation(byte(k))) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  // Overlong forms, encoded surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  codePoint = cp;
  return len;
}

std::u16string ToWide(std::string_view text, unsigned codePage) {
  if (text.empty() || !IsUtf8CodePage(codePage)) return {};
  std::u16string out;
  // Enough for any input, as a UTF-8 sequence never yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  size_t end = std::u16string::npos;  // where the first zero byte ends the result
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = Utf8CodePointAt(text, i, cp);
    if (len == 0) return {};
    // Only the cut position is noted and decoding goes on, so invalid bytes after the zero still
    // make the whole result empty.
    if (cp == 0 && end == std::u16string::npos) end = out.size();
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // Values past 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
      // give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
    i += len;
  }
  if (end != std::u16string::npos) out.resize(end);
  return out;
}

std::string ToNarrow(std::u16string_view text, unsigned codePage) {
  if (text.empty() || !IsUtf8CodePage(codePage)) return {};
  std::string out;
  // One unit needs at most three bytes; a surrogate pair needs four for its two units.
  out.reserve(text.size() * 3);
  size_t end = std::string::npos;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate must be followed directly by a low one; the pair is consumed together,
      // hence the extra ++i.
      if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return {};
    }
    // As in ToWide, the rest is still checked, so a lone surrogate after the zero character
    // empties the result.
    if (cp == 0 && end == std::string::npos) end = out.size();
    AppendUtf8(cp, out);
  }
  if (end != std::string::npos) out.resize(end);
  return out;
}

int32_t Utf8SequenceLength(const uint8_t* p, int32_t len) {
  if (len <= 0) return -1;
  const uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  if (b0 < 0xC0) return 0;
  // Lead bytes up to 0xFF announce at most six bytes; each further byte must
  // be present and a continuation byte.
  static constexpr uint8_t kLimits[] = {0xE0, 0xF0, 0xF8, 0xFC};
  // Bytes are checked one at a time, so a short input reports the length needed for the next byte,
  // not the full sequence: E2 alone returns -2, and E2 82 returns -3.
  for (int32_t k = 1; k < 6; ++k) {
    if (len < k + 1) return -(k + 1);
    if (!IsContinuation(p[k])) return 0;
    // kLimits[k - 1] is the first lead byte too large for a length of k + 1. The test on k keeps
    // the index inside the four entries; leads from 0xFC up run on to six bytes.
    if (k - 1 < 4 && b0 < kLimits[k - 1]) return k + 1;
  }
  return 6;
}

void TrimLeft(std::string& text, std::string_view set) {
  if (set.empty() || text.empty()) return;
  size_t i = 0;
  while (i < text.size() && InSet(text[i], set)) ++i;
  text.erase(0, i);
}

void TrimRight(std::string& text, std::string_view set) {
  if (set.empty() || text.empty()) return;
  size_t n = text.size();
  while (n > 0 && InSet(text[n - 1], set)) --n;
  text.resize(n);
}

void TrimLeftW(std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && IsWideSpace(text[i])) ++i;
  text.erase(0, i);
}

void TrimRightW(std::u16string& text) {
  size_t n = text.size();
  while (n > 0 && IsWideSpace(text[n - 1])) --n;
  text.resize(n);
}

void TrimTrailingZeros(std::string& text) {
  // Without a '.', the zeros are significant: 120 would otherwise turn into 12.
  if (text.find('.') == std::string::npos) return;
  TrimRight(text, "0");
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) text.push_back('0');  // nothing left: the number was zero
}

int SplitBySeparator(std::string_view text, std::vector<std::string>& out, std::string_view sep, bool skipEmpty) {
  if (text.empty() || sep.empty()) return 0;
  int count = 0;
  auto add = [&](std::string_view piece) {
    std::string s(piece);
    // Trimming precedes the empty test, so a piece of only whitespace counts as empty: "a, ,b"
    // split at "," with skipEmpty appends two pieces, without it three.
    TrimLeft(s, kWhitespace);
    TrimRight(s, kWhitespace);
    if (s.empty() && skipEmpty) return;
    out.push_back(std::move(s));
    ++count;
  };
  size_t start = 0;
  for (size_t p = text.find(sep); p != std::string_view::npos; p = text.find(sep, start)) {
    add(text.substr(start, p - start));
    start = p + sep.size();
  }
  // The rest after the last separator is a piece too, so a text ending in sep yields a final empty
  // one unless skipEmpty is set.
  add(text.substr(start));
  return count;
}

int ToUpperAscii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int ToLowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

void ToLowerInPlace(std::string& text) {
  // Bytes of multi-byte UTF-8 characters lie outside 'A'..'Z' and stay intact.
  for (char& c : text) c = static_cast<char>(ToLowerAscii(static_cast<unsigned char>(c)));
}

bool IsNumber(std::string_view text) { return IsDecimalNumber(text); }

bool IsNumericText(std::u16string_view text) { return IsDecimalNumber(text); }

std::string FileStem(std::string_view path) {
  // The path ends at its first zero byte, as a C string would.
  const size_t zero = path.find('\0');
  if (zero != std::string_view::npos) path = path.substr(0, zero);
  size_t nameStart = 0;
  // Lets "C:name.txt", which has no separator after the drive, give "name".
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    nameStart = 2;
  }
  for (size_t i = nameStart; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') nameStart = i + 1;
  }
  size_t stemEnd = path.size();
  const size_t dot = path.rfind('.');
  // A dot before nameStart belongs to a folder and one at nameStart begins the name, so neither
  // cuts: "a.b/file" gives "file", and "a.tar.gz" gives "a.tar".
  if (dot != std::string_view::npos && dot > nameStart) stemEnd = dot;
  return std::string(path.substr(nameStart, stemEnd - nameStart));
}

std::string WithTrailingBackslash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out.push_back('/');
  return out;
}

std::string FormatLonDM(double lonDeg) { return FormatDM(lonDeg, 'E', 'W'); }

std::string FormatLatDM(double latDeg) { return FormatDM(latDeg, 'N', 'S'); }

void HexEncode(const uint8_t* data, size_t len, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
}

void HexDecode(std::string_view text, std::vector<uint8_t>& out) {
  const size_t count = text.size() / 2;
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) {
    // The first character is the high half: "4A7" appends only 0x4A, and "1G" appends 0x10.
    out.push_back(static_cast<uint8_t>((HexValue(text[2 * i]) << 4) | HexValue(text[2 * i + 1])));
  }
}

void HashCombineString(uint32_t& seed, std::string_view text) {
  uint32_t h = 0x811C9DC5u;
  for (char c : text) {
    // The cast keeps bytes above 0x7F from being sign-extended into the upper bits where char is
    // signed; the product wraps modulo 2^32.
    h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  // Both shifts read the old seed, so the result depends on the order in which texts are combined.
  seed ^= h + 0x9E3779B9u + (seed << 6) + (seed >> 2);
}

size_t Utf8PrefixBytes(std::string_view text, size_t maxBytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t pos = 0;
  while (pos < size) {
    const size_t left = size - pos;
    // Eight bytes exceed the longest sequence of six, and the cap keeps a large remainder within
    // int32_t.
    const int32_t n = Utf8SequenceLength(p + pos, static_cast<int32_t>(left > 8 ? 8 : left));
    // Invalid or cut-short sequences advance by one byte, so the loop always progresses. With "a"
    // followed by the three bytes E2 82 AC and maxBytes 3, it stops at 1.
    const size_t step = n > 0 ? static_cast<size_t>(n) : 1;
    if (pos + step > maxBytes) break;
    pos += step;
  }
  return pos;
}

}  // namespace Velmar
