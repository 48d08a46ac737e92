/*
 * Turns semicolon-separated presentation instructions, in the S-52 syntax or the style syntax,
 * into objects appended to an InstList. ParseTokens takes one token at a time from NextToken, cuts
 * off the two-letter keyword, splits the bracketed part at commas and hands both to the token
 * parser of the chosen syntax. That parser offers the token to ParseCommon first and handles the
 * remaining keywords itself. Names become indices of the library passed in, so the result fits
 * only that library's numbering. A token with an unknown keyword or an unfitting argument count
 * makes no instruction, and parsing goes on with the next.
 */
#include "s52/inst_parser.h"

#include <array>
#include <charconv>
#include <memory>

#include "core/text_util.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar {

namespace {

using Args = std::vector<std::string>;

// What the unsigned lookups give for a name the library lacks. SY, LC and AP tokens are dropped on
// it, while an unknown colour is kept as -1 in an instruction that is still made.
constexpr uint16_t kNoIndex = 0xFFFF;

// The conditional procedures in code order (code = position + 1).
constexpr std::array<std::string_view, 28> kProcedures = {
    "CLRLIN", "DATCVR", "DEPARE", "DEPCNT", "DEPVAL", "LEGLIN", "LIGHTS", "LITDSN", "OBSTRN", "OWNSHP",
    "PASTRK", "QUAPOS", "QUALIN", "QUAPNT", "RESARE", "RESTRN", "RESCSP", "SAFCON", "SLCONS", "SEABED",
    "SNDFRM", "SOUNDG", "SYMINS", "TOPMAR", "UDWHAZ", "VESSEL", "VRMEBL", "WRECKS"};

// A floating-point number as IsNumber accepts it; 0 when nothing parses.
float ParseFloat(std::string_view text) {
  // std::from_chars takes a leading minus but not a plus, so "+45" would otherwise give 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  return res.ec == std::errc() ? static_cast<float>(v) : 0.0f;
}

uint8_t LineStyleWord(std::string_view word) {
  // Every other word, SOLD included, gives solid, so an unknown word still makes a line.
  if (word == "DASH") return 1;
  if (word == "DOTT") return 2;
  return 0;
}

bool BeginsWithQuote(const std::string& s) { return !s.empty() && s.front() == '\''; }
bool EndsWithQuote(const std::string& s) { return !s.empty() && s.back() == '\''; }

// Joins args[from..to] into args[from] with ',' between.
void Join(Args& args, size_t from, size_t to) {
  for (size_t k = from + 1; k <= to; ++k) {
    args[from] += ',';
    args[from] += args[k];
  }
  // Later arguments move down by to - from, so indices past the joined range must be worked out
  // again. With from equal to to, nothing changes.
  args.erase(args.begin() + static_cast<std::ptrdiff_t>(from + 1), args.begin() + static_cast<std::ptrdiff_t>(to + 1));
}

std::string StripQuotes(std::string s) {
  // Works on a copy, so the caller's argument keeps its quotes.
  TrimLeft(s, "'");
  TrimRight(s, "'");
  return s;
}

// The keyword and argument count rules both syntaxes share. Returns true when
// the keyword was one of them (whether or not an instruction was made).
bool ParseCommon(std::string_view keyword, const Args& args, const PresLib* lib, InstList& out) {
  if (keyword == "SY") {
    if (args.size() != 1 && args.size() != 2) return true;
    const uint16_t symbol = LookupSymbolIndex(lib, args[0]);
    if (symbol == kNoIndex) return true;
    if (args.size() == 1) {
      auto sy = std::make_unique<InstSY>();
      sy->symbol = symbol;
      out.Append(std::move(sy));
    } else if (IsNumber(args[1])) {
      // The number test comes before the length test, so a six-character number such as 123.45 is
      // taken as an angle and not as an attribute acronym. A second argument that is neither makes
      // no instruction.
      auto syd = std::make_unique<InstSYD>();
      syd->symbol = symbol;
      syd->rotation = ParseFloat(args[1]);
      out.Append(std::move(syd));
    } else if (args[1].size() == 6) {
      auto sya = std::make_unique<InstSYA>();
      sya->symbol = symbol;
      sya->attribute = args[1];
      out.Append(std::move(sya));
    }
    return true;
  }
  if (keyword == "LS") {
    if (args.size() != 3) return true;
    auto ls = std::make_unique<InstLS>();
    ls->pstyle = LineStyleWord(args[0]);
    ls->width = static_cast<uint8_t>(ParseDecimalInt(args[1]));
    ls->colour = LookupColourIndex(lib, args[2]);
    out.Append(std::move(ls));
    return true;
  }
  if (keyword == "LC") {
    if (args.size() != 1) return true;
    const uint16_t style = LookupLineStyleIndex(lib, args[0]);
    if (style == kNoIndex) return true;
    auto lc = std::make_unique<InstLC>();
    lc->lineStyle = style;
    out.Append(std::move(lc));
    return true;
  }
  if (keyword == "AP") {
    // Only the first argument is used; further ones are accepted and ignored.
    if (args.empty()) return true;
    const uint16_t pattern = LookupPatternIndex(lib, args[0]);
    if (pattern == kNoIndex) return true;
    auto ap = std::make_unique<InstAP>();
    ap->pattern = pattern;
    out.Append(std::move(ap));
    return true;
  }
  if (keyword == "CS") {
    if (args.size() != 1) return true;
    const uint8_t code = ProcedureCode(args[0]);
    if (code == 0) return true;
    auto cs = std::make_unique<InstCS>();
    cs->procedure = code;
    out.Append(std::move(cs));
    return true;
  }
  return false;
}

// The eight trailing S-52 text arguments from args[first] on: HJUST, VJUST,
// SPACE, CHARS, XOFFS, YOFFS, COLOUR, DISPLAY.
void FillS52Text(InstTX& tx, const Args& args, size_t first, const PresLib* lib) {
  const int32_t h = ParseDecimalInt(args[first]);
  // A value outside 1..3 leaves the default of 3 (left, and top for vjust).
  if (h >= 1 && h <= 3) tx.hjust = static_cast<uint8_t>(h);
  const int32_t v = ParseDecimalInt(args[first + 1]);
  if (v >= 1 && v <= 3) tx.vjust = static_cast<uint8_t>(v);
  if (ParseDecimalInt(args[first + 2]) == 3) tx.wrap = 1;
  const std::string chars = StripQuotes(args[first + 3]);
  // CHARS packs style, weight and width in one digit each, followed by the body size. '15110'
  // gives 10 points without bold, '16112' gives bold at 12 points. Anything shorter has no size
  // part and keeps the defaults; the length test also keeps chars[1] and substr(3) in range.
  if (chars.size() > 3) {
    if (chars[1] == '6') tx.fontStyle = 1;
    tx.bodySize = static_cast<uint16_t>(ParseDecimalInt(std::string_view(chars).substr(3)));
  }
  tx.xoffs = static_cast<int8_t>(ParseDecimalInt(args[first + 4]));
  tx.yoffs = static_cast<int8_t>(ParseDecimalInt(args[first + 5]));
  tx.colour = LookupColourIndex(lib, args[first + 6]);
  tx.displayGroup = ParseDecimalInt(args[first + 7]);
}

// The twelve trailing style-syntax text arguments from args[first] on: SIZE,
// HJUST, VJUST, SPACE, STYLE, WRAP, XOFFS, YOFFS, HALO, HALOCOLOUR, COLOUR,
// GROUP; the numbers go in unchecked.
void FillStyleText(InstTX& tx, const Args& args, size_t first, const PresLib* lib) {
  tx.bodySize = static_cast<uint16_t>(ParseDecimalInt(args[first]));
  tx.hjust = static_cast<uint8_t>(ParseDecimalInt(args[first + 1]));
  tx.vjust = static_cast<uint8_t>(ParseDecimalInt(args[first + 2]));
  tx.space = static_cast<uint8_t>(ParseDecimalInt(args[first + 3]));
  tx.fontStyle = static_cast<uint8_t>(ParseDecimalInt(args[first + 4]));
  tx.wrap = static_cast<uint8_t>(ParseDecimalInt(args[first + 5]));
  tx.xoffs = static_cast<int8_t>(ParseDecimalInt(args[first + 6]));
  tx.yoffs = static_cast<int8_t>(ParseDecimalInt(args[first + 7]));
  tx.halo = static_cast<uint8_t>(ParseDecimalInt(args[first + 8]));
  // Without a halo the colour stays 0, but its argument must still be present, since the later
  // ones are found by position.
  if (tx.halo != 0) tx.haloColour = LookupColourIndex(lib, args[first + 9]);
  tx.colour = LookupColourIndex(lib, args[first + 10]);
  tx.displayGroup = ParseDecimalInt(args[first + 11]);
}

void ParseS52Token(std::string_view keyword, Args& args, const PresLib* lib, InstList& out) {
  if (ParseCommon(keyword, args, lib, out)) return;
  if (keyword == "AC") {
    if (args.size() != 1 && args.size() != 2) return;
    auto ac = std::make_unique<InstAC>();
    ac->colour = LookupColourIndex(lib, args[0]);
    if (args.size() == 2) {
      static constexpr uint8_t kAlpha[4] = {255, 192, 128, 64};
      // Transparency counts in quarters: 0 is opaque (255), 1 gives 192, 2 gives 128 and 3 gives
      // 64. Other values leave the fill opaque.
      const uint8_t transparency = static_cast<uint8_t>(ParseDecimalInt(args[1]));
      if (transparency < 4) ac->alpha = kAlpha[transparency];
    }
    out.Append(std::move(ac));
    return;
  }
  if (keyword == "TX") {
    if (args.size() > 9) {
      // Commas inside a quoted literal were split too. The last eight arguments are fixed, so all
      // before them is text: with 11 arguments, last is 2 and joining 0..2 leaves the 9 required.
      // Without quotes at both ends the surplus cannot be text, and the token is dropped.
      const size_t last = args.size() - 9;
      if (!BeginsWithQuote(args[0]) || !EndsWithQuote(args[last])) return;
      Join(args, 0, last);
    }
    if (args.size() != 9) return;
    auto tx = std::make_unique<InstTX>();
    // The quotes stay on, as they tell a literal from an attribute acronym.
    tx->text = args[0];
    FillS52Text(*tx, args, 1, lib);
    out.Append(std::move(tx));
    return;
  }
  if (keyword == "TE") {
    if (args.size() <= 9) return;
    // Repairs the format and the attribute list, either of which may hold commas. 'A, B' arrives
    // as "'A" and "B'"; the inner loop finds the closing piece and Join merges them. The bound i +
    // 8 < size keeps the eight trailing arguments out, and is tested afresh because Join shortens
    // args.
    for (size_t i = 0; i + 8 < args.size(); ++i) {
      if (!BeginsWithQuote(args[i])) continue;
      // Used when no closing quote is found: the last argument before the eight trailing ones. It
      // is never below i, so Join gets a valid range.
      size_t j = args.size() - 9;
      for (size_t k = i; k + 8 < args.size(); ++k) {
        if (EndsWithQuote(args[k])) {
          j = k;
          break;
        }
      }
      Join(args, i, j);
    }
    // Joining may have used up the surplus; a format, at least one attribute argument and the
    // eight trailing ones must remain.
    if (args.size() <= 9) return;
    auto te = std::make_unique<InstTE>();
    te->text = args[0];
    const size_t tail = args.size() - 8;
    for (size_t k = 1; k < tail; ++k) te->attributes.push_back(StripQuotes(args[k]));
    FillS52Text(*te, args, tail, lib);
    out.Append(std::move(te));
  }
}

void ParseStyleToken(std::string_view keyword, Args& args, const PresLib* lib, InstList& out) {
  if (ParseCommon(keyword, args, lib, out)) return;
  if (keyword == "AC") {
    if (args.size() != 1 && args.size() != 2) return;
    auto ac = std::make_unique<InstAC>();
    ac->colour = LookupColourIndex(lib, args[0]);
    // Here the number is the alpha itself, so 128 is half opaque, where the S-52 syntax takes a
    // step of 0..3.
    if (args.size() == 2) ac->alpha = static_cast<uint8_t>(ParseDecimalInt(args[1]));
    out.Append(std::move(ac));
    return;
  }
  if (keyword == "TX") {
    if (args.size() != 13) return;
    auto tx = std::make_unique<InstTX>();
    tx->text = args[0];
    FillStyleText(*tx, args, 1, lib);
    out.Append(std::move(tx));
    return;
  }
  if (keyword == "TE") {
    // One format, at least one attribute and twelve trailing arguments. With 15, tail is 3 and
    // arguments 1 and 2 are the attributes.
    if (args.size() < 14) return;
    auto te = std::make_unique<InstTE>();
    te->text = args[0];
    const size_t tail = args.size() - 12;
    for (size_t k = 1; k < tail; ++k) te->attributes.push_back(args[k]);
    FillStyleText(*te, args, tail, lib);
    out.Append(std::move(te));
    return;
  }
  if (keyword == "DP") {
    if (args.size() != 1) return;
    auto dp = std::make_unique<InstDP>();
    dp->text = args[0];
    out.Append(std::move(dp));
    return;
  }
  if (keyword == "SL") {
    if (args.size() != 4) return;
    auto sl = std::make_unique<InstSL>();
    sl->width = static_cast<uint8_t>(ParseDecimalInt(args[0]));
    sl->colour = LookupColourIndex(lib, args[1]);
    // An unknown word gives 0, round, for both cap and join, replacing the cap default of 1.
    sl->cap = args[2] == "BUTT" ? 1 : args[2] == "SQUARE" ? 2 : 0;
    sl->join = args[3] == "MITER" ? 1 : args[3] == "BEVEL" ? 2 : 0;
    out.Append(std::move(sl));
  }
}

template <typename TokenParser>
void ParseTokens(std::string_view text, const PresLib* lib, InstList& out, TokenParser&& parse) {
  size_t pos = 0;
  // Loops on the position and not on an empty token, because ";;" yields an empty token in
  // mid-text; its empty keyword matches nothing.
  while (pos < text.size()) {
    const std::string_view token = NextToken(text, pos);
    const std::string_view keyword = token.substr(0, 2);
    Args args;
    // The keyword, the opening and the closing bracket are dropped untested.
    if (token.size() >= 5) SplitAndTrim(token.substr(3, token.size() - 4), ",", args);
    parse(keyword, args, lib, out);
  }
}

}  // namespace

void ParseS52Instructions(std::string_view text, const PresLib* lib, InstList& out) {
  // Instructions already in out stay, and new ones follow in text order.
  ParseTokens(text, lib, out, ParseS52Token);
}

void ParseStyleInstructions(std::string_view text, const PresLib* lib, InstList& out) {
  ParseTokens(text, lib, out, ParseStyleToken);
}

std::string_view NextToken(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return {};
  const size_t semi = text.find(';', pos);
  const size_t end = semi == std::string_view::npos ? text.size() : semi;
  const std::string_view token = text.substr(pos, end - pos);
  // Steps past the semicolon, so each call makes progress even when the token is empty. The token
  // is a view into text and lives only as long as that does.
  pos = semi == std::string_view::npos ? text.size() : semi + 1;
  return token;
}

int SplitAndTrim(std::string_view text, std::string_view separator, std::vector<std::string>& out) {
  return SplitBySeparator(text, out, separator, true);
}

int32_t ParseDecimalInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && kWhitespace.find(text[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t v = 0;
  // Stops at the first non-digit, so "12abc" gives 12 and text without digits gives 0. Unsigned
  // arithmetic makes overflow wrap modulo 2^32 instead of being undefined: 4294967297 gives 1.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

uint8_t ProcedureCode(std::string_view name) {
  // Only the first six characters count, so a numbered name such as DEPARE01 matches DEPARE, at
  // position 2, and gives code 3. A shorter name matches nothing and gives 0, which no procedure
  // uses.
  const std::string_view head = name.substr(0, 6);
  for (size_t i = 0; i < kProcedures.size(); ++i) {
    if (kProcedures[i] == head) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

}  // namespace Velmar
