/*
 * Checks the text helpers, mostly through tables of input and expected result: UTF-8 and UTF-16
 * conversion, trimming, splitting, number and path texts, positions, hex and hashing. The tests
 * share no state. Some helpers change their argument in place or append to it, while the
 * conversions and position texts report failure as an empty text.
 */
#include "core/text_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Velmar {
namespace {

using namespace std::string_literals;

TEST(TextUtilTest, ConversionsRoundTripValidTexts) {
  const struct {
    std::string narrow;
    std::u16string wide;
  } cases[] = {
      {"abc", u"abc"},
      {"\xE4\xB8\xAD\xE6\x96\x87 ok", u"\u4E2D\u6587 ok"},
      {"\xC2\xB0", u"\u00B0"},
      {"\xF0\x9F\x9A\xA2", u"\U0001F6A2"},  // outside the basic plane: a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWide(c.narrow), c.wide) << c.narrow;
    EXPECT_EQ(ToNarrow(c.wide), c.narrow) << c.narrow;
  }
  // The system and Chinese code pages are UTF-8 here.
  EXPECT_EQ(ToWide("\xC2\xB0", kCodePageChinese), u"\u00B0");
  EXPECT_EQ(ToWide("\xC2\xB0", kCodePageSystem), u"\u00B0");
  EXPECT_EQ(ToNarrow(u"\u00B0", kCodePageChinese), "\xC2\xB0");
}

// An empty result stands for failure, yet an empty input gives the same, so a caller that must
// tell them apart has to look at its input. One bad sequence discards the whole text: "ok\xFF"
// does not give "ok".
TEST(TextUtilTest, ConversionsRejectInvalidInputWithAnEmptyText) {
  const std::string badNarrow[] = {
      "",
      "\x80",              // continuation byte in lead position
      "ab\xE4\xB8",        // truncated sequence at the end
      "\xE4\x41\xAD",      // missing continuation byte
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFE",
      "ok\xFF",
  };
  for (const std::string& s : badNarrow) EXPECT_EQ(ToWide(s), u"") << testing::PrintToString(s);

  // A surrogate pair must be high then low; here are a high one at the end, a lone low one, a
  // reversed pair and two high ones.
  const std::u16string badWide[] = {
      u"", u"a\xD800", u"\xDC00z", u"\xDC00\xD800", u"\xD800\xD800",
  };
  for (const std::u16string& s : badWide) EXPECT_EQ(ToNarrow(s), "");

  // Plain ASCII input leaves the code page as the only reason for the empty result.
  EXPECT_EQ(ToWide("abc", 1252), u"");
  EXPECT_EQ(ToNarrow(u"abc", 1252), "");
}

// The s literals keep the zero and what follows it in the string; a plain literal would be cut
// there before the conversion ran.
TEST(TextUtilTest, ConversionsStopAtAnEmbeddedZero) {
  EXPECT_EQ(ToWide("ab\0cd"s), u"ab");
  EXPECT_EQ(ToNarrow(u"ab\0cd"s), "ab");
  // Bytes after the zero still have to be valid, as for the whole input.
  EXPECT_EQ(ToWide("ab\0\xFF"s), u"");
}

TEST(TextUtilTest, Utf8SequenceLength) {
  // A positive result is the sequence's length, 0 means the bytes form no sequence, and a negative
  // one is minus the full length when the bytes run out. E4 B8 with len 2 gives -3, not -1 for the
  // one missing byte.
  const struct {
    std::string bytes;
    int32_t len;
    int32_t expected;
  } cases[] = {
      {"\xE4\xB8\xAD", 3, 3},
      {"\xE4\xB8\xAD", 2, -3},
      {"\x80", 1, 0},
      {"a", 0, -1},
      {"a", 1, 1},
      {"\xC3\xA9", 2, 2},
      {"\xC3", 1, -2},
      {"\xC3\x41", 2, 0},
      {"\xE4\xB8\x41", 3, 0},
      {"\xF0\x9F\x9A\xA2", 4, 4},
      {"\xF0\x9F\x9A", 3, -4},
      {"\xF8\x88\x80\x80\x80", 5, 5},
      {"\xFC\x84\x80\x80\x80\x80", 6, 6},
      {"\xFC\x84\x80\x80\x80", 5, -6},
      {"\xFC\x84\x80\x80\x80\x41", 6, 0},
      {"\xC0\xAF", 2, 2},  // overlong forms are counted, not rejected
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.len), c.expected)
        << testing::PrintToString(c.bytes) << " len " << c.len;
  }
}

TEST(TextUtilTest, Trimming) {
  std::string s = "   ";
  TrimLeft(s, kWhitespace);
  EXPECT_EQ(s, "");
  s = "ab \t";
  TrimRight(s, kWhitespace);
  EXPECT_EQ(s, "ab");
  s = "\r\n x y \n";
  TrimLeft(s, kWhitespace);
  EXPECT_EQ(s, "x y \n");
  s = "  keep  ";
  TrimLeft(s, "");
  TrimRight(s, "");
  EXPECT_EQ(s, "  keep  ");
  s = "xxaxx";
  TrimRight(s, "x");
  EXPECT_EQ(s, "xxa");

  std::u16string w = u"\t\v\f \u4E2D \r\n";
  TrimLeftW(w);
  EXPECT_EQ(w, u"\u4E2D \r\n");
  TrimRightW(w);
  EXPECT_EQ(w, u"\u4E2D");
  w = u" \n ";
  TrimRightW(w);
  EXPECT_EQ(w, u"");
}

TEST(TextUtilTest, TrimTrailingZeros) {
  // Zeros go only behind a decimal point, which goes too once nothing follows it: "12.500" becomes
  // "12.5" and "3.000" becomes "3", while "100" keeps its value. A lone "." ends as "0", not as an
  // empty text.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"0.000", "0"}, {".50", ".5"}, {"2.", "2"},    {"100", "100"}, {"12.500", "12.5"},
               {"", ""},       {".", "0"},    {"3.000", "3"}, {"120", "120"}, {"1.05", "1.05"}};
  for (const auto& c : cases) {
    std::string text = c.in;
    TrimTrailingZeros(text);
    EXPECT_EQ(text, c.out) << "\"" << c.in << "\"";
  }
}

// Pieces lose their surrounding spaces. An empty text gives no piece even when empty ones are
// wanted, whereas "a," gives two.
TEST(TextUtilTest, SplitBySeparator) {
  const struct {
    std::string text;
    std::string sep;
    bool skipEmpty;
    std::vector<std::string> pieces;
  } cases[] = {
      {"max-age=60, no-cache", ",", false, {"max-age=60", "no-cache"}},
      {"a,,b", ",", true, {"a", "b"}},
      {"a,,b", ",", false, {"a", "", "b"}},
      {"", ",", false, {}},
      {"abc", "", false, {}},
      {"a,", ",", false, {"a", ""}},
      {",", ",", true, {}},
      {"a::b::c", "::", false, {"a", "b", "c"}},
      {" lone ", ",", false, {"lone"}},
  };
  for (const auto& c : cases) {
    // The entry already there must survive, and the returned count covers just the new pieces:
    // "a,,b" without skipping leaves four entries and returns 3.
    std::vector<std::string> out = {"kept"};
    const int n = SplitBySeparator(c.text, out, c.sep, c.skipEmpty);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
    EXPECT_EQ(n, static_cast<int>(c.pieces.size())) << c.text;
  }
}

TEST(TextUtilTest, AsciiCaseFolding) {
  EXPECT_EQ(ToUpperAscii('a'), 'A');
  EXPECT_EQ(ToUpperAscii('z'), 'Z');
  // '{' follows 'z' and '@' precedes 'A' in ASCII, so a range one too wide would show here.
  EXPECT_EQ(ToUpperAscii('{'), '{');
  EXPECT_EQ(ToUpperAscii(0xE9), 0xE9);
  EXPECT_EQ(ToLowerAscii('Q'), 'q');
  EXPECT_EQ(ToLowerAscii('@'), '@');
  std::string s = "MiXeD 42 \xC3\x89";
  ToLowerInPlace(s);
  EXPECT_EQ(s, "mixed 42 \xC3\x89");  // bytes above ASCII are left alone
}

// True does not promise a value that can be parsed: a lone sign and "12e-" pass, while "1e" and
// "." do not. The exponent may have a sign but no point and no second e.
TEST(TextUtilTest, DecimalNumberTest) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"", false},    {"-", true},        {"+", true},      {"1.", true},     {".5", true},
      {".", false},   {"e5", false},      {"1e", false},    {"1e5.0", false}, {"1.2.3", false},
      {"12e-", true}, {"-12.5e+3", true}, {"1e5e6", false}, {"1-2", false},   {"12a", false},
      {" 1", false},  {"0", true},        {"1E9", true},    {"--1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumber(c.text), c.number) << '"' << c.text << '"';
    EXPECT_EQ(IsNumericText(ToWide(c.text)), c.number) << '"' << c.text << '"';
  }
  EXPECT_FALSE(IsNumericText(u"\uFF11"));  // a full-width digit is not a digit
}

// Slash, backslash and colon all end the folder part; then the last dot cuts the extension unless
// it is the name's first character. "/home/u/.cfg.bak" gives ".cfg", but ".profile" stays whole.
TEST(TextUtilTest, FileStem) {
  const struct {
    const char* path;
    const char* stem;
  } cases[] = {
      {"a.b.c", "a.b"},
      {"x.", "x"},
      {"/dir/", ""},
      {"C:\\data\\2021-05-01.hdb", "2021-05-01"},
      {".profile", ".profile"},
      {"/home/u/.cfg.bak", ".cfg"},
      {"dir.d/name", "name"},
      {"C:name.txt", "name"},
      {"", ""},
      {"mixed\\sep/file.tar.gz", "file.tar"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileStem(c.path), c.stem) << c.path;
  EXPECT_EQ(FileStem("a/b.txt\0ignored.x"s), "b");
}

// What is added is a forward slash, despite the name, and either kind at the end is enough. An
// empty path stays empty; a lone slash would turn it into the root folder.
TEST(TextUtilTest, WithTrailingBackslash) {
  EXPECT_EQ(WithTrailingBackslash("C:/data/"), "C:/data/");
  EXPECT_EQ(WithTrailingBackslash("C:\\data\\"), "C:\\data\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\data"), "C:\\data/");
  EXPECT_EQ(WithTrailingBackslash("/var/lib"), "/var/lib/");
  EXPECT_EQ(WithTrailingBackslash(""), "");
}

TEST(TextUtilTest, PositionTexts) {
  const std::string deg = "\xC2\xB0";
  // The sign becomes the letter and the fraction becomes minutes: 0.0875 * 60 = 5.25, printed as
  // 05.250. Minutes are padded to two whole digits, degrees are not.
  EXPECT_EQ(FormatLatDM(-31.0875), "31" + deg + "05.250S");
  EXPECT_EQ(FormatLatDM(31.0875), "31" + deg + "05.250N");
  EXPECT_EQ(FormatLonDM(0), "0" + deg + "00.000E");
  EXPECT_EQ(FormatLonDM(121.5083333333), "121" + deg + "30.500E");
  EXPECT_EQ(FormatLonDM(-179.75), "179" + deg + "45.000W");
  EXPECT_EQ(FormatLonDM(-0.5), "0" + deg + "30.000W");
  EXPECT_EQ(FormatLatDM(-0.0), "0" + deg + "00.000N");
  EXPECT_EQ(FormatLatDM(89.999999), "90" + deg + "00.000N");
  // Rounding to 0.001 minute carries into the degrees instead of printing 60.000.
  EXPECT_EQ(FormatLonDM(30.99999999), "31" + deg + "00.000E");
  EXPECT_EQ(FormatLatDM(-12.9999999), "13" + deg + "00.000S");
  // Just short of the carry: 0.999991 * 60 = 59.99946, which rounds down to 59.999.
  EXPECT_EQ(FormatLonDM(30.999991), "30" + deg + "59.999E");

  EXPECT_EQ(FormatLonDM(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(FormatLatDM(std::numeric_limits<double>::infinity()), "");
  EXPECT_EQ(FormatLatDM(1e300), "");
}

TEST(TextUtilTest, HexEncodeAndDecode) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  std::string text = "x";
  HexEncode(bytes, sizeof bytes, text);
  EXPECT_EQ(text, "x00ABFF");
  HexEncode(bytes, 0, text);
  EXPECT_EQ(text, "x00ABFF");

  std::vector<uint8_t> out = {7};
  // Three pairs are appended behind the 7; the odd digit at the end is dropped.
  HexDecode("00abFF1", out);
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 0x00, 0xAB, 0xFF}));
  out.clear();
  HexDecode("zz", out);
  EXPECT_EQ(out, std::vector<uint8_t>{0x00});
  out.clear();
  HexDecode("g1", out);  // a non-digit counts as 0 but the other half still counts
  EXPECT_EQ(out, std::vector<uint8_t>{0x01});
  out.clear();
  HexDecode("", out);
  HexDecode("F", out);
  EXPECT_TRUE(out.empty());
}

TEST(TextUtilTest, HashCombineString) {
  uint32_t seed = 0;
  HashCombineString(seed, "");
  // From seed 0 the shifted terms vanish: the FNV start value 0x811C9DC5 plus 0x9E3779B9, kept to
  // 32 bits, is 0x1F54177E.
  EXPECT_EQ(seed, 0x1F54177Eu);
  seed = 0;
  HashCombineString(seed, "abc");
  EXPECT_EQ(seed, 0xB87F62C4u);
  // A second step mixes in the shifted seed: 0x1F54177E ^ (FNV("abc") + golden
  // + (seed << 6) + (seed >> 2)).
  seed = 0;
  HashCombineString(seed, "");
  HashCombineString(seed, "abc");
  const uint32_t s0 = 0x1F54177Eu;
  EXPECT_EQ(seed, s0 ^ (0x1A47E90Bu + 0x9E3779B9u + (s0 << 6) + (s0 >> 2)));
  // Bytes above 0x7F are mixed as unsigned.
  uint32_t a = 0, b = 0;
  HashCombineString(a, "\xFF");
  HashCombineString(b, "\x7F");
  EXPECT_NE(a, b);
  // One FNV-1a step written out: xor the byte, then multiply. Sign-extended, \xFF would enter the
  // xor as 0xFFFFFFFF and change the upper bits as well.
  uint32_t expectedFf = ((0x811C9DC5u ^ 0xFFu) * 16777619u) + 0x9E3779B9u;
  EXPECT_EQ(a, expectedFf);
}

}  // namespace
}  // namespace Velmar
