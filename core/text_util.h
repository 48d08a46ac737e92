#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Velmar {

// Small stateless text helpers shared by every subsystem: UTF-8/UTF-16
// conversion, trimming and splitting, the decimal-number test, file names,
// positions as degrees and minutes, hexadecimal and the hash-combining step.
// Narrow texts are UTF-8 byte strings; wide texts are UTF-16. Nothing throws.

// Code pages the conversions accept. The system code page (0) and the Chinese
// code page (936) are UTF-8 on this platform; any other code page fails.
inline constexpr unsigned kCodePageSystem = 0;
inline constexpr unsigned kCodePageChinese = 936;
inline constexpr unsigned kCodePageUtf8 = 65001;

// Returns the UTF-16 form of a narrow text; empty when the input is empty, is
// not valid UTF-8 (stray or truncated sequences, overlong forms, surrogates,
// values above U+10FFFF) or the code page is not supported. A zero byte in the
// input ends the result.
std::u16string ToWide(std::string_view text, unsigned codePage = kCodePageUtf8);

// Returns the narrow (UTF-8) form of a UTF-16 text; empty when the input is
// empty, holds a lone surrogate or the code page is not supported. A zero
// character in the input ends the result.
std::string ToNarrow(std::u16string_view text, unsigned codePage = kCodePageUtf8);

// Returns the length of the UTF-8 sequence starting at p: 1 to 6 for a
// sequence, 0 when it is invalid, minus the needed length when len is too
// short for it, -1 when len <= 0. Overlong forms are not rejected.
// REQUIRES: p points at len readable bytes.
int32_t Utf8SequenceLength(const uint8_t* p, int32_t len);

// Returns the length (1 to 4) of the valid UTF-8 sequence at text[pos] and
// its code point in codePoint; 0 when the bytes there are not valid UTF-8: a
// stray continuation byte, a lead byte 0xC0, 0xC1 or 0xF5 to 0xFF, a sequence
// cut short, an overlong form, an encoded surrogate or a value above
// U+10FFFF. REQUIRES: pos < text.size().
size_t Utf8CodePointAt(std::string_view text, size_t pos, char32_t& codePoint);

// Returns how many of the text's first bytes, at most maxBytes, make whole
// UTF-8 sequences: a cut there never splits a character. Bytes that are not
// valid UTF-8 count one by one.
size_t Utf8PrefixBytes(std::string_view text, size_t maxBytes);

// The whitespace set callers pass to the trimming functions.
inline constexpr std::string_view kWhitespace = "\t\n\v\f\r ";

// Removes the leading (TrimLeft) or trailing (TrimRight) bytes that are in set.
// An empty set leaves the text unchanged.
void TrimLeft(std::string& text, std::string_view set);
void TrimRight(std::string& text, std::string_view set);

// Removes leading or trailing tab, line feed, vertical tab, form feed,
// carriage return and space from a UTF-16 text.
void TrimLeftW(std::u16string& text);
void TrimRightW(std::u16string& text);

// Trims a decimal number text in place for display: when it holds a '.', the
// trailing '0's go, then one trailing '.'; a text emptied this way becomes
// "0". So 12.500 gives 12.5, .50 gives .5, 2. gives 2, and 120 stays.
void TrimTrailingZeros(std::string& text);

// Splits text at every occurrence of sep, trims each piece of kWhitespace and
// appends it to out unless it is empty and skipEmpty is set. Returns the number
// of pieces appended; 0 for an empty text or separator.
int SplitBySeparator(std::string_view text, std::vector<std::string>& out, std::string_view sep, bool skipEmpty);

// 'a'..'z' to 'A'..'Z' (and back); every other code is returned unchanged.
int ToUpperAscii(int c);
int ToLowerAscii(int c);
void ToLowerInPlace(std::string& text);

// Returns true when the text is a decimal number: optional sign at the start or
// right after the exponent mark, at most one '.' (not in a one-character text
// and not after the exponent), at most one 'e'/'E' neither first nor last, and
// digits otherwise. So "-", "1." and ".5" pass; ".", "e5", "1e" and "1.2.3" fail.
bool IsNumber(std::string_view text);
bool IsNumericText(std::u16string_view text);

// Returns the file name of a path without its folders and its last extension;
// a name starting with '.' and holding no other '.' is kept whole. Accepts
// '/' and '\' as separators and skips a drive prefix such as "C:".
std::string FileStem(std::string_view path);

// Returns path ending in a folder separator: unchanged when empty or when it
// already ends in '/' or '\', else with '/' appended.
std::string WithTrailingBackslash(std::string_view path);

// Returns a longitude as whole degrees, the degree sign, minutes with three
// decimals in at least six characters and E or W, e.g. "121°30.500E". Minutes
// are rounded to 0.001 first and a carry goes into the degrees, so no text
// ever shows 60 minutes. Empty for a value that is not finite or beyond 1e9.
std::string FormatLonDM(double lonDeg);
// The same for a latitude, with N or S.
std::string FormatLatDM(double latDeg);

// Appends two upper-case hexadecimal digits per byte to out.
void HexEncode(const uint8_t* data, size_t len, std::string& out);
// Appends one byte per two characters of text to out; a trailing odd character
// is ignored and a character that is not a hexadecimal digit counts as 0.
void HexDecode(std::string_view text, std::vector<uint8_t>& out);

// Mixes the FNV-1a hash of text into seed (the boost-style combining step).
void HashCombineString(uint32_t& seed, std::string_view text);

}  // namespace Velmar
